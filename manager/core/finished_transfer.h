// SPDX-License-Identifier: MIT
// One transfer that has ended, as the hosts report and log it, and the words and numbers they
// show of transfers: sizes, rates, durations.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tvn {

enum class TransferDirection { kDownload, kUpload };
enum class TransferResult { kCompleted, kAborted, kFailed };

struct FinishedTransfer {
    std::string origin; // "ADDRESS:PORT" or "[ADDRESS]:PORT" of the control connection
    std::string user;
    bool guest = false; // logged in as anonymous or guest
    TransferDirection direction = TransferDirection::kDownload;
    std::string sitePath; // as the client named it from the site's root: "/pub/a.iso"
    bool binary = true;
    int64_t bytes = 0;
    std::chrono::system_clock::time_point started;
    std::chrono::milliseconds duration{0};
    TransferResult outcome = TransferResult::kCompleted;
    std::string client; // what the client said of itself with CLNT; empty when it did not
};

// "completed", "aborted" or "failed".
const char* OutcomeWord(TransferResult outcome);

// The client's address without its port or brackets: "192.0.2.7", "2001:db8::1".
std::string AddressOf(const std::string& origin);

// 1536 -> "1.5 KiB"; below 1 KiB in bytes ("512 B").
std::string ByteCount(int64_t bytes);
// Bytes per second as "1.5 MiB/s".
std::string Rate(double bytesPerSecond);
// Bytes per second over duration; 0 for an empty duration.
double RateOf(int64_t bytes, std::chrono::milliseconds duration);
// "0.25 s" below a minute, else as ClockTime.
std::string Duration(std::chrono::milliseconds duration);
// "0:46", "1:05", "1:02:05".
std::string ClockTime(std::chrono::seconds time);

// tvnserve's line for it: "ORIGIN USER download '/a.iso' 1048576 bytes in 2.00 s (512.0 KiB/s)
// completed", then " by 'CLIENT'" when the client named itself. Text a client chose is shown
// printable.
std::string ConsoleEndLine(const FinishedTransfer& transfer);

} // namespace tvn
