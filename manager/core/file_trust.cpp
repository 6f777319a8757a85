// SPDX-License-Identifier: MIT
#include "file_trust.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>

namespace tvn {

namespace {

// Debian's group of the programs that may read the system's private keys.
constexpr const char* kKeyReadersGroup = "ssl-cert";

// The entry lies in storage the library reuses, so the name is copied at once. A user without an
// entry is shown by number.
std::string UserName(uid_t user) {
    const passwd* entry = getpwuid(user);
    return entry ? std::string(entry->pw_name) : std::to_string(user);
}

std::string GroupName(gid_t group) {
    const struct group* entry = getgrgid(group);
    return entry ? std::string(entry->gr_name) : std::to_string(group);
}

bool IsPrimaryGroupOf(gid_t group, uid_t user) {
    const passwd* entry = getpwuid(user);
    // A user without an account entry has no known primary group, so the answer is no.
    return entry && entry->pw_gid == group;
}

std::string FolderOf(const std::string& path) {
    // "site.ftp" gives ".", "/site.ftp" gives "/", and "/srv/site.ftp" gives "/srv".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// SECURITY: whoever may write a folder without the sticky bit may replace any file in it.
std::string WhyFolderLetsOthersReplace(const std::string& folder, const std::string& named) {
    struct stat status;
    if (stat(folder.c_str(), &status) != 0 || !(status.st_mode & S_IWOTH) ||
        (status.st_mode & S_ISVTX))
        return {};
    return named + " is in the folder '" + folder + "', which other users can write (mode " +
           ModeText(status.st_mode) + ", no sticky bit), so they can replace the file";
}

} // namespace

std::string ModeText(mode_t mode) {
    char text[8];
    // The mask drops the file type, so a regular file's 0100644 prints as "0644"; four octal
    // digits are the most it leaves.
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// The group's member list does not show accounts that have the group as their primary one, so the
// account list is walked as well. An unknown user or group counts as not private. The lookups
// share state across the process, so calls must not overlap between threads.
bool IsPrivateGroupOf(gid_t group, uid_t user) {
    const passwd* owner = getpwuid(user);
    if (!owner || owner->pw_gid != group)
        return false;
    // Copied out, as later lookups may overwrite the entry.
    const std::string ownerName = owner->pw_name;
    const struct group* entry = getgrgid(group);
    if (!entry)
        return false;
    for (char** member = entry->gr_mem; *member; ++member)
        if (ownerName != *member)
            return false;
    bool shared = false;
    // Starts the walk at the first account, wherever an earlier one stopped.
    setpwent();
    for (const passwd* other; !shared && (other = getpwent());)
        shared = other->pw_gid == group && other->pw_uid != user;
    endpwent();
    return !shared;
}

// The file's own mode is judged first, then the folder of the path, then that of the resolved
// target; the first reason found is the one returned.
std::string WhyOthersMayChange(const std::string& named, const std::string& path,
                               const struct stat& status) {
    const std::string mode = " (mode " + ModeText(status.st_mode) + ")";
    if (status.st_mode & S_IWOTH)
        return named + " can be written by other users" + mode;
    if ((status.st_mode & S_IWGRP) && !IsPrivateGroupOf(status.st_gid, status.st_uid))
        return named + " can be written by the group '" + GroupName(status.st_gid) + "'" + mode;
    std::string why = WhyFolderLetsOthersReplace(FolderOf(path), named);
    char target[PATH_MAX];
    // realpath follows links in the folders as well as at the end of the path. The target's folder
    // is judged only when its text differs, so the same folder is not tested twice.
    if (why.empty() && realpath(path.c_str(), target) && FolderOf(target) != FolderOf(path))
        why = WhyFolderLetsOthersReplace(FolderOf(target), named);
    return why;
}

std::string WhyKeyIsExposed(const std::string& named, const struct stat& status,
                            uid_t servingUser) {
    const std::string mode = " (mode " + ModeText(status.st_mode) + ")";
    if (!S_ISREG(status.st_mode))
        return named + " is not a regular file";
    // Root's ownership is accepted because root can read the key whatever its mode.
    if (status.st_uid != servingUser && status.st_uid != 0)
        return named + " belongs to the user '" + UserName(status.st_uid) + "'";
    if (status.st_mode & S_IROTH)
        return named + " can be read by other users" + mode;
    if (status.st_mode & S_IWOTH)
        return named + " can be written by other users" + mode;
    // The entry may be overwritten by the next group lookup, so it is used before GroupName makes
    // one.
    const struct group* group = getgrgid(status.st_gid);
    const bool groupMayRead = IsPrimaryGroupOf(status.st_gid, servingUser) ||
                              (group && std::strcmp(group->gr_name, kKeyReadersGroup) == 0);
    // Mode 0640 passes with the group ssl-cert, but not with a group that is neither this nor the
    // serving user's primary one.
    if ((status.st_mode & (S_IRGRP | S_IWGRP)) && !groupMayRead)
        return named + " can be read by the group '" + GroupName(status.st_gid) + "'" + mode;
    return {};
}

std::string WhyFolderIsOpen(const std::string& named, const struct stat& status,
                            uid_t servingUser) {
    if (!S_ISDIR(status.st_mode))
        return named + " is not a folder";
    if (status.st_uid != servingUser && status.st_uid != 0)
        return named + " belongs to the user '" + UserName(status.st_uid) + "'";
    // Stricter than the test of a file's own folder: neither a private group nor the sticky bit
    // excuses write access, so 0770 and 1777 are both refused.
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return named + " can be written by other users than its owner (mode " +
               ModeText(status.st_mode) + ")";
    return {};
}

} // namespace tvn
