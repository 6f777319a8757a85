// SPDX-License-Identifier: MIT
// A file's modification time (MFMT, SITE UTIME) and permission bits (SITE CHMOD), for users with
// full access under file management: set on the descriptor of what was opened beneath the root,
// never by a name again.
#include "equals_ignoring_ascii_case.h"
#include "first_word.h"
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
    const auto [time, path] = SplitFirstWord(argument);
    auto modified = ParseUtcTimestamp(time);
    if (!modified || path.value_or("").empty()) {
        Reply(reply::kIllegalTime);
        return;
    }
    if (SetModificationTime(*path, {0, UTIME_OMIT}, *modified))
        Reply(reply::Modified(time, *path));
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
    const auto [time, path] = SplitFirstWord(argument);
    auto modified = ParseUtcTimestamp(time);
    if (!modified || !path) {
        Reply(reply::kIllegalTime);
        return;
    }
    if (SetModificationTime(*path, {0, UTIME_OMIT}, *modified))
        Reply(reply::kTimesChanged);
}

void UserSession::HandleSiteMode(std::string_view argument) {
    const auto [mode, path] = SplitFirstWord(argument);
    if (!path || mode.empty() || mode.find_first_not_of("01234567") != std::string_view::npos ||
        mode.size() > 6) {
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
    UniqueFd item = OpenForChange(*path);
    if (!item || fchmod(item.Get(), bits) != 0) {
        Reply(reply::kFileUnavailable);
        return;
    }
    Reply(reply::kModeChanged);
}

} // namespace tvn
