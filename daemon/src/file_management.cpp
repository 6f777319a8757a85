// SPDX-License-Identifier: MIT
// File management for users with full access: folders made and removed, files deleted, entries
// renamed, uploads appended (MKD, RMD, DELE, RNFR and RNTO, APPE). Every entry is reached
// through its folder's descriptor beneath the root, and acted on relative to it.
#include "user_session.h"
#include "virtual_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvn {

namespace {

// Whether the entry exists, is a folder or not as wanted, and may be changed: an entry whose
// owner write bit is clear is read-only. Judged on the entry itself, not on where a link leads.
bool MayChange(const SiteRoot::Place& place, bool folder) {
    struct stat info;
    return fstatat(place.folder.Get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(info.st_mode) == folder && (info.st_mode & S_IWUSR) != 0;
}

std::optional<struct stat> EntryStatus(const SiteRoot::Place& place) {
    struct stat info;
    if (fstatat(place.folder.Get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return info;
}

} // namespace

std::optional<SiteRoot::Place> UserSession::OpenEntryPlace(std::string_view argument,
                                                           std::string* localPath) const {
    std::string target = ResolvePath(rootFolder, currentFolder, argument);
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    // SECURITY: the root is no entry of a folder of the site; and hidden names are never made,
    // renamed or removed.
    if (argument.empty() || !IsInsideRoot(rootFolder, target) || target.size() < rootFolder.size())
        return std::nullopt;
    const size_t slash = target.rfind('/');
    std::string name = target.substr(slash + 1);
    if (name.empty() || name.front() == '.')
        return std::nullopt;
    UniqueFd folder = site_->Open(target.substr(0, slash + 1), fullAccess, O_PATH | O_DIRECTORY);
    if (!folder)
        return std::nullopt;
    if (localPath)
        *localPath = target;
    return SiteRoot::Place{std::move(folder), std::move(name)};
}

void UserSession::HandleMakeFolder(std::string_view argument) {
    std::string target;
    auto place = OpenEntryPlace(argument, &target);
    if (!place || mkdirat(place->folder.Get(), place->name.c_str(), 0777) != 0) {
        Reply(reply::kCannotCreateFolder);
        return;
    }
    std::string shown = "/" + target.substr(rootFolder.size());
    Reply(reply::FolderCreated(shown));
}

void UserSession::HandleRemoveFolder(std::string_view argument) {
    auto place = OpenEntryPlace(argument);
    if (!place || !MayChange(*place, true) ||
        unlinkat(place->folder.Get(), place->name.c_str(), AT_REMOVEDIR) != 0) {
        Reply(reply::kCannotRemoveFolder);
        return;
    }
    Reply(reply::kFolderRemoved);
}

void UserSession::HandleDelete(std::string_view argument) {
    auto place = OpenEntryPlace(argument);
    // A link is removed itself, never what it leads to.
    if (!place || !MayChange(*place, false) ||
        unlinkat(place->folder.Get(), place->name.c_str(), 0) != 0) {
        Reply(reply::kCannotDeleteFile);
        return;
    }
    Reply(reply::kFileDeleted);
}

void UserSession::HandleRenameFrom(std::string_view argument) {
    renameFrom_.reset();
    std::string target;
    auto place = OpenEntryPlace(argument, &target);
    auto status = place ? EntryStatus(*place) : std::nullopt;
    if (!status || !(MayChange(*place, false) || MayChange(*place, true))) {
        Reply(reply::kFileUnavailable);
        return;
    }
    renameFrom_ =
        RenameSource{"/" + target.substr(rootFolder.size()), status->st_dev, status->st_ino};
    Reply(reply::kReadyForDestination);
}

void UserSession::HandleRenameTo(std::string_view argument) {
    auto from = std::exchange(renameFrom_, std::nullopt);
    if (!from) {
        Reply(reply::kNeedRenameFrom);
        return;
    }
    // SECURITY: the source is looked up again beneath the root. A folder kept open since RNFR
    // may have been moved out of the site meanwhile, and a rename through it would pull an
    // outside file in; what stands at the path now must be the item RNFR named.
    auto place = OpenEntryPlace(from->path);
    auto status = place ? EntryStatus(*place) : std::nullopt;
    if (!status || status->st_dev != from->device || status->st_ino != from->inode) {
        Reply(reply::kPathUnavailable);
        return;
    }
    auto to = OpenEntryPlace(argument);
    // An entry renamed over is gone, so a read-only one is kept.
    if (!to || (EntryStatus(*to) && !(MayChange(*to, false) || MayChange(*to, true))) ||
        renameat(place->folder.Get(), place->name.c_str(), to->folder.Get(), to->name.c_str()) !=
            0) {
        Reply(reply::kCannotRename);
        return;
    }
    Reply(reply::kRenamed);
}

void UserSession::HandleAppend(std::string_view argument) {
    StartUpload(argument, true);
}

} // namespace tvn
