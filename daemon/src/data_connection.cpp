// SPDX-License-Identifier: MIT
#include "data_connection.h"

#include "daemon_limits.h"
#include "socket_util.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tvn {

namespace {
// Opens one data connection and moves a transfer's bytes over it, in clear or under TLS. Connect
// or Accept fills fd_, then StartTls adds tls_; AcceptResuming fills both at once. Sending and
// receiving try the operation first and turn to WaitFor when it cannot go on. WaitFor either
// blocks, watching the stop signal too, or notes in pending_ what is awaited and returns
// kWouldWait, so that the caller can come back later.
bool WouldBlock(int error) {
    // EINTR belongs here because the answer is the same: wait for readiness, which may be there
    // already, and try again.
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}
} // namespace

DataConnection::DataConnection(int stopSignal, StillWanted stillWanted)
    : stopSignal_(stopSignal), stillWanted_(std::move(stillWanted)) {}

// Gives a blocking WaitFor its stop signal and the test that goes with it. The socket, the TLS
// state and a connect under way stay as they are, so the transfer goes on from where it was.
void DataConnection::AllowWaiting(int stopSignal, StillWanted stillWanted) {
    stopSignal_ = stopSignal;
    stillWanted_ = std::move(stillWanted);
}

void DataConnection::Close() {
    // TLS goes first: its goodbye still needs the open descriptor.
    if (tls_)
        tls_->Shutdown();
    tls_.reset();
    fd_.Reset();
}

DataConnection::Io DataConnection::WaitFor(short events) {
    // The limit starts anew with each wait, so it bounds a standstill of 300 seconds and not the
    // length of the transfer.
    return WaitFor(fd_.Get(), events, std::chrono::steady_clock::now() + kDataStallLimit);
}

DataConnection::Io DataConnection::WaitFor(int fd, short events, Deadline giveUp) {
    if (!MayWait()) {
        // A single look without blocking. Errors and hang-ups count as ready too, and the caller's
        // next operation on the descriptor meets them.
        pollfd now{fd, events, 0};
        if (poll(&now, 1, 0) > 0)
            return Io::kDone;
        pending_ = {fd, events, giveUp};
        return Io::kWouldWait;
    }
    pollfd watched[2] = {{fd, events, 0}, {stopSignal_, POLLIN, 0}};
    for (;;) {
        // Up to the deadline, and never long, for the stop test.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            giveUp - std::min(giveUp, std::chrono::steady_clock::now()));
        // With 2500 ms left the polls last up to 1000, 1000 and 500 ms. Rounding up keeps the last
        // fraction of a millisecond from becoming a busy loop of zero waits, and the min above
        // keeps a passed deadline from giving a negative, endless timeout.
        int ready = poll(watched, 2, int(std::min<int64_t>(left.count(), kWorkerPollMillis)));
        if (ready < 0 && errno != EINTR)
            return Io::kFailed;
        // Looked at before the socket, so that a stop wins even when data could still move.
        if (watched[1].revents & POLLIN) {
            if (!stillWanted_())
                return Io::kStopped;
            // A stop request that does not concern this worker (an abort of a listing).
            uint64_t count;
            // Reading takes the signal down; left readable, it would end each later poll at once.
            [[maybe_unused]] ssize_t got = read(stopSignal_, &count, sizeof count);
        }
        if (watched[0].revents)
            return Io::kDone;
        // Tested after readiness: a descriptor that becomes ready in the last poll still counts.
        if (std::chrono::steady_clock::now() >= giveUp) {
            // Connect makes its WinSock error from errno, and a poll that merely times out sets
            // none.
            errno = ETIMEDOUT;
            return Io::kFailed;
        }
    }
}

