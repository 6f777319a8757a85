// SPDX-License-Identifier: MIT
// The address a host tells the daemon to listen on: numeric text of either family, as the
// operator wrote it, or every interface, which is both families where the machine has IPv6.
#pragma once

#include "tvnsrv.h"

#include <string>
#include <string_view>

namespace tvn {

// Every interface of both families: IPv4 clients arrive on it as well.
inline constexpr char kEveryInterface[] = "::";

// Empty (every interface), strict dotted IPv4, or IPv6 with an optional "%scope" (an
// interface's name or number); a host name is no address.
bool IsListenAddress(std::string_view text);
// "192.0.2.1:21", "[2001:db8::1]:21".
std::string AddressWithPort(std::string_view address, int port);
// TVNCreateDaemon on address:port; for an empty address, on every interface of both families,
// or of IPv4 alone where the machine has no IPv6.
FtpDaemonHandle CreateDaemonOn(const std::string& address, int32_t port,
                               const std::string& rootFolder, DaemonNotifyProc notify);

} // namespace tvn
