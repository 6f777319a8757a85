// SPDX-License-Identifier: MIT
// Resolution beneath the root descriptor, and the judgement of hidden and read-only items
// along the real way to what was opened.
#include "site_root.h"

#include "open_beneath.h"
#include "virtual_path.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>

namespace tvn {

namespace {

// A test build's switch, never set in a shipped one (only the tests' own copy of tvnserve
// is built with it): paths are opened by their plain names, neither confined beneath the root
// nor judged, so that a test can show the kernel's sandbox stopping what then gets through.
#ifdef TVN_TEST_PLAIN_NAME_PATHS
constexpr bool kPlainNamePaths = true;
#else
constexpr bool kPlainNamePaths = false;
#endif

// SECURITY: the kernel would stop at a NUL and see another path than the one judged, and a
// path beyond PATH_MAX cannot be resolved reliably; both are refused outright.
bool IsUsablePath(std::string_view path) {
    return !path.empty() && path.size() <= size_t(PATH_MAX - 1) &&
           path.find('\0') == std::string_view::npos;
}

// The path below the root that localPath names ("" for the root), if it lies inside.
std::optional<std::string> RelativeInside(const std::string& folder, std::string_view localPath) {
    if (!IsUsablePath(localPath))
        return std::nullopt;
    std::string item = NormalizeLocalPath(localPath);
    if (item.size() > 1 && item.back() == '/')
        item.pop_back();
    if (kPlainNamePaths)
        return item;
    if (!IsInsideRoot(folder, item))
        return std::nullopt;
    return item.size() > folder.size() ? item.substr(folder.size()) : std::string();
}

// Where the kernel says the opened item is now: the name it was reached by, not another one.
std::optional<std::string> KernelPathOf(int fd) {
    char text[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t length = readlink(link.c_str(), text, sizeof text);
    if (length <= 0 || size_t(length) >= sizeof text)
        return std::nullopt;
    return std::string(text, size_t(length));
}

bool SameItem(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsHiddenName(std::string_view name) {
    return !name.empty() && name.front() == '.';
}

bool Refused(const struct stat& info, int32_t fullAccess) {
    return (info.st_mode & S_IWUSR) == 0 && fullAccess != 1;
}

// Components that are names, none empty, "." or "..".
bool IsPlainRelative(std::string_view relative) {
    for (size_t start = 0; start < relative.size();) {
        const size_t end = std::min(relative.find('/', start), relative.size());
        const std::string_view name = relative.substr(start, end - start);
        if (name.empty() || name == "." || name == "..")
            return false;
        start = end + 1;
    }
    return relative.empty() || relative.back() != '/';
}

// Whether some component of a path below the root is hidden, as the client wrote it: a link
// with a hidden name leads to no item either, wherever it points.
bool HasHiddenComponent(std::string_view relative) {
    for (size_t start = 0; start <= relative.size();) {
        const size_t end = std::min(relative.find('/', start), relative.size());
        if (IsHiddenName(relative.substr(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

SiteRoot::SiteRoot(std::string_view rootFolder) : folder_(rootFolder) {
    if (folder_.empty() || folder_.back() != '/')
        folder_ += '/';
    if (IsUsablePath(rootFolder))
        fd_.Reset(open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // The names absolute links may use to lead into the site: the one given and the real one.
    if (folder_.size() > 1)
        names_.push_back(folder_.substr(0, folder_.size() - 1));
    if (auto real = fd_ ? KernelPathOf(fd_.Get()) : std::nullopt; real && *real != "/")
        names_.push_back(*real);
}

UniqueFd SiteRoot::Open(std::string_view localPath, int32_t fullAccess, int flags,
                        struct stat* opened) const {
    auto relative = RelativeInside(folder_, localPath);
    if (!relative || HasHiddenComponent(*relative))
        return {};
    return OpenRelative(*relative, fullAccess, flags, opened);
}

std::optional<SiteRoot::Place> SiteRoot::OpenParent(std::string_view localPath,
                                                    int32_t fullAccess) const {
    auto relative = RelativeInside(folder_, localPath);
    if (!relative || relative->empty())
        return std::nullopt;
    const size_t slash = relative->rfind('/');
    Place place;
    place.name = slash == std::string::npos ? *relative : relative->substr(slash + 1);
    // SECURITY: with a home folder shared, nobody uploads a new ".bashrc".
    if (HasHiddenComponent(*relative))
        return std::nullopt;
    const std::string folder = slash == std::string::npos ? "" : relative->substr(0, slash);
    place.folder = OpenRelative(folder, fullAccess, O_PATH | O_DIRECTORY);
    if (!place.folder)
        return std::nullopt;
    // SECURITY: a link there is refused wherever it points; writing through it would reach
    // whatever it is swapped to meanwhile.
    struct stat info;
    if (fstatat(place.folder.Get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(info.st_mode))
        return std::nullopt;
    return place;
}

UniqueFd SiteRoot::OpenEntry(int folder, std::string_view name, int32_t fullAccess,
                             int flags) const {
    auto place = PlaceOf(folder);
    if (!place)
        return {};
    std::string relative = *place;
    if (!relative.empty())
        relative += '/';
    relative.append(name);
    return OpenRelative(relative, fullAccess, flags);
}

bool SiteRoot::IsRootFolder(int fd) const {
    struct stat root, other;
    return fstat(fd_.Get(), &root) == 0 && fstat(fd, &other) == 0 && SameItem(root, other);
}

UniqueFd SiteRoot::OpenRelative(std::string_view relative, int32_t fullAccess, int flags,
                                struct stat* opened) const {
    if (!fd_)
        return {};
    if (kPlainNamePaths) {
        UniqueFd item(openat(fd_.Get(), std::string(relative).c_str(), flags | O_CLOEXEC));
        if (item && opened && fstat(item.Get(), opened) != 0)
            item.Reset();
        return item;
    }
    bool followedLinks = true;
    UniqueFd item = OpenBeneath(fd_.Get(), relative, flags, names_, followedLinks);
    if (!item)
        return {};
    // Reached by its plain name without a link, the item is where that name says: the kernel
    // need not be asked. The walk that judges it must still end at the very item opened.
    auto place =
        followedLinks || !IsPlainRelative(relative) ? PlaceOf(item.Get()) : std::string(relative);
    struct stat status;
    if (!place || !MayReach(item.Get(), *place, fullAccess, status))
        return {};
    if (opened)
        *opened = status;
    return item;
}

std::optional<std::string> SiteRoot::PlaceOf(int fd) const {
    auto root = KernelPathOf(fd_.Get());
    auto item = KernelPathOf(fd);
    if (!root || !item)
        return std::nullopt;
    if (*item == *root)
        return std::string();
    const std::string prefix = *root == "/" ? *root : *root + "/";
    if (item->compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return item->substr(prefix.size());
}

// SECURITY: hidden and read-only hold for everything below a folder, and a link inside the
// site may lead into a hidden folder; so the item is judged along its real way from the root,
// walked again without following anything, and the walk must end at the very item opened.
// A file with more than one hard link is judged by the name it was reached by: its other
// names may lie outside the root, and nothing on a descriptor tells them apart.
bool SiteRoot::MayReach(int item, const std::string& place, int32_t fullAccess,
                        struct stat& opened) const {
    struct stat step;
    if (fstat(item, &opened) != 0 || fstat(fd_.Get(), &step) != 0 || Refused(step, fullAccess))
        return false;
    if (place.empty())
        return SameItem(step, opened);
    UniqueFd folder;
    int current = fd_.Get();
    for (size_t start = 0;;) {
        const size_t slash = place.find('/', start);
        const std::string name = place.substr(start, slash - start);
        if (IsHiddenName(name))
            return false;
        if (slash == std::string::npos)
            return fstatat(current, name.c_str(), &step, AT_SYMLINK_NOFOLLOW) == 0 &&
                   SameItem(step, opened) && !Refused(opened, fullAccess);
        folder.Reset(openat(current, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder || fstat(folder.Get(), &step) != 0 || Refused(step, fullAccess))
            return false;
        current = folder.Get();
        start = slash + 1;
    }
}

} // namespace tvn