DataConnection::Io DataConnection::Connect(const std::string& host, int port, Deadline giveUp,
                                           int& winSockError) {
    // After a kWouldWait the caller calls again with connecting_ still set; that call skips to the
    // wait instead of opening a second socket.
    if (!connecting_) {
        if (port < 1 || port > 65535) {
            winSockError = WinSockErrorFromErrno(EADDRNOTAVAIL);
            return Io::kFailed;
        }
        auto target = SocketAddress::Parse(host, uint16_t(port));
        if (!target) {
            winSockError = WinSockErrorFromErrno(EINVAL);
            return Io::kFailed;
        }
        fd_.Reset(socket(target->Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd_) {
            winSockError = WinSockErrorFromErrno(errno);
            return Io::kFailed;
        }
        if (connect(fd_.Get(), target->Raw(), target->Length()) == 0)
            return Io::kDone;
        if (errno != EINPROGRESS) {
            winSockError = WinSockErrorFromErrno(errno);
            Close();
            return Io::kFailed;
        }
        connecting_ = true;
    }
    Io waited = WaitFor(fd_.Get(), POLLOUT, giveUp);
    if (waited == Io::kWouldWait)
        return waited;
    connecting_ = false;
    if (waited != Io::kDone) {
        // Taken before Close, which may overwrite errno.
        winSockError = WinSockErrorFromErrno(errno);
        Close();
        return waited;
    }
    // POLLOUT only says that the attempt is over; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(fd_.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
        winSockError = WinSockErrorFromErrno(error);
        Close();
        return Io::kFailed;
    }
    return Io::kDone;
}

namespace {

// The next connection waiting on listener that comes from allowedPeer; the others are closed.
// None when nothing waits; failed when the listener itself failed.
UniqueFd AcceptFrom(int listener, const std::string& allowedPeer, bool& failed) {
    failed = false;
    // Runs until nothing waits, so the listener must be non-blocking. A stranger's descriptor
    // closes at the end of its round.
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        UniqueFd fd(accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length,
                            SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            // ECONNABORTED means that one client left before it was accepted; the listener itself
            // still works.
            failed = !WouldBlock(errno) && errno != ECONNABORTED;
            return fd;
        }
        // SECURITY: only the client may take its transfer; anyone else who finds the port
        // would otherwise read the download or write the upload.
        auto from = SocketAddress::From(reinterpret_cast<sockaddr*>(&peer), length);
        if (from && from->HostText() == allowedPeer)
            return fd;
    }
}

} // namespace

DataConnection::Io DataConnection::Accept(int listener, const std::string& allowedPeer,
                                          Deadline giveUp) {
    // One deadline for the whole wait: strangers that keep connecting do not extend it.
    for (;;) {
        // Clients connect before they send the command: the connection is usually waiting.
        bool failed = false;
        UniqueFd fd = AcceptFrom(listener, allowedPeer, failed);
        if (fd) {
            fd_ = std::move(fd);
            return Io::kDone;
        }
        if (failed)
            return Io::kFailed;
        // Readiness may come from a stranger, so the loop accepts and checks again instead of
        // returning here.
        if (Io waited = WaitFor(listener, POLLIN, giveUp); waited != Io::kDone)
            return waited;
    }
}

namespace {

// A data connection whose TLS handshake is under way.
struct Handshake {
    UniqueFd fd;
    std::unique_ptr<TlsStream> tls;
    // In a TLS handshake the client speaks first.
    short events = POLLIN;
};

} // namespace

