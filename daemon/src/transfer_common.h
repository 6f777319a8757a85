// SPDX-License-Identifier: MIT
// What the three workers share: opening the data connection and ending a transfer.
#pragma once

#include "data_connection.h"
#include "transfer.h"

namespace tvn {

// kFailed is the file's own error; kBroken is a data connection that failed under the transfer;
// kUnfinished is a connection that may not wait and would have had to.
enum class Outcome { kComplete, kFailed, kBroken, kStopped, kUnfinished };

Outcome OutcomeOf(DataConnection::Io io);
// The 150 that comes before the data connection.
void ReplyOpening(const TransferOrder& order);
// Connects, or takes the client's connection to the passive port, whose listener it then
// closes. Made again after kWouldWait, it goes on.
DataConnection::Io ConnectData(TransferOrder& order, DataConnection& data, int& error);
// After ConnectData ended with connected: speaks TLS when the order asks for it and marks the
// transfer open; on failure replies and returns false.
bool FinishOpening(TransferOrder& order, TransferState state, DataConnection& data,
                   DataConnection::Io connected, int error);
// The three steps above, waiting where they must.
bool OpenDataConnection(TransferOrder& order, TransferState state, DataConnection& data);
// Frees the session's transfer slot, sends the closing reply, then closes the connection.
void EndTransfer(const TransferOrder& order, DataConnection& data, const reply::Text& closing);
const reply::Text& ClosingReplyOf(Outcome outcome);

// A pipe as large as one piece: file pages and received pages pass through it by reference,
// which costs less per byte than copying them through a buffer, or than sendfile's own pipe
// of a few pages.
class PiecePipe {
public:
    PiecePipe();
    // False over the user's pipe quota: a small pipe would be slower than the plain way.
    bool IsOpen() const { return readEnd_.IsValid(); }
    int ReadEnd() const { return readEnd_.Get(); }
    int WriteEnd() const { return writeEnd_.Get(); }

private:
    UniqueFd readEnd_;
    UniqueFd writeEnd_;
};

} // namespace tvn
