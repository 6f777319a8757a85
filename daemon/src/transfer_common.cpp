#include "transfer_common.h"

#include "daemon_limits.h"
#include "socket_util.h"

#include <fcntl.h>
#include <unistd.h>

namespace tvn {

Outcome OutcomeOf(DataConnection::Io io) {
    switch (io) {
    case DataConnection::Io::kDone:
        return Outcome::kComplete;
    case DataConnection::Io::kStopped:
        return Outcome::kStopped;
    default:
        return Outcome::kBroken;
    }
}

namespace {

DataConnection::Io Connect(TransferOrder& order, DataConnection& data, int& error) {
    UserSession& session = *order.session;
    if (!order.passive) {
        session.Reply(reply::kOpeningDataCode, "Opening data connection to '" + order.dataHost +
                                                   ":" + std::to_string(order.dataPort) + "'");
        return data.Connect(order.dataHost, order.dataPort, error);
    }
    const sockaddr_in& port = order.passive->address;
    session.Reply(reply::kOpeningDataCode, "Opening passive data connection on '" +
                                               DottedAddress(port) + ":" +
                                               std::to_string(ntohs(port.sin_port)) + "'");
    DataConnection::Io io = data.Accept(order.passive->listener.Get(), session.PeerAddress());
    // The port served this one transfer: nobody connects to it any more.
    order.passive->listener.Reset();
    return io;
}

// Makes the connection TLS when the order asks for it; the refusal to reply when that fails.
const reply::Text* StartDataTls(const TransferOrder& order, DataConnection& data) {
    if (!order.tlsContext)
        return nullptr;
    switch (data.StartTls(order.tlsContext, order.tlsSessionContext)) {
    case DataConnection::Io::kDone:
        break;
    case DataConnection::Io::kStopped:
        return &reply::kClosingData;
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

bool OpenDataConnection(TransferOrder& order, TransferState state, DataConnection& data) {
    UserSession& session = *order.session;
    int error = 0;
    switch (Connect(order, data, error)) {
    case DataConnection::Io::kDone:
        break;
    case DataConnection::Io::kStopped:
        session.ReleaseTransfer();
        session.Reply(reply::kClosingData);
        return false;
    default:
        session.ReleaseTransfer();
        if (order.passive)
            session.Reply(reply::kPassiveNotConnected);
        else
            session.Reply(reply::kCannotOpenDataCode,
                          "Cannot open data connection, WinSock error: " + std::to_string(error));
        return false;
    }
    if (const reply::Text* refusal = StartDataTls(order, data)) {
        data.Close();
        session.ReleaseTransfer();
        session.Reply(*refusal);
        return false;
    }
    session.MarkTransferOpen(state);
    return true;
}

const reply::Text& ClosingReplyOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::kComplete:
        return reply::kTransferComplete;
    case Outcome::kStopped:
        return reply::kClosingData;
    case Outcome::kBroken:
        return reply::kConnectionBroken;
    default:
        return reply::kTransferFailed;
    }
}

void EndTransfer(const TransferOrder& order, DataConnection& data, const reply::Text& closing) {
    order.session->ReleaseTransfer();
    order.session->Reply(closing);
    data.Close();
}

void RunFileTransfer(TransferOrder& order, TransferState state, OpenFile open, MoveBytes move) {
    UserSession& session = *order.session;
    DataConnection data(session.StopSignal(),
                        [&session, epoch = order.epoch] { return session.ShouldContinue(epoch); });
    if (!OpenDataConnection(order, state, data))
        return;
    Outcome outcome = Outcome::kFailed;
    if (UniqueFd file = open(order)) {
        outcome = move(order, file.Get(), data);
        if (file.Reset() != 0 && outcome == Outcome::kComplete)
            outcome = Outcome::kFailed;
    }
    EndTransfer(order, data, ClosingReplyOf(outcome));
}

PiecePipe::PiecePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    readEnd_.Reset(ends[0]);
    writeEnd_.Reset(ends[1]);
    if (fcntl(ends[1], F_SETPIPE_SZ, int(kTransferPiece)) < int(kTransferPiece)) {
        readEnd_.Reset();
        writeEnd_.Reset();
    }
}

} // namespace tvn