// Returns the first connection whose handshake completes by resuming the session, with several
// handshakes running side by side so that a slow one does not hold up the rest. It polls by itself
// and not through WaitFor: it blocks, and needs the stop signal and its test to be set.
DataConnection::Io DataConnection::AcceptResuming(int listener, const std::string& allowedPeer,
                                                  Deadline giveUp,
                                                  const std::shared_ptr<TlsContext>& context,
                                                  std::string_view sessionContext) {
    std::vector<Handshake> pending;
    std::vector<pollfd> watched;
    for (;;) {
        // Rebuilt each round because pending changes: 0 is the listener, 1 the stop signal, and
        // pending[i] stands at i + 2.
        watched.assign({{listener, POLLIN, 0}, {stopSignal_, POLLIN, 0}});
        for (const Handshake& each : pending)
            watched.push_back({each.fd.Get(), each.events, 0});
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            giveUp - std::min(giveUp, std::chrono::steady_clock::now()));
        int ready = poll(watched.data(), watched.size(),
                         int(std::min<int64_t>(left.count(), kWorkerPollMillis)));
        if (ready < 0 && errno != EINTR)
            return Io::kFailed;
        if ((watched[1].revents & POLLIN) && !stillWanted_())
            return Io::kStopped;
        if (watched[1].revents & POLLIN) {
            uint64_t count; // a stop request that does not concern this worker
            [[maybe_unused]] ssize_t got = read(stopSignal_, &count, sizeof count);
        }
        // Handshakes that can go on, from the last so that erasing keeps the indexes.
        for (size_t i = pending.size(); i-- > 0;) {
            // After a timeout or an interrupted poll no revents are to be acted on. New
            // connections are accepted only below this loop, so pending still matches watched
            // here.
            if (ready <= 0 || watched[i + 2].revents == 0)
                continue;
            TlsStream::Step step = pending[i].tls->Handshake();
            if (step == TlsStream::Step::kWantRead || step == TlsStream::Step::kWantWrite) {
                pending[i].events = step == TlsStream::Step::kWantRead ? POLLIN : POLLOUT;
                continue;
            }
            // SECURITY: a connection that does not resume this control connection's session
            // is not the client's, whatever its address; it gets nothing, and the client's
            // own connection is still awaited.
            if (step == TlsStream::Step::kDone && pending[i].tls->SessionReused()) {
                // The handshakes left in pending are dropped, and their sockets closed, on return.
                fd_ = std::move(pending[i].fd);
                tls_ = std::move(pending[i].tls);
                return Io::kDone;
            }
            // Reached by a failed handshake as well as by a completed one that resumed nothing.
            pending.erase(pending.begin() + ptrdiff_t(i));
        }
        for (;;) {
            bool failed = false;
            UniqueFd fd = AcceptFrom(listener, allowedPeer, failed);
            if (failed)
                return Io::kFailed;
            if (!fd)
                break;
            auto tls =
                TlsStream::Accept(context, fd.Get(), sessionContext, TlsStream::Tickets::kNone);
            if (!tls)
                continue;
            // The oldest handshake makes room: silent connections cannot fill every place.
            if (pending.size() == kTlsHandshakesAtOnce)
                pending.erase(pending.begin());
            // With four under way, a fifth pushes out the first and four remain. Its handshake
            // takes its first step after the next poll.
            pending.push_back({std::move(fd), std::move(tls)});
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            errno = ETIMEDOUT;
            return Io::kFailed;
        }
    }
}

// Repeats one TLS operation until it completes. The direction to wait for comes from the step and
// not from the caller, since a TLS write may need to read first and a read to write. The attempt
// must therefore be repeatable with the same arguments.
template <typename Attempt> DataConnection::Io DataConnection::UntilTlsDone(Attempt attempt) {
    for (;;) {
        switch (attempt()) {
        case TlsStream::Step::kDone:
            return Io::kDone;
        case TlsStream::Step::kWantRead:
            if (Io waited = WaitFor(POLLIN); waited != Io::kDone)
                return waited;
            break;
        case TlsStream::Step::kWantWrite:
            if (Io waited = WaitFor(POLLOUT); waited != Io::kDone)
                return waited;
            break;
        // A close by the peer also ends here as a failure, unless the attempt turns it into kDone
        // as ReceiveSome does.
        default:
            return Io::kFailed;
        }
    }
}

DataConnection::Io DataConnection::StartTls(const std::shared_ptr<TlsContext>& context,
                                            std::string_view sessionContext) {
    // The client resumes the control connection's session; this one needs no tickets of its own.
    tls_ = TlsStream::Accept(context, fd_.Get(), sessionContext, TlsStream::Tickets::kNone);
    if (!tls_)
        return Io::kFailed;
    Io io = UntilTlsDone([&] { return tls_->Handshake(); });
    if (io != Io::kDone)
        tls_.reset(); // no goodbye on a connection that never spoke TLS
    return io;
}

// Any result but kDone leaves open how much went out, so the call cannot simply be repeated with
// the same data.
DataConnection::Io DataConnection::SendAll(std::string_view data) {
    // Under TLS this loop ends with data empty, so the plain loop below has nothing to send.
    while (tls_ && !data.empty()) {
        size_t written = 0;
        if (Io io = UntilTlsDone([&] { return tls_->Write(data.data(), data.size(), written); });
            io != Io::kDone)
            return io;
        Moved(written);
        data.remove_prefix(written);
    }
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a connection closed by the peer an EPIPE error here instead of a
        // SIGPIPE that would end the process.
        ssize_t written = send(fd_.Get(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            Moved(size_t(written));
            data.remove_prefix(size_t(written));
            continue;
        }
        if (written < 0 && !WouldBlock(errno))
            return Io::kFailed;
        if (Io waited = WaitFor(POLLOUT); waited != Io::kDone)
            return waited;
    }
    return Io::kDone;
}

