// SPDX-License-Identifier: MIT
// Whether this process may listen on a port: the system keeps the ports below
// net.ipv4.ip_unprivileged_port_start for programs with CAP_NET_BIND_SERVICE.
#pragma once

#include <string_view>

namespace tvn {

// The rule itself: ports from unprivilegedStart up are open to every program.
bool MayListenOn(int port, int unprivilegedStart, bool mayBindServicePorts);

// Whether a /proc/PID/status text grants CAP_NET_BIND_SERVICE in its effective set.
bool GrantsBindService(std::string_view procStatus);

// The rule for this process, read from /proc; without /proc, ports below 1024 count as closed.
bool MayListenOn(int port);

// The port a new profile proposes: FTP's own, 21, where this process may listen on it, else 2121.
int ProposedPort();

} // namespace tvn
