// SPDX-License-Identifier: MIT
#include "transfer_handle.h"

#include "user_session.h"

namespace tvn {

// Forwards a transfer's questions and reports to its session. Calls about one transfer pass its
// number along, so the slot knows which transfer is speaking. A normal run goes through
// ReplyOpening, MarkOpen and End, in that order.
bool TransferHandle::Wanted() const {
    return session_->slot_.Wanted(transfer_);
}

int TransferHandle::StopSignal() const {
    return session_->slot_.StopSignal();
}

const std::string& TransferHandle::PeerAddress() const {
    return session_->PeerAddress();
}

std::atomic<int64_t>* TransferHandle::Counter() const {
    return session_->slot_.Meter().Counter();
}

void TransferHandle::ReplyOpening(const reply::Line& opening) const {
    session_->slot_.Begin(transfer_, ReplyLine(opening.code, opening.text));
}

void TransferHandle::MarkOpen(TransferState direction) const {
    session_->slot_.MarkOpen(transfer_, direction);
    // Posted after the slot has changed, so that the news does not run ahead of the state.
    session_->PostTransferChange();
}

void TransferHandle::End(int code, std::string_view text) const {
    session_->slot_.End(transfer_, ReplyLine(code, text));
    session_->PostTransferChange();
}

} // namespace tvn
