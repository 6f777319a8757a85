#include "event_socket.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>

namespace tvn {

EventSocket::~EventSocket() {
    EventSocket::Close();
}

bool EventSocket::Attach(int fd, bool listening) {
    fd_.Reset(fd);
    listening_ = listening;
    reactor_ = Reactor::ForThisThread();
    if (!reactor_)
        return false;
    token_ = reactor_->Watch(fd, weak_from_this());
    return token_ != 0;
}

void EventSocket::Close() {
    std::lock_guard lock(writeLock_);
    if (!fd_)
        return;
    if (reactor_)
        reactor_->Unwatch(fd_.Get(), token_);
    fd_.Reset();
}

ssize_t EventSocket::ReceiveNoWait(char* buffer, size_t length) {
    if (!fd_ || peerClosed_)
        return 0;
    ssize_t got = recv(fd_.Get(), buffer, length, MSG_DONTWAIT);
    if (got > 0)
        return got;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    peerClosed_ = true;
    closeError_ = got == 0 ? 0 : errno;
    return 0;
}

bool EventSocket::SendNoWait(std::string_view data, const std::atomic<int32_t>& keepGoing) {
    std::lock_guard lock(writeLock_);
    while (!data.empty()) {
        if (!fd_ || keepGoing == 0)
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

void EventSocket::HandleEvents(uint32_t epollEvents) {
    (void)epollEvents;
    if (listening_) {
        OnAccept(0);
        return;
    }
    OnReceive(0);
    if (peerClosed_ && fd_)
        OnClose(closeError_);
}

} // namespace tvn
