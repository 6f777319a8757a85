// SPDX-License-Identifier: MIT
#include "socket_io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace tvn::ftp {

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
        errno = EINVAL;
        return std::nullopt;
    }
    return address;
}

int ConnectTo(const std::string& host, int port, int waitSeconds, int receiveWindow,
              const std::string& source) {
    auto address = AddressOf(host, port);
    auto from = source.empty() ? std::nullopt : AddressOf(source, 0);
    if (!address || (!source.empty() && !from))
        return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    SetTimeouts(fd, waitSeconds);
    // The window is agreed on during the handshake, so it is set before connecting.
    if (receiveWindow > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveWindow, sizeof receiveWindow);
    // The port is left to connect, which walks the ports in turn for each destination rather
    // than handing a port just let go to the next connection.
    int on = 1;
    if (from)
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    if ((from && bind(fd, reinterpret_cast<sockaddr*>(&*from), sizeof *from) != 0) ||
        connect(fd, reinterpret_cast<sockaddr*>(&*address), sizeof *address) != 0) {
        const int error = errno; // for the caller's message
        close(fd);
        errno = error;
        return -1;
    }
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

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
    sockaddr_in address{};
    socklen_t length = sizeof address;
    char text[INET_ADDRSTRLEN] = "";
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        !inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
        return {};
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(size_t(sent));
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
        if (lines)
            for (const char* p = buffer;
                 (p = static_cast<const char*>(memchr(p, '\n', size_t(buffer + got - p)))); ++p)
                ++*lines;
    }
}

void CloseSoft(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void CloseHard(int& fd) {
    if (fd < 0)
        return;
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    CloseSoft(fd);
}

} // namespace tvn::ftp
