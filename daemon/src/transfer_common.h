// What the three workers share: opening the data connection and ending a transfer.
#pragma once

#include "data_connection.h"
#include "transfer.h"

namespace tvn {

enum class Outcome { kComplete, kFailed, kStopped };

Outcome OutcomeOf(DataConnection::Io io);
// Replies 150, connects, and marks the transfer open; on failure replies and returns false.
bool OpenDataConnection(const TransferOrder& order, TransferState state, DataConnection& data);
// Frees the session's transfer slot, sends the closing reply, then closes the connection.
void EndTransfer(const TransferOrder& order, DataConnection& data, const reply::Text& closing);
const reply::Text& ClosingReplyOf(Outcome outcome);

} // namespace tvn
