// SPDX-License-Identifier: MIT
// Opening client paths beneath the root folder, against real folders and links, by openat2 and
// by the walk that stands in for it.
#include "open_beneath.h"
#include "site_root.h"
#include "virtual_path.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tvn {
namespace {

namespace fs = std::filesystem;

// A site with a sibling folder and links in and out:
//   base/ftp/      pub/docs/, readme.txt, .secret/key, .hidden.txt, ro/ (0555) holding
//                  inner.txt, rofile (0444), link_in -> base/ftp/pub (absolute),
//                  link_out -> base/ftp2, evil -> base/ftp2/f.txt, rel_out -> ../ftp2/f.txt,
//                  good -> readme.txt, dangling -> base/nowhere, to_secret -> .secret/key,
//                  .dot_link -> readme.txt
//   base/ftp2/     f.txt
// The parameter takes the walk instead of openat2.
class SiteRootTest : public ::testing::TestWithParam<bool> {
protected:
    // AlwaysWalkBeneath takes no object, so the choice outlives this fixture's objects. It is made
    // first, before a test opens anything, and TearDown takes it back. Each ASSERT ends only
    // SetUp, and TearDown still runs after it.
    void SetUp() override {
        AlwaysWalkBeneath(GetParam());
        char templ[] = "/tmp/tvn_site_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        base_ = templ;
        const fs::path ftp = base_ / "ftp";
        fs::create_directories(ftp / "pub" / "docs");
        fs::create_directories(ftp / ".secret");
        fs::create_directories(ftp / "ro");
        fs::create_directories(base_ / "ftp2");
        for (const fs::path& file :
             {ftp / "readme.txt", ftp / ".hidden.txt", ftp / "rofile", ftp / ".secret" / "key",
              ftp / "ro" / "inner.txt", base_ / "ftp2" / "f.txt"})
            std::ofstream(file) << "data";
        // The modes change only after the files are written, because an ordinary user could not
        // create inner.txt in a folder of mode 0555.
        chmod((ftp / "ro").c_str(), 0555);
        chmod((ftp / "rofile").c_str(), 0444);
        fs::create_directory_symlink(ftp / "pub", ftp / "link_in");
        fs::create_directory_symlink(base_ / "ftp2", ftp / "link_out");
        fs::create_symlink(base_ / "ftp2" / "f.txt", ftp / "evil");
        fs::create_symlink("../ftp2/f.txt", ftp / "rel_out");
        fs::create_symlink("readme.txt", ftp / "good");
        fs::create_symlink(base_ / "nowhere", ftp / "dangling");
        fs::create_symlink(".secret/key", ftp / "to_secret");
        fs::create_symlink("readme.txt", ftp / ".dot_link");
        root_ = ftp.string() + "/";
    }
    // The folder gets its write permission back first, or an ordinary user could not remove
    // inner.txt from it. If mkdtemp failed, base_ is still empty and there is nothing to delete.
    void TearDown() override {
        AlwaysWalkBeneath(false);
        if (!base_.empty()) {
            chmod((base_ / "ftp" / "ro").c_str(), 0755);
            fs::remove_all(base_);
        }
    }
    // Resolves a client's path with the root as both folders, so "readme.txt" becomes root_ +
    // "readme.txt". The tests hand the result to SiteRoot, which judges it against the real files.
    std::string Local(const char* client) const { return ResolvePath(root_, root_, client); }
    // O_PATH asks for a handle to the place without opening the file for reading, so the file's
    // own read permission does not decide the outcome.
    static bool Opens(const SiteRoot& site, int32_t fullAccess, const std::string& path) {
        return site.Open(path, fullAccess, O_PATH).IsValid();
    }

