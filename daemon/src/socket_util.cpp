// SPDX-License-Identifier: MIT
#include "socket_util.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>

namespace tvn {

namespace {
constexpr size_t kIpv4Bytes = 4;
} // namespace

// Tries IPv4 first, then IPv6, and resolves a scope to an interface index. Text that is neither,
// or a scope that gives no index, yields nothing.
std::optional<SocketAddress> SocketAddress::Parse(std::string_view text, uint16_t port) {
    SocketAddress address;
    // SECURITY: the C library would read the text only up to a NUL, and take what follows it
    // for no part of the address.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Without a '%' the host is the whole text, so differing sizes below mean that a scope was
    // written. "fe80::1%2" gives the 7 characters "fe80::1", and its scope starts at position 8.
    const std::string host(text.substr(0, text.find('%')));
    if (host.size() != text.size() && host.find(':') == std::string::npos)
        return std::nullopt; // only IPv6 has scopes
    if (inet_pton(AF_INET, host.c_str(), &address.v4_.sin_addr) == 1) {
        address.v4_.sin_family = AF_INET;
    } else if (inet_pton(AF_INET6, host.c_str(), &address.v6_.sin6_addr) == 1) {
        address.v6_.sin6_family = AF_INET6;
        if (host.size() != text.size()) {
            const std::string scope(text.substr(host.size() + 1));
            // An interface's name is tried before a number, so an interface whose name is all
            // digits wins over the index of that value.
            unsigned index = if_nametoindex(scope.c_str());
            // At most nine digits are taken, so the value cannot exceed 999999999 and fits an
            // unsigned. Index 0 names no interface: "%0" and a bare "%" are refused below.
            if (index == 0 && !scope.empty() &&
                scope.find_first_not_of("0123456789") == std::string::npos && scope.size() < 10)
                index = unsigned(std::stoul(scope));
            if (index == 0)
                return std::nullopt;
            address.v6_.sin6_scope_id = index;
        }
        // A mapped address is the IPv4 one it maps.
        if (IN6_IS_ADDR_V4MAPPED(&address.v6_.sin6_addr))
            address = *From(address.Raw(), sizeof address.v6_);
    } else {
        return std::nullopt;
    }
    // The family must be set by now, because SetPort chooses the field to write by it.
    address.SetPort(port);
    return address;
}

// Copies a socket call's address once length shows that the whole structure for its family is
// there; another family or a short length gives nothing. raw must not be null, as its family is
// read first.
std::optional<SocketAddress> SocketAddress::From(const sockaddr* raw, socklen_t length) {
    SocketAddress address;
    if (raw->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        std::memcpy(&address.v4_, raw, sizeof address.v4_);
        return address;
    }
    if (raw->sa_family != AF_INET6 || length < socklen_t(sizeof(sockaddr_in6)))
        return std::nullopt;
    std::memcpy(&address.v6_, raw, sizeof address.v6_);
    if (!IN6_IS_ADDR_V4MAPPED(&address.v6_.sin6_addr))
        return address;
    // Only the port and the IPv4 part are carried over; a mapped address loses its scope and flow
    // label.
    SocketAddress plain;
    plain.v4_.sin_family = AF_INET;
    plain.v4_.sin_port = address.v6_.sin6_port;
    std::memcpy(&plain.v4_.sin_addr, address.v6_.sin6_addr.s6_addr + 16 - kIpv4Bytes, kIpv4Bytes);
    return plain;
}

// The constructor has zeroed the address, which already is the wildcard in both families. A family
// other than AF_INET6 is taken as IPv4.
SocketAddress SocketAddress::Any(int family, uint16_t port) {
    SocketAddress address;
    address.any_.sa_family = sa_family_t(family == AF_INET6 ? AF_INET6 : AF_INET);
    address.SetPort(port);
    return address;
}

uint16_t SocketAddress::Port() const {
    return ntohs(IsIpv6() ? v6_.sin6_port : v4_.sin_port);
}

void SocketAddress::SetPort(uint16_t port) {
    (IsIpv6() ? v6_.sin6_port : v4_.sin_port) = htons(port);
}

uint32_t SocketAddress::Ipv4() const {
    return IsIpv6() ? 0 : ntohl(v4_.sin_addr.s_addr);
}

bool SocketAddress::IsLinkLocal() const {
    return IsIpv6() && IN6_IS_ADDR_LINKLOCAL(&v6_.sin6_addr);
}

std::string SocketAddress::HostText() const {
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(Family(), IsIpv6() ? static_cast<const void*>(&v6_.sin6_addr) : &v4_.sin_addr,
                   text, sizeof text))
        return {};
    std::string host = text;
    // The scope is written as its index, a form that Parse accepts again.
    if (IsLinkLocal() && v6_.sin6_scope_id != 0)
        host += "%" + std::to_string(v6_.sin6_scope_id);
    return host;
}

std::string SocketAddress::Text() const {
    return HostPortText(HostText(), Port());
}

// Parse and From have already turned mapped addresses into IPv4, so an IPv4 client of a dual-stack
// socket matches its plain address here.
bool SocketAddress::SameHost(const SocketAddress& other) const {
    if (Family() != other.Family())
        return false;
    return IsIpv6() ? IN6_ARE_ADDR_EQUAL(&v6_.sin6_addr, &other.v6_.sin6_addr)
                    : v4_.sin_addr.s_addr == other.v4_.sin_addr.s_addr;
}

std::string HostPortText(std::string_view host, int port) {
    // A colon in the host marks it as IPv6; the brackets keep its own colons apart from the
    // port's, as in "[::1]:21".
    std::string text = host.find(':') == std::string_view::npos ? std::string(host)
                                                                : "[" + std::string(host) + "]";
    return text + ":" + std::to_string(port);
}

namespace {
// Query is the socket call to ask, getsockname or getpeername. The storage has room for either
// family, and From then checks what arrived, so a socket of another family gives nothing.
template <int (*Query)(int, sockaddr*, socklen_t*)> std::optional<SocketAddress> AddressOf(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (fd < 0 || Query(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::nullopt;
    return SocketAddress::From(reinterpret_cast<sockaddr*>(&address), length);
}
} // namespace

std::optional<SocketAddress> LocalAddressOf(int fd) {
    return AddressOf<getsockname>(fd);
}
std::optional<SocketAddress> PeerAddressOf(int fd) {
    return AddressOf<getpeername>(fd);
}

// Several errno values share one result, so the mapping cannot be reversed.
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
    // EAGAIN is the same number on Linux, so it lands here without a case of its own.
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
    // Writing to a connection already shut gives EPIPE, which is reported like a reset.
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
        // An errno without a case keeps its number above 10000: ENOENT, 2, becomes 10002.
        return 10000 + error;
    }
}

} // namespace tvn
