// SPDX-License-Identifier: MIT
#include "socket_util.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>

namespace tvn {

std::string DottedAddress(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN];
    if (address.sin_family != AF_INET || !inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
        return {};
    return text;
}

std::optional<in_addr> ParseDottedAddress(const char* text) {
    in_addr address{};
    if (inet_pton(AF_INET, text, &address) != 1)
        return std::nullopt;
    return address;
}

namespace {
template <int (*Query)(int, sockaddr*, socklen_t*)> std::optional<sockaddr_in> AddressOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (fd < 0 || Query(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET)
        return std::nullopt;
    return address;
}
} // namespace

std::optional<sockaddr_in> LocalAddressOf(int fd) {
    return AddressOf<getsockname>(fd);
}
std::optional<sockaddr_in> PeerAddressOf(int fd) {
    return AddressOf<getpeername>(fd);
}

int WinSockErrorFromErrno(int error) {
    switch (error) {
    case EINTR:
        return 10004;
    case EBADF:
        return 10009;
    case EACCES:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EMFILE:
    case ENFILE:
        return 10024;
    case EWOULDBLOCK:
        return 10035;
    case EINPROGRESS:
        return 10036;
    case EALREADY:
        return 10037;
    case ENOTSOCK:
        return 10038;
    case EDESTADDRREQ:
        return 10039;
    case EMSGSIZE:
        return 10040;
    case EPROTOTYPE:
        return 10041;
    case ENOPROTOOPT:
        return 10042;
    case EPROTONOSUPPORT:
        return 10043;
    case EOPNOTSUPP:
        return 10045;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return 10053;
    case ECONNRESET:
    case EPIPE:
        return 10054;
    case ENOBUFS:
    case ENOMEM:
        return 10055;
    case EISCONN:
        return 10056;
    case ENOTCONN:
        return 10057;
    case ESHUTDOWN:
        return 10058;
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return 10061;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
        return 10065;
    default:
        return 10000 + error;
    }
}

} // namespace tvn
