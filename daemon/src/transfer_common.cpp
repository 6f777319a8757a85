// SPDX-License-Identifier: MIT
#include "transfer_common.h"

#include "daemon_limits.h"
#include "socket_util.h"

#include <fcntl.h>
#include <unistd.h>

namespace tvn {

// Carries a transfer from its opening reply to its closing one. OpenDataConnection runs the
// opening in order: ReplyOpening, ConnectData, then FinishOpening, which adds TLS and marks the
// transfer open. A caller that may not wait can take these steps itself and repeat ConnectData
// while it gives kWouldWait. Once data moves, an I/O result can pass through OutcomeOf and
// ClosingReplyOf to EndTransfer. PiecePipe stands apart: it makes a pipe of one piece's size or
// none at all.
Outcome OutcomeOf(DataConnection::Io io) {
    switch (io) {
    case DataConnection::Io::kDone:
        return Outcome::kComplete;
    case DataConnection::Io::kStopped:
        return Outcome::kStopped;
    case DataConnection::Io::kWouldWait:
        return Outcome::kUnfinished;
    default:
        return Outcome::kBroken;
    }
}

void ReplyOpening(const TransferOrder& order) {
    if (!order.passive) {
        order.transfer.ReplyOpening(
            reply::OpeningData(HostPortText(order.dataHost, order.dataPort)));
        return;
    }
    order.transfer.ReplyOpening(reply::OpeningPassiveData(order.passive->address.Text()));
}

DataConnection::Io ConnectData(TransferOrder& order, DataConnection& data, int& error) {
    data.CountInto(order.transfer.Counter());
    if (!order.passive)
        return data.Connect(order.dataHost, order.dataPort, order.dataDeadline, error);
    const int listener = order.passive->listener.Get();
    // AcceptResuming is chosen only when the order has a TLS context and also requires reuse;
    // after a plain Accept, TLS is left to FinishOpening.
    DataConnection::Io io =
        order.tlsContext && order.tlsSessionReuseRequired
            ? data.AcceptResuming(listener, order.transfer.PeerAddress(), order.passive->deadline,
                                  order.tlsContext, order.tlsSessionContext)
            : data.Accept(listener, order.transfer.PeerAddress(), order.passive->deadline);
    // The port served this one transfer: nobody connects to it any more.
    if (io != DataConnection::Io::kWouldWait)
        order.passive->listener.Reset();
    // After kWouldWait the listener is still open, so a repeated call can accept from it.
    return io;
}

namespace {

// Makes the connection TLS when the order asks for it; the refusal to reply when that fails.
const reply::Text* StartDataTls(const TransferOrder& order, DataConnection& data) {
    if (!order.tlsContext || data.Encrypted())
        return nullptr; // a passive connection that had to resume its session is TLS already
    switch (data.StartTls(order.tlsContext, order.tlsSessionContext)) {
    case DataConnection::Io::kDone:
        break;
    case DataConnection::Io::kStopped:
        return &reply::kConnectionBroken;
    default:
        return &reply::kDataTlsFailed;
    }
    // SECURITY: a data connection that resumes the control connection's session comes from
    // the client that logged in, not from someone who raced it to the data port.
    if (order.tlsSessionReuseRequired && !data.ResumedSession())
        return &reply::kDataMustReuseSession;
    return nullptr;
}

} // namespace

// Each path that returns false has already ended the transfer, so the caller must not end it
// again.
bool FinishOpening(TransferOrder& order, TransferState state, DataConnection& data,
                   DataConnection::Io connected, int error) {
    const TransferHandle& transfer = order.transfer;
    switch (connected) {
    case DataConnection::Io::kDone:
        break;
    case DataConnection::Io::kStopped:
        transfer.End(reply::kConnectionBroken);
        return false;
    default:
        // error is set only on the way out to dataHost; for a passive port ConnectData leaves it
        // alone, so it has nothing to tell.
        if (order.passive)
            transfer.End(reply::kPassiveNotConnected);
        else
            transfer.End(reply::CannotOpenData(error));
        return false;
    }
    if (const reply::Text* refusal = StartDataTls(order, data)) {
        data.Close();
        transfer.End(*refusal);
        return false;
    }
    // Marked last, so that a connection refused by the TLS checks does not show as an open
    // transfer.
    transfer.MarkOpen(state);
    return true;
}

bool OpenDataConnection(TransferOrder& order, TransferState state, DataConnection& data) {
    ReplyOpening(order);
    int error = 0;
    DataConnection::Io connected = ConnectData(order, data, error);
    return FinishOpening(order, state, data, connected, error);
}

const reply::Text& ClosingReplyOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::kComplete:
        return reply::kTransferComplete;
    case Outcome::kStopped:
    case Outcome::kBroken:
        return reply::kConnectionBroken;
    // Reached by kFailed and also by kUnfinished.
    default:
        return reply::kTransferFailed;
    }
}

void EndTransfer(const TransferOrder& order, DataConnection& data, const reply::Text& closing) {
    // A client that sees the data end may send its next transfer command at once, so the slot must
    // be free before the connection closes.
    order.transfer.End(closing);
    data.Close();
}

PiecePipe::PiecePipe() {
    int ends[2];
    // Both ends stay invalid here, and IsOpen() tells the caller.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    readEnd_.Reset(ends[0]);
    writeEnd_.Reset(ends[1]);
    // F_SETPIPE_SZ returns the size really set, which may be rounded up, or -1 when refused.
    // Comparing with < accepts the first and catches the second.
    if (fcntl(ends[1], F_SETPIPE_SZ, int(kTransferPiece)) < int(kTransferPiece)) {
        readEnd_.Reset();
        writeEnd_.Reset();
    }
}

} // namespace tvn
