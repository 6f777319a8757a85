#include "socket_io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tvn::ftp {

void SetTimeouts(int fd, int seconds) {
    timeval limit{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

int ConnectTo(const std::string& host, int port, int waitSeconds, int receiveWindow) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        errno = EINVAL;
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    SetTimeouts(fd, waitSeconds);
    // The window is agreed on during the handshake, so it is set before connecting.
    if (receiveWindow > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveWindow, sizeof receiveWindow);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno; // for the caller's message
        close(fd);
        errno = error;
        return -1;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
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
