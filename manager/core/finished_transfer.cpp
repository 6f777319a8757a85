// SPDX-License-Identifier: MIT
#include "finished_transfer.h"

#include "printable_text.h"

#include <cinttypes>
#include <cstdio>

namespace tvn {

namespace {

// One decimal from KiB on, as file managers show sizes.
std::string Scaled(double value, const char* suffix) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    size_t unit = 0;
    // Stops at the last unit, so larger values keep growing there: 1536 gives "1.5 KiB", while
    // 2048 TiB stays "2048.0 TiB".
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[48];
    // Plain bytes get no decimal; a rate below 1024 is rounded to a whole number.
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f %s%s", value, kUnits[unit], suffix);
    else
        std::snprintf(text, sizeof text, "%.1f %s%s", value, kUnits[unit], suffix);
    return text;
}

} // namespace

const char* OutcomeWord(TransferResult outcome) {
    switch (outcome) {
    case TransferResult::kCompleted:
        return "completed";
    case TransferResult::kAborted:
        return "aborted";
    case TransferResult::kFailed:
        break;
    }
    // Outside the switch, so that a value matching no case still gets a word.
    return "failed";
}

std::string AddressOf(const std::string& origin) {
    if (!origin.empty() && origin.front() == '[') {
        const size_t close = origin.find(']');
        return origin.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return origin.substr(0, origin.rfind(':'));
}

std::string ByteCount(int64_t bytes) {
    return Scaled(double(bytes), "");
}

std::string Rate(double bytesPerSecond) {
    return Scaled(bytesPerSecond, "/s");
}

double RateOf(int64_t bytes, std::chrono::milliseconds duration) {
    // A transfer that took less than a millisecond has no measurable rate and gives 0 instead of
    // dividing by zero. 2048 bytes in 500 ms give 4096 per second.
    return duration.count() > 0 ? double(bytes) * 1000.0 / double(duration.count()) : 0.0;
}

std::string Duration(std::chrono::milliseconds duration) {
    // From a minute on the fraction is cut off, not rounded: 61,999 ms gives "1:01". Just below
    // the limit, 59,999 ms rounds to "60.00 s".
    if (duration.count() >= 60'000)
        return ClockTime(std::chrono::duration_cast<std::chrono::seconds>(duration));
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", double(duration.count()) / 1000.0);
    return text;
}

std::string ClockTime(std::chrono::seconds time) {
    char text[32];
    const int64_t seconds = time.count();
    // The hours appear only once there are any: 125 s gives "2:05", and 3725 s gives "1:02:05".
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600,
                      seconds / 60 % 60, seconds % 60);
    return text;
}

std::string ConsoleEndLine(const FinishedTransfer& transfer) {
    std::string line = transfer.origin;
    line.append(" ")
        .append(transfer.user.empty() ? "-" : transfer.user)
        .append(transfer.direction == TransferDirection::kDownload ? " download '" : " upload '")
        .append(transfer.sitePath)
        .append("' ")
        .append(std::to_string(transfer.bytes))
        .append(" bytes in ")
        .append(Duration(transfer.duration))
        .append(" (")
        .append(Rate(RateOf(transfer.bytes, transfer.duration)))
        .append(") ")
        .append(OutcomeWord(transfer.outcome));
    if (!transfer.client.empty())
        line.append(" by '").append(transfer.client).append("'");
    // Applied last, to the whole line, so that the user, path and client texts all pass through
    // it.
    return Printable(line);
}

} // namespace tvn