// Repeats a plain socket operation until it gives a result. A result of 0 is kDone with moved at
// 0, which for reading means the end of the data; the callers judge it.
template <typename Attempt>
DataConnection::Io DataConnection::UntilReady(short events, Attempt attempt, size_t& moved) {
    moved = 0;
    for (;;) {
        ssize_t result = attempt();
        if (result >= 0) {
            moved = size_t(result);
            Moved(moved);
            return Io::kDone;
        }
        if (!WouldBlock(errno))
            return Io::kFailed;
        if (Io waited = WaitFor(events); waited != Io::kDone)
            return waited;
    }
}

// For plain connections: it writes to the socket without looking at tls_. It may send less than
// data holds, and sent tells how much.
DataConnection::Io DataConnection::SendSome(std::string_view data, size_t& sent) {
    return UntilReady(
        POLLOUT,
        [&] { return send(fd_.Get(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT); },
        sent);
}

DataConnection::Io DataConnection::SendFile(int fileFd, size_t count, size_t& sent) {
    if (tls_)
        return SendFileOverTls(fileFd, count, sent);
    // With a null offset the file's own position moves along, so the next call goes on after the
    // last byte sent. At the end of the file sent is 0.
    return UntilReady(
        POLLOUT, [&] { return sendfile(fd_.Get(), fileFd, nullptr, count); }, sent);
}

// For plain connections, with the count bytes already in the pipe. One splice may move only part
// of them: 65536 out of 100000 leaves 34464 for the next round.
DataConnection::Io DataConnection::SendFromPipe(int pipeFd, size_t count) {
    while (count > 0) {
        size_t moved = 0;
        Io io = UntilReady(
            POLLOUT,
            [&] {
                return splice(pipeFd, nullptr, fd_.Get(), nullptr, count,
                              SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            },
            moved);
        if (io != Io::kDone)
            return io;
        // The pipe has ended with bytes still owed; without this test the loop would never finish.
        if (moved == 0)
            return Io::kFailed;
        count -= moved;
    }
    return Io::kDone;
}

DataConnection::Io DataConnection::SendFileOverTls(int fileFd, size_t count, size_t& sent) {
    sent = 0;
    if (tls_->KernelSends()) {
        // The kernel's sendfile takes the offset and leaves the file's own where it was.
        off_t offset = lseek(fileFd, 0, SEEK_CUR);
        Io io = UntilTlsDone([&] { return tls_->SendFile(fileFd, offset, count, sent); });
        if (io == Io::kDone) {
            Moved(sent);
            // Moves the file's position by hand, so that both TLS paths leave it after the piece,
            // as the plain sendfile does.
            lseek(fileFd, off_t(sent), SEEK_CUR);
        }
        return io;
    }
    // Made on first use and kept for the pieces that follow; plain and kernel-sent transfers do
    // without it.
    if (!tlsBuffer_)
        tlsBuffer_ = std::make_unique<char[]>(kTransferPiece);
    ssize_t got;
    do
        got = read(fileFd, tlsBuffer_.get(), std::min(count, kTransferPiece));
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return Io::kFailed;
    // At the end of the file this is 0, SendAll has nothing to do and the caller sees the same end
    // as without TLS. If sending fails, it holds what was read, not what went out.
    sent = size_t(got);
    return SendAll(std::string_view(tlsBuffer_.get(), sent));
}

DataConnection::Io DataConnection::ReceiveSome(char* buffer, size_t capacity, size_t& got) {
    if (tls_) {
        got = 0;
        Io io = UntilTlsDone([&] {
            TlsStream::Step step = tls_->Read(buffer, capacity, got);
            // The peer's close is the normal end of an upload: it becomes kDone with got at 0,
            // just as recv reports it on a plain connection.
            return step == TlsStream::Step::kClosed ? TlsStream::Step::kDone : step;
        });
        Moved(got);
        return io;
    }
    return UntilReady(
        POLLIN, [&] { return recv(fd_.Get(), buffer, capacity, MSG_DONTWAIT); }, got);
}

// For plain connections. The pipe must have room: a full one also gives EAGAIN, while the wait is
// for the socket alone. As with ReceiveSome, got at 0 is the end of the data.
DataConnection::Io DataConnection::ReceiveToPipe(int pipeFd, size_t capacity, size_t& got) {
    return UntilReady(
        POLLIN,
        [&] {
            return splice(fd_.Get(), nullptr, pipeFd, nullptr, capacity,
                          SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        },
        got);
}

} // namespace tvn
