// SPDX-License-Identifier: MIT
// The arguments of PORT (six numbers, h1,h2,h3,h4,p1,p2) and EPRT (|1|h1.h2.h3.h4|port|,
// |2|IPv6|port|).
#pragma once

#include "socket_util.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvn {

struct DataTarget {
    std::string host; // "%d.%d.%d.%d" of the four numbers
    int32_t port;     // p1 << 8 | p2
};

// Tokens are cut at spaces and commas (runs count as one); nullopt when there are fewer than
// six, or one of the first six is not 0..255 in decimal digits.
std::optional<DataTarget> ParsePortArgument(std::string_view argument);

struct ExtendedDataTarget {
    int32_t protocol; // 1 IPv4, 2 IPv6; any other protocol leaves address empty
    std::optional<SocketAddress> address;
};
// The delimiter is the argument's first character (any of 33..126) and ends it too; nullopt
// for anything but three fields, a protocol that is no number, or for protocols 1 and 2 an
// address that is not strict numeric text of that family or a port out of 1..65535. An IPv6
// address may carry a scope ("fe80::1%eth0").
std::optional<ExtendedDataTarget> ParseExtendedPortArgument(std::string_view argument);
// SECURITY: a data connection to a port below 1024 would aim file bytes at a service of the
// client's machine (a loopback client: of this one), and one to the daemon's own port would
// run a file's lines as commands. port is compared as the 16 bits a connection uses.
bool IsForbiddenDataPort(int32_t port, int32_t controlPort);

} // namespace tvn
