// SPDX-License-Identifier: MIT
// Path resolution and root confinement for client paths.
#include "virtual_path.h"

#include <vector>

namespace tvn {

namespace {

// Maps client path text to absolute local paths and back, working on strings alone. ResolvePath
// joins the client's path to the root or the current folder and normalises the result, which may
// still lie above the root, so IsInsideRoot has to be asked before the result is used. SitePathOf
// and PrintWorkingDirectory go the other way and cut the root off by its length, so they need a
// path already known to be inside.
std::string WithTrailingSeparator(std::string_view path) {
    std::string s(path);
    if (s.empty() || s.back() != '/')
        s += '/';
    return s;
}

std::string_view WithoutTrailingSeparator(std::string_view path) {
    // A lone "/" is kept, since removing it would leave no path at all.
    if (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

bool IsPrefixFolder(std::string_view folderWithSeparator, std::string_view pathWithSeparator) {
    return pathWithSeparator.substr(0, folderWithSeparator.size()) == folderWithSeparator;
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
    // Views into path, used as a stack: "/srv/ftp/../x//y/" leaves srv, x and y, and gives
    // "/srv/x/y/".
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
    // One more than the input, for the '/' that a path without a leading one gains.
    result.reserve(path.size() + 1);
    for (std::string_view segment : segments) {
        result += '/';
        result += segment;
    }
    // The loop never ends the result with '/', so this cannot double it.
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
        // The client's path brings its own '/': "/srv/ftp/" and "/pub" make "/srv/ftp/pub".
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
    // With a separator added to both, the root matches itself even when named without its trailing
    // '/'. Only localPath is normalised here, so rootFolder must already be.
    return IsPrefixFolder(WithTrailingSeparator(rootFolder),
                          WithTrailingSeparator(NormalizeLocalPath(localPath)));
}

std::string SitePathOf(std::string_view rootFolder, std::string_view localPath) {
    std::string_view below;
    // The root's length includes its '/': "/srv/ftp/pub/" under "/srv/ftp/" leaves "pub". The root
    // itself, with or without its '/', leaves nothing and becomes "/".
    if (localPath.size() > rootFolder.size())
        below = WithoutTrailingSeparator(localPath.substr(rootFolder.size()));
    return "/" + ToClientSeparators(below);
}

std::string PrintWorkingDirectory(std::string_view rootFolder, std::string_view currentFolder) {
    std::string text = "\"";
    // A quote inside the name is doubled, so that clients find where the name ends.
    for (char c : SitePathOf(rootFolder, currentFolder)) {
        text += c;
        if (c == '"')
            text += '"';
    }
    text += '"';
    return text;
}

} // namespace tvn
