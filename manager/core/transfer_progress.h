// SPDX-License-Identifier: MIT
// What the hosts make of the library's progress records: the figures the users view shows of a
// running transfer, and each finished download or upload, reported once.
#pragma once

#include "finished_transfer.h"
#include "tvnsrv.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace tvn {

// The progress record of user; false when the library has none for it.
bool ReadProgress(FtpDaemonHandle daemon, UserHandle user, TransferProgress& progress);

struct ProgressFigures {
    int64_t done = 0;         // bytes of the file that are in place (an offset counts)
    int64_t total = -1;       // -1: not known
    int percent = -1;         // -1: not known
    double rate = 0;          // bytes per second since the start
    int64_t secondsLeft = -1; // -1: not known
};

ProgressFigures FiguresOf(const TransferProgress& progress);
// "42% · 1.5 MiB/s · 0:12 left", or "3.0 MiB · 1.5 MiB/s" when the size is not known.
std::string ProgressText(const ProgressFigures& figures);

// Each download or upload's end, once per transfer of a session.
class TransferEnds {
public:
    // The transfer of user that has ended since the last look, if any.
    std::optional<FinishedTransfer> Check(FtpDaemonHandle daemon, UserHandle user,
                                          const UserInfo& info);
    // Whether any transfer of daemon has ended since the last call (TVNGetTransferEnds has
    // moved): only then is a Check of every user worth it. Commands alone never make it true.
    bool NewEnds(FtpDaemonHandle daemon);
    // The user has gone: a later session may get the same handle.
    void Forget(UserHandle user) { reported_.erase(user); }
    template <class Predicate> void ForgetIf(Predicate gone) {
        std::erase_if(reported_, [&](const auto& entry) { return gone(entry.first); });
    }

private:
    std::unordered_map<UserHandle, uint32_t> reported_; // the last transfer number reported
    uint64_t endsSeen_ = 0;                             // TVNGetTransferEnds at the last NewEnds
};

} // namespace tvn
