// SPDX-License-Identifier: MIT
#include "transfer_log.h"

#include "printable_text.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tvn {

namespace {

// Builds xferlog lines from finished transfers and appends them to a file. XferlogLine returns the
// line without a newline, with the address, path and user name each passed through XferlogField;
// Append adds the newline and writes to the descriptor that an earlier successful Open must have
// set.
int OpenForAppending(const std::string& path, std::string& error) {
    // O_APPEND moves to the file's end as part of each write, so processes sharing the log do not
    // overwrite one another. The umask may still take bits off 0640.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
    if (fd < 0)
        error = "open " + path + ": " + std::strerror(errno);
    return fd;
}

// ctime's form, which xferlog uses, without the locale's names.
std::string EndTime(std::time_t ended) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    localtime_r(&ended, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kDays[local.tm_wday % 7],
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, local.tm_year + 1900);
    return text;
}

} // namespace

std::string XferlogField(std::string_view text) {
    std::string field = Printable(text);
    for (char& c : field)
        if (c == ' ')
            c = '_';
    // An empty field would leave two spaces in a row and shift the later fields for a reader that
    // splits on blanks.
    return field.empty() ? "-" : field;
}

std::string XferlogLine(const FinishedTransfer& transfer, std::time_t ended) {
    // Rounds milliseconds to the nearest second: 1499 gives 1, 1500 gives 2, and 200 gives 0,
    // which is raised to 1.
    const int64_t seconds = std::max<int64_t>(1, (transfer.duration.count() + 500) / 1000);
    const bool download = transfer.direction == TransferDirection::kDownload;
    std::string line = EndTime(ended);
    line.append(" ")
        .append(std::to_string(seconds))
        .append(" ")
        .append(XferlogField(AddressOf(transfer.origin)))
        .append(" ")
        .append(std::to_string(transfer.bytes))
        .append(" ")
        .append(XferlogField(transfer.sitePath))
        .append(transfer.binary ? " b _ " : " a _ ")
        .append(download ? "o " : "i ")
        .append(transfer.guest ? "a " : "r ")
        .append(XferlogField(transfer.user))
        .append(" ftp 0 * ")
        .append(transfer.outcome == TransferResult::kCompleted ? "c" : "i");
    return line;
}

TransferLogFile::~TransferLogFile() {
    Close();
}

void TransferLogFile::Close() {
    if (fd_ >= 0)
        close(fd_);
    // Makes a second Close, such as the destructor's, do nothing.
    fd_ = -1;
}

bool TransferLogFile::Open(const std::string& path, std::string& error) {
    const int fd = OpenForAppending(path, error);
    // Returning here leaves fd_ and path_ as they were, which is how a failed Reopen keeps the old
    // file in use.
    if (fd < 0)
        return false;
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
    path_ = path;
    return true;
}

bool TransferLogFile::Reopen(std::string& error) {
    return Open(path_, error);
}

bool TransferLogFile::Append(std::string_view line, std::string& error) {
    std::string text(line);
    text += '\n';
    for (;;) {
        const ssize_t written = write(fd_, text.data(), text.size());
        if (written == ssize_t(text.size()))
            return true;
        if (written < 0 && errno == EINTR)
            continue;
        // A short write leaves part of a line; the rest follows, so the next line starts clean.
        if (written > 0) {
            text.erase(0, size_t(written));
            continue;
        }
        // A write that returns 0 sets no errno, so ENOSPC is reported in its place.
        error = "write " + path_ + ": " + std::strerror(written < 0 ? errno : ENOSPC);
        return false;
    }
}

} // namespace tvn
