// Path resolution and root confinement for client paths.
#include "virtual_path.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace tvn {

namespace {

std::string WithTrailingSeparator(std::string_view path) {
    std::string s(path);
    if (s.empty() || s.back() != '/')
        s += '/';
    return s;
}

std::string_view WithoutTrailingSeparator(std::string_view path) {
    if (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

bool IsPrefixFolder(std::string_view folderWithSeparator, std::string_view pathWithSeparator) {
    return pathWithSeparator.substr(0, folderWithSeparator.size()) == folderWithSeparator;
}

// SECURITY: the kernel would stop at a NUL and see another path than the one we checked,
// and a path beyond PATH_MAX cannot be resolved reliably; both are refused outright.
bool IsUsablePath(std::string_view path) {
    return !path.empty() && path.size() <= size_t(PATH_MAX - 1) &&
           path.find('\0') == std::string_view::npos;
}

} // namespace

std::string ToLocalSeparators(std::string_view path) {
    std::string s(path);
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

std::string ToClientSeparators(std::string_view path) {
    return std::string(path);
}

std::string NormalizeLocalPath(std::string_view path) {
    std::vector<std::string_view> segments;
    size_t i = 0;
    while (i < path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view segment = path.substr(i, end - i);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        i = end + 1;
    }
    std::string result;
    result.reserve(path.size() + 1);
    for (std::string_view segment : segments) {
        result += '/';
        result += segment;
    }
    if (result.empty() || (!path.empty() && path.back() == '/'))
        result += '/';
    return result;
}

std::string ResolvePath(std::string_view rootFolder, std::string_view currentFolder,
                        std::string_view clientPath) {
    std::string path = ToLocalSeparators(clientPath);
    if (path.empty())
        return std::string(WithoutTrailingSeparator(currentFolder));
    std::string full;
    if (path.front() == '/') {
        std::string_view root = rootFolder;
        if (!root.empty() && root.back() == '/')
            root.remove_suffix(1);
        full = std::string(root) + path;
    } else {
        full = WithTrailingSeparator(currentFolder) + path;
    }
    return NormalizeLocalPath(full);
}

bool IsInsideRoot(std::string_view rootFolder, std::string_view localPath) {
    // SECURITY: a NUL would cut the path short at the kernel, after this test passed.
    if (localPath.find('\0') != std::string_view::npos || localPath.empty() ||
        localPath.front() != '/')
        return false;
    return IsPrefixFolder(WithTrailingSeparator(rootFolder),
                          WithTrailingSeparator(NormalizeLocalPath(localPath)));
}

bool IsAvailable(std::string_view rootFolder, int fullAccess, std::string_view localPath) {
    if (!IsUsablePath(localPath))
        return false;
    // A trailing '/' or "." names the folder itself; normalising makes both its plain path.
    const std::string item(WithoutTrailingSeparator(NormalizeLocalPath(localPath)));
    if (!IsInsideRoot(rootFolder, item))
        return false;

    struct stat st;
    if (stat(item.c_str(), &st) != 0)
        return false;

    const bool isRoot = WithTrailingSeparator(item) == WithTrailingSeparator(rootFolder);
    const std::string_view name = std::string_view(item).substr(item.rfind('/') + 1);
    if (!isRoot && !name.empty() && name.front() == '.')
        return false;
    if ((st.st_mode & S_IWUSR) == 0 && fullAccess != 1)
        return false;

    // SECURITY: a symbolic link below the root may point anywhere; judge the item by the
    // place it really is, so that no link leads a client out of the site.
    return ResolvesInside(RealRootOf(rootFolder), item);
}

bool IsUploadTargetAllowed(std::string_view rootFolder, std::string_view localPath) {
    if (!IsUsablePath(localPath) || !IsInsideRoot(rootFolder, localPath))
        return false;
    const std::string target(WithoutTrailingSeparator(NormalizeLocalPath(localPath)));
    const size_t slash = target.rfind('/');
    const std::string parent = slash == 0 ? std::string("/") : target.substr(0, slash);

    // SECURITY: the new file must land inside the site even when a folder on the way is a
    // symbolic link, and must not be written through a link that points out of it (a
    // dangling link would create its target wherever it points, so it is refused too).
    const std::string realRoot = RealRootOf(rootFolder);
    if (!ResolvesInside(realRoot, parent))
        return false;
    struct stat st;
    if (lstat(target.c_str(), &st) != 0)
        return true; // a new file in a confined folder
    if (!S_ISLNK(st.st_mode))
        return true;
    return ResolvesInside(realRoot, target);
}

std::string RealRootOf(std::string_view rootFolder) {
    std::unique_ptr<char, decltype(&std::free)> real(
        realpath(std::string(rootFolder).c_str(), nullptr), &std::free);
    return real ? WithTrailingSeparator(real.get()) : std::string();
}

bool ResolvesInside(const std::string& realRoot, const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return !realRoot.empty() && real && IsPrefixFolder(realRoot, WithTrailingSeparator(real.get()));
}

std::string PrintWorkingDirectory(std::string_view rootFolder, std::string_view currentFolder) {
    std::string_view below;
    if (currentFolder.size() > rootFolder.size())
        below = currentFolder.substr(rootFolder.size());
    std::string text = "\"";
    text += below.empty() ? std::string_view("/") : below;
    text += '"';
    return ToClientSeparators(text);
}

} // namespace tvn
