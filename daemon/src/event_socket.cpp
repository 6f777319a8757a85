// SPDX-License-Identifier: MIT
#include "event_socket.h"

#include <algorithm>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>

namespace tvn {

// Drives one non-blocking socket from the reactor of the thread that attached it: Attach registers
// the descriptor, HandleEvents turns readiness into OnAccept, OnReceive and OnClose, and Close
// ends both. Reads note an ended or broken stream in peerClosed_ and closeError_, which
// HandleEvents reports after OnReceive returns. Plain sends go out on the calling thread under
// writeLock_, while TLS data from other threads gathers in postedOutput_ for the attaching thread
// to write. The object must be owned by a shared_ptr before Attach, since the reactor is given a
// weak reference to it.
EventSocket::~EventSocket() {
    EventSocket::Close();
}

bool EventSocket::Attach(int fd, bool listening) {
    // Ownership passes before anything can fail, so after a false return the descriptor is still
    // closed by Close or the destructor.
    fd_.Reset(fd);
    hostThread_ = std::this_thread::get_id();
    listening_ = listening;
    reactor_ = Reactor::ForThisThread();
    if (!reactor_)
        return false;
    token_ = reactor_->Watch(fd, weak_from_this());
    return token_ != 0;
}

void EventSocket::Close() {
    // A plain send holds this lock for its whole loop, so the descriptor cannot close, and its
    // number be reused, between two of its writes.
    std::lock_guard lock(writeLock_);
    if (!fd_)
        return;
    if (reactor_ && token_ != 0)
        reactor_->Unwatch(fd_.Get(), token_);
    if (tls_ && std::this_thread::get_id() == hostThread_)
        tls_->Shutdown();
    fd_.Reset();
}

void EventSocket::HoldEvents(bool held) {
    // A token of 0 means the socket is not watched. Holding with token 0, or restarting with any
    // other token, would change nothing and returns here.
    if (!fd_ || held == (token_ == 0))
        return;
    if (held) {
        reactor_->Unwatch(fd_.Get(), token_);
        token_ = 0;
    } else {
        token_ = reactor_->Watch(fd_.Get(), weak_from_this());
        if (tls_)
            WatchTlsOutput();
    }
}

ssize_t EventSocket::ReceiveNoWait(char* buffer, size_t length) {
    if (!fd_ || peerClosed_)
        return 0;
    if (tls_) {
        ssize_t got = tls_->Receive(buffer, length);
        if (got < 0) {
            peerClosed_ = true;
            closeError_ = tls_->Failed() ? EPROTO : 0;
        }
        return std::max<ssize_t>(got, 0);
    }
    ssize_t got = recv(fd_.Get(), buffer, length, MSG_DONTWAIT);
    if (got > 0)
        return got;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    peerClosed_ = true;
    closeError_ = got == 0 ? 0 : errno;
    return 0;
}

bool EventSocket::SendNoWait(std::string_view data) {
    std::unique_lock lock(writeLock_);
    // SendOverTls takes writeLock_ itself and the mutex is not recursive, so the lock must be let
    // go before the call.
    if (usesTls_) {
        lock.unlock();
        return SendOverTls(data);
    }
    while (!data.empty()) {
        if (!fd_)
            return false;
        ssize_t written = send(fd_.Get(), data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // Intended: a client that does not read its replies loses the rest of the line, not
        // the connection, and never makes the host's thread wait for it.
        if (written <= 0)
            return false;
        data.remove_prefix(size_t(written));
    }
    return true;
}

void EventSocket::StartTls(std::unique_ptr<TlsStream> stream) {
    std::lock_guard lock(writeLock_);
    tls_ = std::make_unique<TlsChannel>(std::move(stream));
    usesTls_ = true;
}

bool EventSocket::SendOverTls(std::string_view data) {
    if (std::this_thread::get_id() != hostThread_) {
        // An SSL object must not be written on one thread while another reads it: the host's
        // thread sends this, before anything it sends itself later, so that the order holds.
        std::unique_lock lock(writeLock_);
        // Only the append that finds the buffer empty posts a task, as that task takes everything
        // gathered by then: three appends before it runs cost one task.
        bool first = postedOutput_.empty();
        postedOutput_.append(data);
        lock.unlock();
        if (first)
            reactor_->Post([weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->SendPostedOverTls();
            });
        return true;
    }
    SendPostedOverTls();
    return WriteTls(data);
}

void EventSocket::SendPostedOverTls() {
    std::string posted;
    {
        std::lock_guard lock(writeLock_);
        posted.swap(postedOutput_);
    }
    if (!posted.empty())
        WriteTls(posted);
}

bool EventSocket::WriteTls(std::string_view data) {
    if (!fd_ || peerClosed_)
        return false;
    bool sent = tls_->Send(data);
    if (!sent)
        FailTls();
    WatchTlsOutput();
    return sent;
}

void EventSocket::FailTls() {
    peerClosed_ = true;
    closeError_ = EPROTO;
    // The close is posted so that OnClose does not run inside the caller's own send. If the socket
    // has been closed by the time the task runs, the test of fd_ drops the report.
    reactor_->Post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && self->fd_ && self->peerClosed_)
            self->OnClose(self->closeError_);
    });
}

void EventSocket::WatchTlsOutput() {
    // Held events come back with what TLS then needs.
    if (fd_ && token_ != 0)
        reactor_->WatchWritable(fd_.Get(), token_, tls_->WantsWritable());
}

void EventSocket::HandleEvents(uint32_t epollEvents) {
    (void)epollEvents;
    if (listening_) {
        OnAccept(0);
        return;
    }
    // Keeps the object alive to the end of this call, even if a callback gives up the last other
    // reference.
    auto self = shared_from_this();
    if (tls_ && !tls_->Flush())
        FailTls();
    OnReceive(0);
    if (tls_)
        WatchTlsOutput();
    // OnReceive may have closed the socket itself, and then there is nothing left to report.
    if (peerClosed_ && fd_)
        OnClose(closeError_);
}

} // namespace tvn
