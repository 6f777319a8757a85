// SPDX-License-Identifier: MIT
#include "transfer_progress.h"

#include "login_decision.h"

#include <cstring>

namespace tvn {

namespace {

// Turns the library's progress records into figures and text for a running transfer, and into a
// FinishedTransfer for an ended one. FiguresOf calculates and ProgressText words the result, with
// negative values meaning unknown. NewEnds compares a count for the whole daemon, while Check
// compares one user's transfer number with the last one kept in reported_.
std::string Text(const char* field, size_t size) {
    // A field filled to its last byte has no NUL, so the search stops at the field's size.
    return std::string(field, strnlen(field, size));
}

} // namespace

bool ReadProgress(FtpDaemonHandle daemon, UserHandle user, TransferProgress& progress) {
    progress = {};
    // Set after the reset, which clears this member too, and before the library gets the record.
    progress.structSize = sizeof progress;
    return TVNGetTransferProgress(daemon, user, &progress) == 1;
}

ProgressFigures FiguresOf(const TransferProgress& progress) {
    ProgressFigures figures;
    figures.done = progress.offset + progress.bytes;
    figures.total = progress.size;
    // The rate leaves out the offset, which this transfer did not move. With offset 600, bytes
    // 200, size 1000 and 2000 ms, done is 800, the rate 100 per second, percent 80 and secondsLeft
    // 2. At 0 ms the rate stays 0 and the time left unknown.
    if (progress.elapsedMs > 0)
        figures.rate = double(progress.bytes) * 1000.0 / double(progress.elapsedMs);
    if (figures.total > 0) {
        figures.percent = int(std::min<int64_t>(100, figures.done * 100 / figures.total));
        if (figures.rate > 0)
            figures.secondsLeft =
                int64_t(double(std::max<int64_t>(0, figures.total - figures.done)) / figures.rate);
    } else if (figures.total == 0) {
        // An empty file counts as complete, without a division by zero; a negative total leaves
        // percent at -1.
        figures.percent = 100;
    }
    return figures;
}

std::string ProgressText(const ProgressFigures& figures) {
    std::string text =
        figures.percent >= 0 ? std::to_string(figures.percent) + "%" : ByteCount(figures.done);
    text += " \u00b7 " + Rate(figures.rate);
    if (figures.secondsLeft >= 0)
        text += " \u00b7 " + ClockTime(std::chrono::seconds(figures.secondsLeft)) + " left";
    return text;
}

bool TransferEnds::NewEnds(FtpDaemonHandle daemon) {
    // Another daemon's count may be lower: any change counts, and costs one walk at most.
    const uint64_t ends = TVNGetTransferEnds(daemon);
    const bool moved = ends != endsSeen_;
    endsSeen_ = ends;
    return moved;
}

std::optional<FinishedTransfer> TransferEnds::Check(FtpDaemonHandle daemon, UserHandle user,
                                                    const UserInfo& info) {
    TransferProgress progress;
    // These cases return before reported_ is touched, so a transfer seen while running is still
    // reported when it ends.
    if (!ReadProgress(daemon, user, progress) || progress.outcome == TVN_TRANSFER_RUNNING ||
        (progress.kind != TVN_TRANSFER_DOWNLOAD && progress.kind != TVN_TRANSFER_UPLOAD))
        return std::nullopt;
    // An existing entry keeps its old number here, so the two can be compared. A new entry already
    // holds the current number, and only the added flag keeps a user's first end from being taken
    // for a repeat.
    auto [reported, added] = reported_.try_emplace(user, progress.number);
    if (!added && reported->second == progress.number)
        return std::nullopt;
    reported->second = progress.number;
    FinishedTransfer transfer;
    transfer.origin = Text(info.origin, sizeof info.origin);
    transfer.user = Text(info.userName, sizeof info.userName);
    transfer.guest = IsGuestName(transfer.user);
    transfer.direction = progress.kind == TVN_TRANSFER_DOWNLOAD ? TransferDirection::kDownload
                                                                : TransferDirection::kUpload;
    transfer.sitePath = Text(progress.sitePath, sizeof progress.sitePath);
    transfer.binary = progress.binary != 0;
    transfer.bytes = progress.bytes;
    transfer.started =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(progress.startedMs));
    transfer.duration = std::chrono::milliseconds(progress.elapsedMs);
    transfer.client = Text(progress.client, sizeof progress.client);
    transfer.outcome = progress.outcome == TVN_TRANSFER_COMPLETED ? TransferResult::kCompleted
                       : progress.outcome == TVN_TRANSFER_ABORTED ? TransferResult::kAborted
                                                                  : TransferResult::kFailed;
    return transfer;
}

} // namespace tvn
