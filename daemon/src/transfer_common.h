// What the three workers share: opening the data connection and ending a transfer.
#pragma once

#include "data_connection.h"
#include "transfer.h"

namespace tvn {

// kFailed is the file's own error; kBroken is a data connection that failed under the transfer.
enum class Outcome { kComplete, kFailed, kBroken, kStopped };

Outcome OutcomeOf(DataConnection::Io io);
// Replies 150, connects (or takes the client's connection to the passive port, whose listener
// it then closes), speaks TLS when the order asks for it, and marks the transfer open; on failure
// replies and returns false.
bool OpenDataConnection(TransferOrder& order, TransferState state, DataConnection& data);
// Frees the session's transfer slot, sends the closing reply, then closes the connection.
void EndTransfer(const TransferOrder& order, DataConnection& data, const reply::Text& closing);
const reply::Text& ClosingReplyOf(Outcome outcome);

// RETR and STOR: opens the data connection, then the file with open, lets move carry the
// bytes, and ends with the reply of its outcome. A file that cannot be opened, or whose close
// reports an error, makes the transfer fail.
using OpenFile = UniqueFd (*)(TransferOrder& order);
using MoveBytes = Outcome (*)(const TransferOrder& order, int file, DataConnection& data);
void RunFileTransfer(TransferOrder& order, TransferState state, OpenFile open, MoveBytes move);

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
