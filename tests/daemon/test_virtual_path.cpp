// Client path resolution and root confinement, against real folders and links.
#include "virtual_path.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace tvn {
namespace {

namespace fs = std::filesystem;

TEST(VirtualPathResolve, FollowsTheLexicalRules) {
    const std::string root = "/srv/ftp/";
    const std::string current = "/srv/ftp/pub/";
    struct Case {
        const char* client;
        const char* expected;
    } cases[] = {
        {"", "/srv/ftp/pub"},
        {".", "/srv/ftp/pub"},
        {"./", "/srv/ftp/pub/"},
        {"a.txt", "/srv/ftp/pub/a.txt"},
        {"/", "/srv/ftp/"},
        {"/a.txt", "/srv/ftp/a.txt"},
        {"/pub/docs/", "/srv/ftp/pub/docs/"},
        {"docs\\x.txt", "/srv/ftp/pub/docs/x.txt"},
        {"\\x", "/srv/ftp/x"},
        {"a//b///", "/srv/ftp/pub/a/b/"},
        {"..//docs/./x", "/srv/ftp/docs/x"},
        {"..", "/srv/ftp"},
        {"../..", "/srv"},
        {"/../x", "/srv/x"},
        {"../../../../../../etc/passwd", "/etc/passwd"},
        {"C:/x", "/srv/ftp/pub/C:/x"}, // no drive letters here
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePath(root, current, c.client), c.expected) << "client path " << c.client;
}

TEST(VirtualPathResolve, EmptyPathInTopOfVolumeStaysTheVolumeTop) {
    EXPECT_EQ(ResolvePath("/", "/", ""), "/");
    EXPECT_EQ(ResolvePath("/", "/", "/pub"), "/pub");
}

TEST(VirtualPathConfinement, ClientPathsCannotLeaveTheRoot) {
    const std::string root = "/srv/ftp/";
    struct Case {
        const char* current;
        const char* client;
        bool inside;
    } cases[] = {
        {"/srv/ftp/", "", true},
        {"/srv/ftp/", "/", true},
        {"/srv/ftp/", "pub/..", true},
        {"/srv/ftp/", "pub\\docs", true},
        {"/srv/ftp/pub/", "..", true},
        {"/srv/ftp/", "..", false},
        {"/srv/ftp/", "/..", false},
        {"/srv/ftp/", "/../x", false},
        {"/srv/ftp/", "../ftp2", false}, // sibling whose name starts with the root's
        {"/srv/ftp/", "/../ftp2/file", false},
        {"/srv/ftp/", "..\\ftp2", false},
        {"/srv/ftp/", "\\..\\..\\etc\\passwd", false},
        {"/srv/ftp/pub/", "docs/../../../ftp2", false},
        {"/srv/ftp/", "/FTP", true}, // a name below the root, not the root in other case
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInsideRoot(root, ResolvePath(root, c.current, c.client)), c.inside)
            << "CWD " << c.client << " from " << c.current;
}

TEST(VirtualPathConfinement, LocalPathsAreComparedExactlyAfterNormalising) {
    const std::string root = "/srv/ftp/";
    EXPECT_TRUE(IsInsideRoot(root, "/srv/ftp"));
    EXPECT_TRUE(IsInsideRoot(root, "/srv/ftp/pub/."));
    EXPECT_FALSE(IsInsideRoot(root, "/srv/ftp2"));
    EXPECT_FALSE(IsInsideRoot(root, "/srv/ftp/pub/../.."));
    EXPECT_FALSE(IsInsideRoot(root, "/SRV/FTP/pub")); // the file system distinguishes case
    EXPECT_FALSE(IsInsideRoot(root, "srv/ftp/pub"));
    EXPECT_FALSE(IsInsideRoot(root, std::string("/srv/ftp/pub\0/x", 15)));
    EXPECT_TRUE(IsInsideRoot("/", "/anything/at/all"));
}

TEST(VirtualPathPwd, ShowsTheFolderRelativeToTheTop) {
    EXPECT_EQ(PrintWorkingDirectory("/srv/ftp/", "/srv/ftp/"), "\"/\"");
    EXPECT_EQ(PrintWorkingDirectory("/srv/ftp/", "/srv/ftp/pub/"), "\"pub/\"");
    EXPECT_EQ(PrintWorkingDirectory("/srv/ftp/", "/srv/ftp/pub/docs/"), "\"pub/docs/\"");
    EXPECT_EQ(PrintWorkingDirectory("/", "/pub/"), "\"pub/\"");
}

// A site with a sibling folder and links in and out:
//   base/ftp/      pub/docs/, readme.txt, .secret/, .hidden.txt, ro/ (0555), rofile (0444),
//                  link_in -> pub, link_out -> base/ftp2, evil -> base/ftp2/f.txt,
//                  good -> readme.txt, dangling -> base/nowhere
//   base/ftp2/     f.txt
class VirtualPathSite : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/tvn_paths_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        base_ = templ;
        const fs::path ftp = base_ / "ftp";
        fs::create_directories(ftp / "pub" / "docs");
        fs::create_directories(ftp / ".secret");
        fs::create_directories(ftp / "ro");
        fs::create_directories(base_ / "ftp2");
        Write(ftp / "readme.txt");
        Write(ftp / ".hidden.txt");
        Write(ftp / "rofile");
        Write(base_ / "ftp2" / "f.txt");
        chmod((ftp / "ro").c_str(), 0555);
        chmod((ftp / "rofile").c_str(), 0444);
        fs::create_directory_symlink(ftp / "pub", ftp / "link_in");
        fs::create_directory_symlink(base_ / "ftp2", ftp / "link_out");
        fs::create_symlink(base_ / "ftp2" / "f.txt", ftp / "evil");
        fs::create_symlink("readme.txt", ftp / "good");
        fs::create_symlink(base_ / "nowhere", ftp / "dangling");
        root_ = ftp.string() + "/";
    }
    void TearDown() override {
        if (!base_.empty()) {
            chmod((base_ / "ftp" / "ro").c_str(), 0755);
            fs::remove_all(base_);
        }
    }
    static void Write(const fs::path& p) { std::ofstream(p) << "data"; }
    std::string Local(const char* client) const { return ResolvePath(root_, root_, client); }

    fs::path base_;
    std::string root_;
};

