// SPDX-License-Identifier: MIT
// Small helpers over the BSD socket calls: addresses of either family, their texts, and WinSock
// error numbers.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace tvn {

// An IPv4 or IPv6 address with its port, as the socket calls take it. An IPv4 client of a
// dual-stack socket arrives as an IPv4-mapped IPv6 address; it is held as the plain IPv4
// address it is, so that everything else (PORT, PASV, limits, origins) sees an IPv4 client.
class SocketAddress {
public:
    // Numeric text only, never a host name: strict dotted IPv4, or IPv6 with an optional
    // "%scope" (an interface's name or number).
    static std::optional<SocketAddress> Parse(std::string_view text, uint16_t port);
    static std::optional<SocketAddress> From(const sockaddr* address, socklen_t length);
    // The wildcard of a family: 0.0.0.0 or ::.
    static SocketAddress Any(int family, uint16_t port);

    int Family() const { return any_.sa_family; }
    bool IsIpv6() const { return Family() == AF_INET6; }
    uint16_t Port() const;
    void SetPort(uint16_t port);
    // The IPv4 address in host order; 0 for IPv6.
    uint32_t Ipv4() const;
    bool IsLinkLocal() const;
    const in6_addr& Ipv6() const { return v6_.sin6_addr; }

    const sockaddr* Raw() const { return &any_; }
    sockaddr* Raw() { return &any_; }
    socklen_t Length() const { return IsIpv6() ? sizeof v6_ : sizeof v4_; }

    // "192.0.2.1", "2001:db8::1"; a link-local address carries its scope ("fe80::1%2"), which
    // a connection to it needs.
    std::string HostText() const;
    // "192.0.2.1:21", "[2001:db8::1]:21".
    std::string Text() const;
    // The same host, whatever the ports and the scopes.
    bool SameHost(const SocketAddress& other) const;

private:
    SocketAddress() { v6_ = {}; }
    union {
        sockaddr any_;
        sockaddr_in v4_;
        sockaddr_in6 v6_;
    };
};

// host:port, with an IPv6 host in brackets.
std::string HostPortText(std::string_view host, int port);
std::optional<SocketAddress> LocalAddressOf(int fd);
std::optional<SocketAddress> PeerAddressOf(int fd);
// The number a Windows client would have seen for this errno (ECONNREFUSED is 10061).
int WinSockErrorFromErrno(int error);

} // namespace tvn
