// SPDX-License-Identifier: MIT
#include "transfer_slot.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace tvn {

bool TransferSlot::HoldsCommands() const {
    // Reads the state once, so all three comparisons judge the same value. End sets endUnseen_
    // before it stores kIdle, so a caller that sees idle here also sees the unseen end.
    State state = state_;
    return state == State::kReserved || state == State::kConnecting || state == State::kStopping ||
           endUnseen_;
}

uint64_t TransferSlot::Reserve() {
    std::lock_guard hold(lock_);
    direction_ = kNoTransfer;
    state_ = State::kReserved;
    // The first transfer gets 1, and a worker still carrying an older number fails Owns from here
    // on.
    return ++generation_;
}

bool TransferSlot::Stop(std::initializer_list<std::string_view> lines) {
    {
        std::lock_guard hold(lock_);
        if (state_ == State::kIdle || state_ == State::kStopping)
            return false;
        state_ = State::kStopping;
        // generation_ stays as it is: the stopped worker still owns the slot, and its End is what
        // brings it back to idle.
        direction_ = kNoTransfer;
        meter_.Finish(TVN_TRANSFER_ABORTED);
        for (std::string_view line : lines)
            send_(line);
    }
    if (stopSignal_) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(stopSignal_.Get(), &one, sizeof one);
    }
    return true;
}

int TransferSlot::StopSignal() {
    if (!stopSignal_)
        stopSignal_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    return stopSignal_.Get();
}

TransferState TransferSlot::Shown() const {
    return TransferState(direction_.load());
}

void TransferSlot::Begin(uint64_t transfer, std::string_view line) {
    std::lock_guard hold(lock_);
    // A Stop may have come since Reserve; the 150 is then never sent.
    if (!Owns(transfer) || state_ != State::kReserved)
        return;
    state_ = State::kConnecting;
    send_(line);
}

void TransferSlot::MarkOpen(uint64_t transfer, TransferState direction) {
    std::lock_guard hold(lock_);
    if (!Owns(transfer) || state_ != State::kConnecting)
        return;
    state_ = State::kMoving;
    direction_ = direction;
}

void TransferSlot::End(uint64_t transfer, std::string_view line) {
    std::lock_guard hold(lock_);
    // A second End for the same transfer does nothing, as when RunGuarded catches a throw after
    // the final reply.
    if (!Owns(transfer) || state_ == State::kIdle)
        return;
    // Must be read before state_ becomes idle below, or the silenced reply would go out.
    bool stopped = state_ == State::kStopping;
    // A stopped transfer was counted as aborted already.
    meter_.Finish(!line.empty() && line.front() == '2' ? TVN_TRANSFER_COMPLETED
                                                       : TVN_TRANSFER_FAILED);
    // Set before the slot is free and the reply out, so that the client's next command waits.
    endUnseen_ = true;
    state_ = State::kIdle;
    direction_ = kNoTransfer;
    if (!stopped)
        send_(line);
}

} // namespace tvn