TEST_F(VirtualPathSite, AvailabilityForRestrictedAndFullUsers) {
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
        {".hidden.txt", false, false},
        {"ro", false, true},
        {"ro/", false, true},
        {"rofile", false, true},
        {"link_in", true, true},
        {"link_in/docs", true, true},
        {"good", true, true},
        {"link_out", false, false},
        {"link_out/f.txt", false, false},
        {"evil", false, false},
        {"dangling", false, false},
        {"..", false, false},
        {"../ftp2/f.txt", false, false},
        {"/../ftp2", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAvailable(root_, 0, Local(c.client)), c.restricted)
            << "restricted " << c.client;
        EXPECT_EQ(IsAvailable(root_, 1, Local(c.client)), c.full) << "full " << c.client;
    }
}

TEST_F(VirtualPathSite, FullAccessMeansExactlyOne) {
    EXPECT_FALSE(IsAvailable(root_, 2, Local("rofile")));
    EXPECT_FALSE(IsAvailable(root_, -1, Local("ro")));
}

TEST_F(VirtualPathSite, EmptyNulAndOverlongPathsAreUnavailable) {
    EXPECT_FALSE(IsAvailable(root_, 1, ""));
    // The part before the NUL exists; the kernel would see only that part.
    EXPECT_FALSE(IsAvailable(root_, 1, root_ + std::string("readme.txt\0/x", 13)));
    // Normalised, this is readme.txt; written out it exceeds what the system can resolve.
    std::string longPath = root_;
    while (longPath.size() < PATH_MAX)
        longPath += "x/../";
    longPath += "readme.txt";
    ASSERT_EQ(ResolvePath(root_, root_, longPath.substr(root_.size())), root_ + "readme.txt");
    EXPECT_FALSE(IsAvailable(root_, 1, longPath));
}

TEST_F(VirtualPathSite, HiddenRootFolderIsStillAvailable) {
    const fs::path site = base_ / ".site";
    fs::create_directory(site);
    const std::string root = site.string() + "/";
    EXPECT_TRUE(IsAvailable(root, 0, root));
    EXPECT_TRUE(IsAvailable(root, 0, root + "."));
}

TEST_F(VirtualPathSite, RootReachedThroughALinkStillConfines) {
    const fs::path alias = base_ / "alias";
    fs::create_directory_symlink(base_ / "ftp", alias);
    const std::string root = alias.string() + "/";
    EXPECT_TRUE(IsAvailable(root, 0, root + "pub"));
    EXPECT_TRUE(IsAvailable(root, 0, root + "link_in"));
    EXPECT_FALSE(IsAvailable(root, 0, root + "link_out"));
}

TEST_F(VirtualPathSite, UploadTargets) {
    struct Case {
        const char* client;
        bool allowed;
    } cases[] = {
        {"new.txt", true},
        {"pub/docs/new.txt", true},
        {"readme.txt", true}, // overwriting is the caller's decision
        {".newhidden", true}, // no hidden test for uploads
        {"rofile", true},     // nor a read-only one
        {"good", true},       // a link that stays inside
        {"link_in/new.txt", true},
        {"link_out/new.txt", false},
        {"evil", false},
        {"dangling", false}, // writing would create its target outside
        {"missing/new.txt", false},
        {"../ftp2/new.txt", false},
        {"/../ftp2/f.txt", false},
        {"/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUploadTargetAllowed(root_, Local(c.client)), c.allowed) << "STOR " << c.client;
    EXPECT_FALSE(IsUploadTargetAllowed(root_, root_ + std::string("new.txt\0/x", 10)));
    EXPECT_FALSE(IsUploadTargetAllowed(root_, ""));
}

} // namespace
} // namespace tvn
