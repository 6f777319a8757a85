// SPDX-License-Identifier: MIT
// Confined opens: openat2's RESOLVE_BENEATH, or the same rule walked by hand.
#include "open_beneath.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <vector>

namespace tvn {

namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;
// openat2 answers EAGAIN when a rename raced with a ".."; it is asked again this many times.
constexpr int kRenameRetries = 8;

std::atomic<bool> alwaysWalk{false};
std::atomic<bool> kernelLacksOpenat2{false};

void AppendComponents(std::string_view path, std::deque<std::string>& out, bool atFront) {
    std::vector<std::string> parts;
    for (size_t i = 0; i <= path.size();) {
        size_t end = std::min(path.find('/', i), path.size());
        if (end > i)
            parts.emplace_back(path.substr(i, end - i));
        i = end + 1;
    }
    if (atFront)
        out.insert(out.begin(), parts.begin(), parts.end());
    else
        out.insert(out.end(), parts.begin(), parts.end());
}

// Opens name in folder without following it; when it is a link, its text goes to linkText
// and the result is empty with linkText set.
UniqueFd OpenStep(int folder, const std::string& name, int flags, std::string& linkText) {
    linkText.clear();
    UniqueFd item(openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (item && (flags & O_PATH) && (fstat(item.Get(), &info) != 0 || S_ISLNK(info.st_mode)))
        item.Reset();
    else if (item)
        return item;
    // O_NOFOLLOW refused a link (ELOOP, or ENOTDIR beside O_DIRECTORY): read what it says.
    const int refusal = errno;
    char text[PATH_MAX];
    ssize_t length = readlinkat(folder, name.c_str(), text, sizeof text);
    if (length <= 0 || size_t(length) >= sizeof text) {
        errno = length < 0 ? refusal : ENAMETOOLONG;
        return {};
    }
    linkText.assign(text, size_t(length));
    return {};
}

// The part of an absolute link's text below one of the folder's names, if it lies there.
std::optional<std::string_view> BelowFolder(std::string_view linkText,
                                            const std::vector<std::string>& folderNames) {
    for (const std::string& name : folderNames) {
        if (linkText.starts_with(name) &&
            (linkText.size() == name.size() || linkText[name.size()] == '/'))
            return linkText.substr(name.size());
    }
    return std::nullopt;
}

// SECURITY: every folder entered stays on the way, so that ".." (from a link's text) never
// climbs above the folder the walk began in, whatever the file system says its parent is. An
// absolute link is followed only when its text names the folder itself or something below it,
// and then from the folder's descriptor: the text can lead nowhere else.
UniqueFd WalkBeneath(int folder, std::string_view relative, int flags,
                     const std::vector<std::string>& folderNames, bool& followedLinks) {
    std::vector<UniqueFd> way;
    way.emplace_back(openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!way.back())
        return {};
    std::deque<std::string> left;
    AppendComponents(relative, left, false);
    int links = 0;
    std::string linkText;
    followedLinks = false;
    while (!left.empty()) {
        const std::string name = std::move(left.front());
        left.pop_front();
        if (name == "..") {
            if (way.size() == 1) {
                errno = EXDEV;
                return {};
            }
            way.pop_back();
        }
        if (name == "." || name == "..")
            continue;
        UniqueFd item =
            OpenStep(way.back().Get(), name, left.empty() ? flags : O_PATH | O_DIRECTORY, linkText);
        if (item && left.empty())
            return item;
        if (item) {
            way.push_back(std::move(item));
            continue;
        }
        if (linkText.empty())
            return {};
        if (++links > kMaxLinks) {
            errno = ELOOP;
            return {};
        }
        followedLinks = true;
        std::string_view text = linkText;
        if (text.front() == '/') {
            auto below = BelowFolder(text, folderNames);
            if (!below) {
                errno = EXDEV;
                return {};
            }
            way.resize(1);
            text = *below;
        }
        AppendComponents(text, left, true);
    }
    // The path ended on a folder of the way ("", "." or a link's "..").
    return UniqueFd(openat(way.back().Get(), ".", flags | O_CLOEXEC));
}

UniqueFd OpenAt2(int folder, const std::string& path, const open_how& how) {
    for (int attempt = 0; attempt <= kRenameRetries; ++attempt) {
        long fd = syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how);
        if (fd >= 0)
            return UniqueFd(int(fd));
        if (errno != EAGAIN)
            break;
    }
    return {};
}

} // namespace

UniqueFd OpenBeneath(int folder, std::string_view relative, int flags,
                     const std::vector<std::string>& folderNames, bool& followedLinks) {
    followedLinks = false;
    if (!alwaysWalk && !kernelLacksOpenat2) {
        const std::string path = relative.empty() ? std::string(".") : std::string(relative);
        open_how how{};
        how.flags = uint64_t(flags | O_CLOEXEC);
        // A first try that follows no link tells that none lay on the way; on most ways it is
        // the only one.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS;
        if (UniqueFd item = OpenAt2(folder, path, how))
            return item;
        followedLinks = true;
        how.resolve &= ~uint64_t(RESOLVE_NO_SYMLINKS);
        if (UniqueFd item = OpenAt2(folder, path, how))
            return item;
        // EXDEV: the way left the folder, or an absolute link lay on it, which the walk may
        // still follow. EPERM: a sandbox's system call filter refused openat2 itself.
        if (errno == ENOSYS)
            kernelLacksOpenat2 = true;
        else if (errno != EXDEV && errno != EPERM)
            return {};
    }
    return WalkBeneath(folder, relative, flags, folderNames, followedLinks);
}

void AlwaysWalkBeneath(bool always) {
    alwaysWalk = always;
}

} // namespace tvn