    fs::path base_;
    // Ends in a slash, so tests can append a name directly.
    std::string root_;
};

INSTANTIATE_TEST_SUITE_P(OpenBeneath, SiteRootTest, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Walk" : "Openat2"; });

// Restricted access needs every name on the way to be visible and writable: ro/inner.txt fails
// because of the folder above it. Full access lifts only the read-only rule. Links are judged by
// both ends: to_secret has a plain name but a hidden target, and .dot_link a hidden name but a
// plain target. The sibling ftp2 begins with the same letters as ftp, so a comparison of path
// texts without the closing slash would let link_out through.
TEST_P(SiteRootTest, AvailabilityForRestrictedAndFullUsers) {
    struct Case {
        const char* client;
        bool restricted;
        bool full;
    } cases[] = {
        {"/", true, true},
        {"/.", true, true},
        {"pub", true, true},
        {"pub/", true, true},
        {"pub/docs/.", true, true},
        {"readme.txt", true, true},
        {"missing", false, false},
        {".secret", false, false},
        {".secret/", false, false},
        {".secret/key", false, false},
        {".hidden.txt", false, false},
        {"ro", false, true},
        {"ro/", false, true},
        {"ro/inner.txt", false, true},
        {"rofile", false, true},
        {"link_in", true, true},
        {"link_in/docs", true, true},
        {"good", true, true},
        {"link_out", false, false},
        {"link_out/f.txt", false, false},
        {"evil", false, false},
        {"rel_out", false, false},
        {"dangling", false, false},
        {"to_secret", false, false},
        {".dot_link", false, false},
        {"..", false, false},
        {"../ftp2/f.txt", false, false},
        {"/../ftp2", false, false},
    };
    const SiteRoot site(root_);
    for (const Case& c : cases) {
        EXPECT_EQ(Opens(site, 0, Local(c.client)), c.restricted) << "restricted " << c.client;
        EXPECT_EQ(Opens(site, 1, Local(c.client)), c.full) << "full " << c.client;
    }
}

// The access level is a number, not a truth value. rofile and ro open at level 1 in the table
// above, so their refusal here shows that 2 and -1 count as restricted.
TEST_P(SiteRootTest, FullAccessMeansExactlyOne) {
    const SiteRoot site(root_);
    EXPECT_FALSE(Opens(site, 2, Local("rofile")));
    EXPECT_FALSE(Opens(site, -1, Local("ro")));
}

// The explicit length 13 (ten letters, the NUL and two more characters) keeps the NUL inside the
// string. Without it the string would end at readme.txt, which exists and opens.
TEST_P(SiteRootTest, EmptyNulAndOverlongPathsAreUnavailable) {
    const SiteRoot site(root_);
    EXPECT_FALSE(Opens(site, 1, ""));
    // The part before the NUL exists; the kernel would see only that part.
    EXPECT_FALSE(Opens(site, 1, root_ + std::string("readme.txt\0/x", 13)));
    // Normalised, this is readme.txt; written out it exceeds what the system can resolve.
    std::string longPath = root_;
    // Each round adds five bytes that cancel themselves out, until the text alone is at least
    // PATH_MAX long.
    while (longPath.size() < PATH_MAX)
        longPath += "x/../";
    longPath += "readme.txt";
    // Proves that the name is good once normalised, so the refusal below comes from the length of
    // the path as written. The substr takes the root off again to leave what a client would send.
    ASSERT_EQ(ResolvePath(root_, root_, longPath.substr(root_.size())), root_ + "readme.txt");
    EXPECT_FALSE(Opens(site, 1, longPath));
}

// The rule about hidden names applies to what lies beneath the root, not to the root's own name.
// The final "." is the folder itself and does not count as a hidden name either.
TEST_P(SiteRootTest, HiddenRootFolderIsStillAvailable) {
    const fs::path hidden = base_ / ".site";
    fs::create_directory(hidden);
    const std::string root = hidden.string() + "/";
    const SiteRoot site(root);
    EXPECT_TRUE(Opens(site, 0, root));
    EXPECT_TRUE(Opens(site, 0, root + "."));
}

// link_in points to base/ftp/pub, which does not begin with base/alias/. It opens all the same, so
// confinement has to go by the folder the root really is, not by how the root was spelled.
TEST_P(SiteRootTest, RootReachedThroughALinkStillConfines) {
    const fs::path alias = base_ / "alias";
    fs::create_directory_symlink(base_ / "ftp", alias);
    const std::string root = alias.string() + "/";
    const SiteRoot site(root);
    EXPECT_TRUE(Opens(site, 0, root + "pub"));
    EXPECT_TRUE(Opens(site, 0, root + "link_in"));
    EXPECT_FALSE(Opens(site, 0, root + "link_out"));
}

TEST_P(SiteRootTest, NothingOpensWhenTheRootCannotBe) {
    const std::string root = (base_ / "missing").string() + "/";
    const SiteRoot site(root);
    EXPECT_FALSE(site.IsOpen());
    EXPECT_FALSE(Opens(site, 1, root));
}

// OpenParent yields the folder an upload would go into, and the file's name apart from it. The
// last name may be absent or a plain file, but not a link or a folder, while links on the way are
// followed if they stay inside. A read-only folder stops restricted users, but a read-only file
// does not.
TEST_P(SiteRootTest, UploadPlaces) {
    struct Case {
        const char* client;
        bool restricted;
        bool full;
    } cases[] = {
        {"new.txt", true, true},
        {"pub/docs/new.txt", true, true},
        {"readme.txt", true, true}, // overwriting is the caller's decision
        {"rofile", true, true},     // the file system judges writing to it
        {"link_in/new.txt", true, true},
        {"ro/new.txt", false, true},
        {".newhidden", false, false},
        {".secret/new.txt", false, false},
        {"good", false, false}, // a link, though it stays inside
        {"evil", false, false},
        {"dangling", false, false},
        {"pub", false, false},
        {"link_out/new.txt", false, false},
        {"missing/new.txt", false, false},
        {"../ftp2/new.txt", false, false},
        {"/../ftp2/f.txt", false, false},
        {"/", false, false},
    };
    const SiteRoot site(root_);
    for (const Case& c : cases) {
        EXPECT_EQ(site.OpenParent(Local(c.client), 0).has_value(), c.restricted)
            << "restricted STOR " << c.client;
        EXPECT_EQ(site.OpenParent(Local(c.client), 1).has_value(), c.full)
            << "full STOR " << c.client;
    }
    // Length 10 keeps the NUL after new.txt in the string. Cut off there, it would be a name the
    // table accepts.
    EXPECT_FALSE(site.OpenParent(root_ + std::string("new.txt\0/x", 10), 1));
    EXPECT_FALSE(site.OpenParent("", 1));
    auto place = site.OpenParent(Local("pub/docs/new.txt"), 0);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->name, "new.txt");
}

// Both ways keep to the folder they began in whatever the link texts say, and tell whether
// they followed a link.
TEST(OpenBeneathWalk, NeverClimbsAboveTheFolder) {
    char templ[] = "/tmp/tvn_walk_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const fs::path base = templ;
    fs::create_directories(base / "top" / "a" / "b");
    std::ofstream(base / "outside.txt") << "x";
    std::ofstream(base / "top" / "a" / "in.txt") << "x";
    // Three steps up from a/b pass a and top and arrive in base, where outside.txt does exist. A
    // refusal therefore cannot be put down to a missing file. The next link, up1, climbs one step
    // and stays inside at a/in.txt.
    fs::create_symlink("../../../outside.txt", base / "top" / "a" / "b" / "up3");
    fs::create_symlink("../in.txt", base / "top" / "a" / "b" / "up1");
    fs::create_symlink("b/loop", base / "top" / "a" / "b" / "loop");
    fs::create_symlink("/proc/self/root", base / "top" / "magic");
    UniqueFd top(open((base / "top").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::vector<std::string> names = {(base / "top").string()};
    struct Case {
        const char* path;
        int flags;
        bool opens;
        bool followsLinks;
    };
    // Dots are counted from the starting folder: "a/b/.." ends in a and opens, while
    // "a/../../outside.txt" returns to the start and then leaves it, without any link. An empty
    // path opens the starting folder itself.
    const Case cases[] = {
        {"a/in.txt", O_RDONLY, true, false},
        {"a/b/up1", O_RDONLY, true, true},
        {"a/b/..", O_PATH, true, false},
        {"", O_PATH, true, false},
        {"a/b/up3", O_RDONLY, false, true},
        {"..", O_PATH, false, false},
        {"a/../../outside.txt", O_RDONLY, false, false},
        {"a/b/loop", O_RDONLY, false, true},
        {"magic/etc", O_PATH, false, true},
    };
    for (bool walk : {true, false}) {
        AlwaysWalkBeneath(walk);
        for (const Case& c : cases) {
            // Starts as the opposite of the expected value, so the check below passes only if
            // OpenBeneath really sets it. It is compared only where the path opens.
            bool followed = !c.followsLinks;
            EXPECT_EQ(bool(OpenBeneath(top.Get(), c.path, c.flags, names, followed)), c.opens)
                << c.path << (walk ? " walked" : "");
            if (c.opens) {
                EXPECT_EQ(followed, c.followsLinks) << c.path << (walk ? " walked" : "");
            }
        }
    }
    AlwaysWalkBeneath(false);
    fs::remove_all(base);
}

} // namespace
} // namespace tvn
