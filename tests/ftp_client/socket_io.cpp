// SPDX-License-Identifier: MIT
#include "socket_io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace tvn::ftp {

// Opens, names, feeds, drains and closes the TCP sockets beneath the control and data connections.
// Addresses are parsed as numeric text only, so no name lookup can stall a caller. ConnectTo puts
// the timeouts on a socket before connecting, and the blocking calls then rely on them for their
// bound; the SendAll overload with a waiter keeps its own deadline instead. Failures are told by
// the return value, with errno left for the caller, and the closing calls set the caller's
// descriptor to -1.
void SetTimeouts(int fd, int seconds) {
    timeval limit{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

std::optional<sockaddr_in> AddressOf(const std::string& host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        // inet_pton returns 0 for malformed text without setting errno, so it is set here for
        // callers that report it.
        errno = EINVAL;
        return std::nullopt;
    }
    return address;
}

// Both views lie over the same storage, and the family is filled in only once the text has parsed.
// A length of 0 is the sole sign of failure; errno is not set for it.
sockaddr_storage AnyAddressOf(const std::string& host, int port, socklen_t& length) {
    sockaddr_storage address{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    length = 0;
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(uint16_t(port));
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(uint16_t(port));
        length = sizeof *v6;
    }
    return address;
}

int ConnectTo(const std::string& host, int port, int waitSeconds, int receiveWindow,
              const std::string& source) {
    socklen_t length = 0, fromLength = 0;
    sockaddr_storage address = AnyAddressOf(host, port, length);
    sockaddr_storage from = AnyAddressOf(source, 0, fromLength);
    // An empty source means no preference, while one that does not parse is an error; going on
    // would connect from an address the caller did not ask for.
    if (length == 0 || (!source.empty() && fromLength == 0)) {
        errno = EINVAL;
        return -1;
    }
    int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // On Linux the send timeout bounds connect as well, so this has to come before it.
    SetTimeouts(fd, waitSeconds);
    // The window is agreed on during the handshake, so it is set before connecting.
    if (receiveWindow > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveWindow, sizeof receiveWindow);
    // The port is left to connect, which walks the ports in turn for each destination rather
    // than handing a port just let go to the next connection.
    int on = 1;
    if (fromLength > 0)
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    // Without a source bind is skipped, and a failed bind keeps connect from running. Both
    // failures share the cleanup below.
    if ((fromLength > 0 && bind(fd, reinterpret_cast<sockaddr*>(&from), fromLength) != 0) ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        const int error = errno; // for the caller's message
        close(fd);
        errno = error;
        return -1;
    }
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// The static is initialised once, so every call in the process gets the same address. The last
// number stays within 1 to 254, avoiding 0 and 255.
const std::string& OwnLoopbackAddress() {
    static const std::string address = [] {
        std::random_device seed;
        // Not 127.0.x.x, where 127.0.0.1 and Debian's 127.0.1.1 for the host name lie.
        std::uniform_int_distribution<int> network(1, 254), any(0, 255), host(1, 254);
        return "127." + std::to_string(network(seed)) + "." + std::to_string(any(seed)) + "." +
               std::to_string(host(seed));
    }();
    return address;
}

std::string LocalEnd(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char text[INET6_ADDRSTRLEN] = "";
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (!inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text))
            return {};
        // The brackets keep the colons of an IPv6 address apart from the one before the port, as
        // in "[::1]:5000".
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
    }
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    if (!inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text))
        return {};
    return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
}

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a peer that has gone into an EPIPE error; without it SIGPIPE would
        // end the process. send may take only part of the bytes, so the loop goes on with the
        // rest.
        ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(size_t(sent));
    }
    return true;
}

bool SendAll(int fd, std::string_view bytes, const Waiter& wait, int millis) {
    // Fixed once for the whole call, so that a peer draining a little at a time cannot renew the
    // wait with each piece.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (!bytes.empty()) {
        // MSG_DONTWAIT keeps this call from blocking even if the descriptor itself is in blocking
        // mode; a full buffer shows up as EAGAIN and leads to the waiter.
        ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes.remove_prefix(size_t(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        if (!wait(fd, POLLOUT, MillisUntil(deadline))) {
            errno = EAGAIN;
            return false;
        }
    }
    return true;
}

int64_t Drain(int fd, char* buffer, uint64_t* lines) {
    int64_t total = 0;
    // With a copy, the client used a whole core and was what limited a 1 GiB stream.
    const int flags = lines || getenv("TVN_BENCH_COPY") ? 0 : MSG_TRUNC;
    for (;;) {
        ssize_t got = recv(fd, buffer, kReceiveChunk, flags);
        if (got == 0)
            return total;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        total += got;
        // Each match is stepped over before searching the remainder: in "a\nb\n" newlines are
        // found at 1 and 3, then a search of length 0 returns null and ends the loop.
        if (lines)
            for (const char* p = buffer;
                 (p = static_cast<const char*>(memchr(p, '\n', size_t(buffer + got - p)))); ++p)
                ++*lines;
    }
}

// Setting -1 makes a second close harmless; otherwise it could hit a descriptor number that has
// since been reused.
void CloseSoft(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void CloseHard(int& fd) {
    if (fd < 0)
        return;
    // Linger switched on with zero seconds makes close drop unsent data and send a reset instead
    // of the orderly end.
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    CloseSoft(fd);
}

} // namespace tvn::ftp
