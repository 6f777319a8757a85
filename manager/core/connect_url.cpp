// SPDX-License-Identifier: MIT
#include "connect_url.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace tvn {

namespace {

// Builds ftp URLs and lists the addresses at which a listening daemon can be reached.
// ServedAddresses hands back a specific listening address as it stands, and asks the system for
// its interfaces only when the address stands for every one of them. Loopback is filtered out of
// that list and comes back only as the fallback when nothing else is left. Addresses travel as
// bare text; ConnectUrl adds the brackets that IPv6 needs.
bool IsEveryInterface(std::string_view listening) {
    return listening.empty() || listening == "0.0.0.0" || listening == "::";
}

// Compares text, not parsed addresses; "::1" is the spelling inet_ntop writes.
bool IsLoopback(std::string_view address) {
    return address.starts_with("127.") || address == "::1";
}

// RFC 3986's unreserved characters stay; everything else of a user name is escaped.
std::string PercentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        // Unsigned, so that a byte above 127 gives table indexes from 0 to 15: the byte 0xC3
        // becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
            continue;
        }
        encoded += '%';
        encoded += kHex[byte >> 4];
        encoded += kHex[byte & 15];
    }
    return encoded;
}

struct InterfaceAddress {
    std::string text;
    bool ipv6 = false;
};

// Interfaces that are up, without the link-local IPv6 ones, which a URL cannot name portably.
std::vector<InterfaceAddress> InterfaceAddresses() {
    std::vector<InterfaceAddress> found;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return found;
    for (ifaddrs* each = interfaces; each; each = each->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before its
        // family is read.
        if (!each->ifa_addr || !(each->ifa_flags & IFF_UP))
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (each->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(each->ifa_addr)->sin_addr, text,
                      sizeof text);
            found.push_back({text, false});
        } else if (each->ifa_addr->sa_family == AF_INET6) {
            const in6_addr& address = reinterpret_cast<sockaddr_in6*>(each->ifa_addr)->sin6_addr;
            if (IN6_IS_ADDR_LINKLOCAL(&address))
                continue;
            inet_ntop(AF_INET6, &address, text, sizeof text);
            found.push_back({text, true});
        }
    }
    // The list is freed only now, as the loop reads addresses inside it; found holds copies of the
    // text.
    freeifaddrs(interfaces);
    // Puts IPv4 first and keeps the system's order within each family.
    std::stable_partition(found.begin(), found.end(),
                          [](const InterfaceAddress& address) { return !address.ipv6; });
    return found;
}

} // namespace

std::string ConnectUrl(std::string_view address, int port, std::string_view user) {
    std::string url = "ftp://";
    if (!user.empty())
        url.append(PercentEncoded(user)).append("@");
    // A colon marks an IPv6 address, whose brackets keep its own colons apart from the one before
    // the port.
    const bool ipv6 = address.find(':') != std::string_view::npos;
    url.append(ipv6 ? "[" : "").append(address).append(ipv6 ? "]" : "");
    // 21 is the default port of ftp URLs.
    if (port != 21)
        url.append(":").append(std::to_string(port));
    return url + "/";
}

bool ServesOtherMachines(std::string_view listening) {
    return IsEveryInterface(listening) || !IsLoopback(listening);
}

std::vector<std::string> ServedAddresses(std::string_view listening) {
    // A specific address is returned even when it is loopback, as it is then all the daemon
    // serves.
    if (!IsEveryInterface(listening))
        return {std::string(listening)};
    std::vector<std::string> served;
    for (const InterfaceAddress& address : InterfaceAddresses())
        // IPv6 addresses are served once the daemon listens on "::".
        if (!IsLoopback(address.text) && (!address.ipv6 || listening == "::"))
            served.push_back(address.text);
    // Also reached when the interfaces could not be read, so the result is never empty.
    if (served.empty())
        served.push_back(listening == "::" ? "::1" : "127.0.0.1");
    return served;
}

} // namespace tvn
