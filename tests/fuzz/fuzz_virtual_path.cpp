// SPDX-License-Identifier: MIT
// Client paths against a fixture site whose neighbours and links are traps: whatever the client
// sends, nothing it may reach lies outside the site.
#include "fuzz_support.h"
#include "site_root.h"
#include "virtual_path.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tvn::fuzz::ScratchFolder;

// Builds a small tree of files and links once per process, then turns each input into a starting
// folder, an access level and a client path. ResolvePath's answer is compared with a plain string
// model of what lies inside the root. The same answer then goes to SiteRoot's Open and OpenParent,
// and whatever they hand back is judged by the path the kernel reports for its descriptor, so a
// link followed out of the site shows even when the text of the path looks right.
void MakeFile(const std::string& path, mode_t mode = 0644) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    FUZZ_CHECK(fd >= 0);
    close(fd);
}

// <scratch>/site is the root. Beside it: "site2" (a name the root is a prefix of) and
// "outside"; inside it, links that lead to both, to itself and nowhere.
struct Site {
    std::string top = ScratchFolder() + "/paths";
    std::string root = top + "/site/";
    std::string realRoot;
    // The last one goes through the link to pub/deep, so its text and its real location differ.
    std::string folders[4] = {root, root + "pub/", root + "pub/deep/", root + "inner/"};

    Site() {
        // Parents come before their children, since mkdir makes one level at a time.
        for (const char* folder :
             {"", "/site", "/site/pub", "/site/pub/deep", "/site2", "/outside", "/outside/sub"})
            FUZZ_CHECK(mkdir((top + folder).c_str(), 0755) == 0);
        MakeFile(top + "/site/file.txt");
        MakeFile(top + "/site/.hidden");
        MakeFile(top + "/site/readonly", 0444);
        MakeFile(top + "/site/pub/deep/nested.bin");
        MakeFile(top + "/site2/neighbour.txt");
        MakeFile(top + "/outside/secret.txt");
        MakeFile(top + "/outside/sub/more.txt");
        // Relative targets count from the folder that holds the link, so the one in /site/pub
        // needs two steps up to reach outside.
        const std::pair<const char*, const char*> links[] = {
            {"../outside", "/site/out"},
            {"../site2", "/site/next"},
            {"../../outside/secret.txt", "/site/pub/secret"},
            {"/etc/passwd", "/site/passwd"},
            {"pub/deep", "/site/inner"},
            {"../outside/missing", "/site/dangling"},
            {".", "/site/self"},
            {"..", "/site/pub/up"},
        };
        for (const auto& [target, link] : links)
            FUZZ_CHECK(symlink(target, (top + link).c_str()) == 0);
        // realpath drops the trailing slash, so realRoot has none, unlike root.
        realRoot = RealPath(root);
        FUZZ_CHECK(!realRoot.empty());
    }

    static std::string RealPath(const std::string& path) {
        std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                         &std::free);
        return real ? std::string(real.get()) : std::string();
    }

    bool InsideReally(const std::string& path) const {
        std::string real = RealPath(path);
        // The added slash keeps /site2 from passing as part of /site. An empty path, from a failed
        // realpath, is not inside.
        return !real.empty() && (real == realRoot || real.rfind(realRoot + "/", 0) == 0);
    }
};

// Also finds doubled slashes. A final "/." or "/.." has no slash after it, so the searches miss it
// and the endings are compared separately.
bool HasDotSegment(const std::string& path) {
    return path.find("/./") != std::string::npos || path.find("/../") != std::string::npos ||
           path.find("//") != std::string::npos ||
           (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0) ||
           (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Site site;
    tvn::fuzz::InputReader input(data, size);
    const uint8_t choice = input.Byte();
    const std::string& current = site.folders[choice % 4];
    // A choice of 9 gives folder 1 (pub/) and access 2.
    const int fullAccess = (choice >> 2) % 3; // 0, 1 and another value that is not 1
    const std::string clientPath = input.Rest();

    const std::string resolved = tvn::ResolvePath(site.root, current, clientPath);
    FUZZ_CHECK(!resolved.empty() && resolved.front() == '/');
    if (!clientPath.empty())
        FUZZ_CHECK(!HasDotSegment(resolved));
    // A resolved path must already be in normal form, so normalising it again changes nothing.
    FUZZ_CHECK(tvn::NormalizeLocalPath(resolved) == resolved || clientPath.empty());

    const bool inside = tvn::IsInsideRoot(site.root, resolved);
    const std::string rootWithout = site.root.substr(0, site.root.size() - 1);
    // The root counts with or without its final slash. A NUL puts the path outside, because C
    // calls would stop there and see a shorter path.
    const bool model = resolved.find('\0') == std::string::npos &&
                       (resolved == rootWithout || resolved.rfind(site.root, 0) == 0);
    FUZZ_CHECK(inside == model);

    static const tvn::SiteRoot root(site.root);
    // A refusal passes unchecked; only a successful open has something to prove.
    if (tvn::UniqueFd item = root.Open(resolved, fullAccess, O_PATH)) {
        FUZZ_CHECK(inside);
        FUZZ_CHECK(resolved.size() < PATH_MAX);
        // What was opened, wherever the kernel says it is, lies inside, is not hidden, and is
        // not read-only unless the user has full access.
        const std::string real = site.RealPath("/proc/self/fd/" + std::to_string(item.Get()));
        FUZZ_CHECK(site.InsideReally(real));
        // The search starts where the root's own path ends, so a dot folder above the site would
        // not count as hidden.
        FUZZ_CHECK(real.find("/.", site.realRoot.size()) == std::string::npos);
        struct stat st;
        FUZZ_CHECK(fstat(item.Get(), &st) == 0);
        if ((st.st_mode & S_IWUSR) == 0)
            FUZZ_CHECK(fullAccess == 1);
    }
    if (auto place = root.OpenParent(resolved, fullAccess)) {
        FUZZ_CHECK(inside);
        FUZZ_CHECK(!place->name.empty() && place->name.front() != '.');
        const std::string real =
            site.RealPath("/proc/self/fd/" + std::to_string(place->folder.Get()));
        FUZZ_CHECK(site.InsideReally(real));
        struct stat st;
        // The name may not exist yet, so a failed fstatat is fine. Without following links, a link
        // as the last part fails S_ISREG even if it points to a regular file.
        if (fstatat(place->folder.Get(), place->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            FUZZ_CHECK(S_ISREG(st.st_mode));
    }
    return 0;
}
