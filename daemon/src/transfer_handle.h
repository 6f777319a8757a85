// SPDX-License-Identifier: MIT
// What a transfer may do to its session, and nothing more: a worker holds this, not the
// session, so that its thread cannot reach the session's other fields.
#pragma once

#include "replies.h"
#include "transfer_slot.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tvn {

class UserSession;

class TransferHandle {
public:
    TransferHandle() = default;

    // The stop test: go on while nobody asked this transfer to stop.
    bool Wanted() const;
    // The descriptor a worker polls beside its data connection, readable when asked to stop.
    int StopSignal() const;
    // The client's address: the one peer a passive data connection may come from.
    const std::string& PeerAddress() const;
    // What the data connection counts its bytes into.
    std::atomic<int64_t>* Counter() const;
    // The 150 before the data connection.
    void ReplyOpening(const reply::Line& opening) const;
    // The data connection is open: the transfer now shows, also to the host.
    void MarkOpen(TransferState direction) const;
    // Frees the slot and sends the final reply, unless the transfer was stopped: the client
    // may send its next transfer command the moment it reads that reply.
    void End(const reply::Text& closing) const { End(closing.code, closing.text); }
    void End(const reply::Line& closing) const { End(closing.code, closing.text); }

private:
    friend class UserSession;
    void End(int code, std::string_view text) const;
    TransferHandle(std::shared_ptr<UserSession> session, uint64_t transfer)
        : session_(std::move(session)), transfer_(transfer) {}

    std::shared_ptr<UserSession> session_;
    uint64_t transfer_ = 0;
};

} // namespace tvn
