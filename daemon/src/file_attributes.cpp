// SPDX-License-Identifier: MIT
// A file's modification time (MFMT, SITE UTIME) and permission bits (SITE CHMOD), for users with
// full access under file management: set on the descriptor of what was opened beneath the root,
// never by a name again.
#include "equals_ignoring_ascii_case.h"
#include "user_session.h"
#include "utc_timestamp.h"
#include "virtual_path.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tvn {

UniqueFd UserSession::OpenForChange(std::string_view argument) const {
    if (argument.empty())
        return {};
    std::string target = ResolvePath(rootFolder, currentFolder, argument);
    // Read-only, not to wait on a FIFO: a descriptor that fchmod and futimens take, as O_PATH's
    // is not.
    struct stat info;
    UniqueFd item = site_->Open(target, fullAccess, O_RDONLY | O_NONBLOCK, &info);
    // Read-only items are kept as they are, like every other change of the site.
    if (!item || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) || (info.st_mode & S_IWUSR) == 0)
        return {};
    return item;
}

bool UserSession::SetModificationTime(std::string_view argument, const timespec& accessed,
                                      const timespec& modified) {
    UniqueFd item = OpenForChange(argument);
    const timespec times[2] = {accessed, modified};
    if (!item || futimens(item.Get(), times) != 0) {
        Reply(reply::kFileUnavailable);
        return false;
    }
    return true;
}

void UserSession::HandleSetModificationTime(std::string_view argument) {
    const size_t space = argument.find(' ');
    const std::string_view time = argument.substr(0, space);
    const std::string_view path =
        space == std::string_view::npos ? std::string_view() : argument.substr(space + 1);
    auto modified = ParseUtcTimestamp(time);
    if (!modified || path.empty()) {
        Reply(reply::kIllegalTime);
        return;
    }
    if (SetModificationTime(path, {0, UTIME_OMIT}, *modified))
        Reply(reply::Modified(time, path));
}

namespace {

struct TimesOfPath {
    std::string_view path;
    timespec accessed;
    timespec modified;
};

// "path ATIME MTIME CTIME UTC": the path, and the times that can be set (a change time
// cannot); nothing for any other form.
std::optional<TimesOfPath> ParseTimesAfterPath(std::string_view argument) {
    std::string_view words[4]; // from the last one back
    for (std::string_view& word : words) {
        const size_t space = argument.rfind(' ');
        if (space == std::string_view::npos)
            return std::nullopt;
        word = argument.substr(space + 1);
        argument = argument.substr(0, space);
    }
    auto accessed = ParseUtcTimestamp(words[3]);
    auto modified = ParseUtcTimestamp(words[2]);
    if (!EqualsIgnoringAsciiCase(words[0], "utc") || argument.empty() || !accessed || !modified ||
        !ParseUtcTimestamp(words[1]))
        return std::nullopt;
    return TimesOfPath{argument, *accessed, *modified};
}

} // namespace

void UserSession::HandleSiteTime(std::string_view argument) {
    // lftp's two forms: "TIME path", and the path followed by its times.
    if (auto times = ParseTimesAfterPath(argument)) {
        if (SetModificationTime(times->path, times->accessed, times->modified))
            Reply(reply::kTimesChanged);
        return;
    }
    const size_t space = argument.find(' ');
    auto modified = ParseUtcTimestamp(argument.substr(0, space));
    if (!modified || space == std::string_view::npos) {
        Reply(reply::kIllegalTime);
        return;
    }
    if (SetModificationTime(argument.substr(space + 1), {0, UTIME_OMIT}, *modified))
        Reply(reply::kTimesChanged);
}

void UserSession::HandleSiteMode(std::string_view argument) {
    const size_t space = argument.find(' ');
    const std::string_view mode = argument.substr(0, space);
    if (space == std::string_view::npos || mode.empty() ||
        mode.find_first_not_of("01234567") != std::string_view::npos || mode.size() > 6) {
        Reply(reply::kIllegalMode);
        return;
    }
    mode_t bits = 0;
    for (char digit : mode)
        bits = bits << 3 | mode_t(digit - '0');
    // SECURITY: a set-user-ID or set-group-ID file of the site would run as its owner for any
    // local user who starts it; the sticky bit is no user's business either.
    if ((bits & ~mode_t(0777)) != 0) {
        Reply(reply::kOnlyPermissionBits);
        return;
    }
    UniqueFd item = OpenForChange(argument.substr(space + 1));
    if (!item || fchmod(item.Get(), bits) != 0) {
        Reply(reply::kFileUnavailable);
        return;
    }
    Reply(reply::kModeChanged);
}

} // namespace tvn
