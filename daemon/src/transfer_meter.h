// SPDX-License-Identifier: MIT
// What a session's running or last transfer has done, for TVNGetTransferProgress: its kind,
// path and size, set as it starts, the bytes its data connection moves, and how it ended. The
// bytes are counted with a relaxed atomic add per piece, so that counting costs the transfer
// path nothing it could measure; the rest changes under a lock twice per transfer.
#pragma once

#include "tvnsrv.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace tvn {

struct TransferDescription {
    int32_t kind = TVN_TRANSFER_NONE;
    std::string sitePath;
    bool binary = false;
    int64_t size = -1;
    int64_t offset = 0;
};

class TransferMeter {
public:
    // A new transfer: its number is the one after the last.
    void Start(TransferDescription description);
    // Called by the data connection for every piece it moves, on any thread.
    void Count(int64_t bytes) { bytes_.fetch_add(bytes, std::memory_order_relaxed); }
    std::atomic<int64_t>* Counter() { return &bytes_; }
    // The first outcome of a transfer counts: a stop, then the final reply it silences.
    void Finish(int32_t outcome);
    // The record as the export gives it (client is the session's CLNT text).
    void Fill(TransferProgress& progress, const std::string& client) const;

private:
    mutable std::mutex lock_;
    TransferDescription description_;
    uint32_t number_ = 0;
    int32_t outcome_ = TVN_TRANSFER_RUNNING;
    std::chrono::system_clock::time_point startedAt_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point ended_;
    std::atomic<int64_t> bytes_{0};
};

} // namespace tvn
