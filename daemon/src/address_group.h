// SPDX-License-Identifier: MIT
// Which clients count as one for the limit of connections per address. An IPv6 host commonly
// holds a whole /64 and picks new addresses in it at will, so beyond this machine's own links
// a /64 is one client; a link-local client, or one of a prefix this machine is on itself, is
// its own address.
#pragma once

#include "socket_util.h"

#include <span>
#include <string>
#include <vector>

namespace tvn {

struct Ipv6Prefix {
    in6_addr address;
    int length;
};

// The IPv6 prefixes of this machine's interfaces.
std::vector<Ipv6Prefix> OnLinkPrefixes();
// The group's text: the address, or for a /64 its prefix ("2001:db8:1:2::/64").
std::string AddressGroupOf(const SocketAddress& peer, std::span<const Ipv6Prefix> onLink);
// Whether counting peer's group needs the on-link prefixes at all.
bool GroupNeedsPrefixes(const SocketAddress& peer);

} // namespace tvn
