// SPDX-License-Identifier: MIT
// The transfer log: one line per finished transfer in the xferlog format that wu-ftpd and
// vsftpd (xferlog_std_format) write, so that the tools that read theirs read this one.
#pragma once

#include "finished_transfer.h"

#include <ctime>
#include <string>
#include <string_view>

namespace tvn {

// A name as one xferlog field: spaces as '_' and control bytes as "\x0a", so that no name a
// client chose can split a field or forge a line.
std::string XferlogField(std::string_view text);

// "Fri Dec 25 14:50:34 2026 2 192.0.2.7 1048576 /pub/a.iso b _ o r bob ftp 0 * c": the end
// in local time (English names, whatever the locale), whole seconds (at least 1, since log
// tools divide by it), address, bytes, name, a/b, no action, o/i, a (guest) or r, user, ftp,
// no ident, c when completed and i otherwise.
std::string XferlogLine(const FinishedTransfer& transfer, std::time_t ended);

// The log file, opened for appending: each line goes out in one write, so lines of processes
// sharing the file never mix.
class TransferLogFile {
public:
    TransferLogFile() = default;
    ~TransferLogFile();
    TransferLogFile(const TransferLogFile&) = delete;
    TransferLogFile& operator=(const TransferLogFile&) = delete;

    // Opens path (made 0640 when missing); false with "open PATH: reason" in error.
    bool Open(const std::string& path, std::string& error);
    // After the file was renamed away (log rotation): opens path anew. On failure the old file
    // stays in use, so that no line is lost, and error says why.
    bool Reopen(std::string& error);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    // Appends line and '\n'; false with "write PATH: reason" in error.
    bool Append(std::string_view line, std::string& error);

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace tvn
