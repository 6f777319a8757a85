// SPDX-License-Identifier: MIT
#include "address_group.h"

#include <arpa/inet.h>
#include <bit>
#include <ifaddrs.h>

namespace tvn {

namespace {

// Must stay a multiple of 8, because AddressGroupOf clears whole bytes from 64 / 8 = 8 up to 15.
constexpr int kSubnetLength = 64;

// Counting set bits gives the length only for a contiguous mask: eight bytes of 0xff make 64.
int PrefixLengthOf(const in6_addr& mask) {
    int length = 0;
    for (uint8_t byte : mask.s6_addr)
        length += std::popcount(byte);
    return length;
}

// Compares bit by bit from the most significant, so bit 10 is 0x20 of byte 1; a length of 0
// matches every address.
bool WithinPrefix(const in6_addr& address, const Ipv6Prefix& prefix) {
    for (int bit = 0; bit < prefix.length; ++bit) {
        const uint8_t mask = uint8_t(0x80 >> (bit % 8));
        if ((address.s6_addr[bit / 8] & mask) != (prefix.address.s6_addr[bit / 8] & mask))
            return false;
    }
    return true;
}

} // namespace

std::vector<Ipv6Prefix> OnLinkPrefixes() {
    std::vector<Ipv6Prefix> prefixes;
    ifaddrs* interfaces = nullptr;
    // With the empty list, AddressGroupOf puts every IPv6 peer that is not link-local into its
    // /64.
    if (getifaddrs(&interfaces) != 0)
        return prefixes;
    for (const ifaddrs* each = interfaces; each; each = each->ifa_next) {
        if (!each->ifa_addr || !each->ifa_netmask || each->ifa_addr->sa_family != AF_INET6)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in6*>(each->ifa_addr);
        const auto* mask = reinterpret_cast<const sockaddr_in6*>(each->ifa_netmask);
        // The host bits stay in the stored address; WithinPrefix looks only at the first length
        // bits.
        prefixes.push_back({address->sin6_addr, PrefixLengthOf(mask->sin6_addr)});
    }
    freeifaddrs(interfaces);
    return prefixes;
}

bool GroupNeedsPrefixes(const SocketAddress& peer) {
    return peer.IsIpv6() && !peer.IsLinkLocal();
}

std::string AddressGroupOf(const SocketAddress& peer, std::span<const Ipv6Prefix> onLink) {
    // These peers return before onLink is read, so it may be empty for them.
    if (!GroupNeedsPrefixes(peer))
        return peer.HostText();
    for (const Ipv6Prefix& prefix : onLink)
        if (WithinPrefix(peer.Ipv6(), prefix))
            return peer.HostText();
    in6_addr subnet = peer.Ipv6();
    for (int byte = kSubnetLength / 8; byte < 16; ++byte)
        subnet.s6_addr[byte] = 0;
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &subnet, text, sizeof text);
    return std::string(text) + "/" + std::to_string(kSubnetLength);
}

} // namespace tvn
