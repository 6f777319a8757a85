// SPDX-License-Identifier: MIT
#include "transfer_meter.h"

#include <algorithm>
#include <cstring>

namespace tvn {

namespace {

// Keeps the record of the latest transfer and copies it out on request. Start opens a numbered
// record, Finish closes it once, and Fill takes a snapshot, also after the end. They share lock_,
// while the byte count is atomic and can grow without it. Text too long for its field is cut to
// leave room for the final zero.
void CopyText(char* field, size_t size, const std::string& text) {
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace

void TransferMeter::Start(TransferDescription description) {
    std::lock_guard hold(lock_);
    description_ = std::move(description);
    ++number_;
    outcome_ = TVN_TRANSFER_RUNNING;
    // The wall clock gives the start time to show; the steady clock measures elapsed time, which
    // setting the system clock must not disturb.
    startedAt_ = std::chrono::system_clock::now();
    started_ = std::chrono::steady_clock::now();
    bytes_.store(0, std::memory_order_relaxed);
}

void TransferMeter::Finish(int32_t outcome) {
    std::lock_guard hold(lock_);
    // Before the first Start there is nothing to finish, and a second Finish must not replace the
    // first outcome or end time.
    if (number_ == 0 || outcome_ != TVN_TRANSFER_RUNNING)
        return;
    outcome_ = outcome;
    ended_ = std::chrono::steady_clock::now();
}

void TransferMeter::Fill(TransferProgress& progress, const std::string& client) const {
    std::lock_guard hold(lock_);
    progress.kind = number_ ? description_.kind : TVN_TRANSFER_NONE;
    progress.outcome = outcome_;
    progress.number = number_;
    progress.binary = description_.binary ? 1 : 0;
    progress.reserved = 0;
    progress.bytes = bytes_.load(std::memory_order_relaxed);
    progress.size = number_ ? description_.size : -1;
    progress.offset = description_.offset;
    progress.startedMs =
        number_
            ? std::chrono::duration_cast<std::chrono::milliseconds>(startedAt_.time_since_epoch())
                  .count()
            : 0;
    // Elapsed time grows while the transfer runs and then stands still: started at 10.0 s and
    // ended at 12.5 s, it stays 2500 ms.
    const auto until = outcome_ == TVN_TRANSFER_RUNNING ? std::chrono::steady_clock::now() : ended_;
    progress.elapsedMs =
        number_ ? std::chrono::duration_cast<std::chrono::milliseconds>(until - started_).count()
                : 0;
    CopyText(progress.sitePath, sizeof progress.sitePath, description_.sitePath);
    CopyText(progress.client, sizeof progress.client, client);
}

} // namespace tvn
