// SPDX-License-Identifier: MIT
// The daemon's side of a passive data connection: a port it listens on for the client's
// connection of one transfer.
#pragma once

#include "passive_quota.h"
#include "socket_util.h"
#include "unique_fd.h"

#include <chrono>
#include <optional>

namespace tvn {

struct PassivePort {
    UniqueFd listener;
    SocketAddress address; // where the client connects: the control connection's local address
    // The client connects by then, or the port is closed (its transfer fails with 425).
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    PassiveQuota::Hold hold{}; // of the client's address
};

// Listens on local's address (of either family), on a free port between first and last
// (both 1..65535, in either order) or, when either is 0, on any free port. Nothing when no port
// could be had; errno says why.
std::optional<PassivePort> ListenForData(const SocketAddress& local, int first, int last);

} // namespace tvn
