// SPDX-License-Identifier: MIT
// The one transfer a session may run: where it stands between the command that asked for it and
// its final reply, who may still reply for it, and how it is asked to stop. The host's thread
// and the transfer's worker share it; every change of state and every reply of the transfer is
// made under its lock, so that a worker's reply and the host's answer to ABOR never cross.
#pragma once

#include "transfer_meter.h"
#include "unique_fd.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

namespace tvn {

enum TransferState : int32_t { kNoTransfer = 0, kSending = 1, kReceiving = 2 };

class TransferSlot {
public:
    //   idle ──Reserve──▶ reserved ──150──▶ connecting ──open──▶ moving
    //    ▲                   │                  │                  │
    //    │                   └──────Stop────────┴───────Stop───────┴──▶ stopping
    //    └──────────── End (the final reply; silent once stopping) ◀───────┘
    enum class State { kIdle, kReserved, kConnecting, kMoving, kStopping };
    using SendLine = std::function<bool(std::string_view line)>;

    explicit TransferSlot(SendLine send) : send_(std::move(send)) {}

    // --- the host's thread ---
    bool IsFree() const { return state_ == State::kIdle; }
    // Before the data connection is open, and while a stopped transfer winds down, later
    // commands wait: no reply may overtake the transfer's own. After the end they wait until
    // the host has been told of it, so that every transfer's end is there for the host to read
    // before the next one starts.
    bool HoldsCommands() const;
    // The host is being told of any end: the commands that waited may run. True when there
    // was an end it had not been told of.
    bool EndSeen() { return endUnseen_.exchange(false); }
    // idle → reserved; the number the transfer's handle carries.
    uint64_t Reserve();
    // Any state but idle and stopping → stopping: the lines go out now, in order, and nothing
    // of the transfer's own after them. False when there was no transfer to stop.
    bool Stop(std::initializer_list<std::string_view> lines);
    // Readable once a stop was asked for; made on first use, for a transfer that will wait.
    int StopSignal();
    // What the host shows: the direction once the data connection is open.
    TransferState Shown() const;
    // The running or last transfer's progress, on any thread.
    TransferMeter& Meter() { return meter_; }
    const TransferMeter& Meter() const { return meter_; }

    // --- the transfer, on any thread, by the number Reserve gave ---
    bool Wanted(uint64_t transfer) const {
        return state_ != State::kStopping && generation_ == transfer;
    }
    // The 150: reserved → connecting.
    void Begin(uint64_t transfer, std::string_view line);
    // connecting → moving.
    void MarkOpen(uint64_t transfer, TransferState direction);
    // Frees the slot with the final reply, which is dropped when the transfer was stopped.
    void End(uint64_t transfer, std::string_view line);

private:
    bool Owns(uint64_t transfer) const { return generation_ == transfer; }

    SendLine send_;
    mutable std::mutex lock_;
    std::atomic<State> state_{State::kIdle};
    std::atomic<uint64_t> generation_{0};
    std::atomic<int32_t> direction_{kNoTransfer};
    std::atomic<bool> endUnseen_{false};
    UniqueFd stopSignal_;
    TransferMeter meter_;
};

} // namespace tvn
