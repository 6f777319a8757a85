// SPDX-License-Identifier: MIT
// The site's root folder, held open: every client path is resolved to a descriptor beneath it,
// and what the user may reach is judged on what was opened, never on a name again.
#pragma once

#include "unique_fd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace tvn {

class SiteRoot {
public:
    // Opens rootFolder (following links to it). A root that cannot be opened leaves
    // everything unavailable.
    explicit SiteRoot(std::string_view rootFolder);

    // The root folder's text as given, ending with '/'.
    const std::string& Folder() const { return folder_; }
    bool IsOpen() const { return fd_.IsValid(); }

    // The item that localPath (an absolute local path, as ResolvePath gives; a trailing '/' or
    // "." names the folder) names, opened beneath the root with flags, or nothing when the user
    // may not reach it. Judged along the path as written and along its real way from the root:
    // no component is hidden (a name beginning with '.'; the root itself may be), and, unless
    // fullAccess is exactly 1, none is read-only (owner write bit clear), the root and the item
    // included. Empty paths, paths
    // holding a NUL and paths longer than PATH_MAX - 1 are unavailable. When opened is given,
    // it receives the item's status as the judgement took it from the descriptor.
    UniqueFd Open(std::string_view localPath, int32_t fullAccess, int flags,
                  struct stat* opened = nullptr) const;

    // Where a file named by localPath is written: its folder, opened (O_PATH) and judged as
    // Open judges, and the final name, which is not hidden and, if it exists, names a regular
    // file (not a link, wherever it points). Nothing for the root itself.
    struct Place {
        UniqueFd folder;
        std::string name;
    };
    std::optional<Place> OpenParent(std::string_view localPath, int32_t fullAccess) const;

    // An entry of a folder this root opened (a listing's), reached and judged as Open does;
    // links among the entries are followed only where Open would follow them.
    UniqueFd OpenEntry(int folder, std::string_view name, int32_t fullAccess, int flags) const;

    // Whether fd is the root folder itself.
    bool IsRootFolder(int fd) const;

private:
    // The real path of an opened item below the root ("" for the root), if it lies there.
    std::optional<std::string> PlaceOf(int fd) const;
    // place: the item's real path below the root; opened receives the item's status.
    bool MayReach(int item, const std::string& place, int32_t fullAccess,
                  struct stat& opened) const;
    UniqueFd OpenRelative(std::string_view relative, int32_t fullAccess, int flags,
                          struct stat* opened = nullptr) const;

    std::string folder_;
    UniqueFd fd_;
    std::vector<std::string> names_;
};

} // namespace tvn
