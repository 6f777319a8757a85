// SPDX-License-Identifier: MIT
// The daemon's side of a passive data connection: a port it listens on for the client's
// connection of one transfer.
#pragma once

#include "unique_fd.h"

#include <netinet/in.h>
#include <optional>

namespace tvn {

struct PassivePort {
    UniqueFd listener;
    sockaddr_in address; // where the client connects: the control connection's local address
};

// Listens on local's address, on a free port between first and last (both 1..65535, in either
// order) or, when either is 0, on any free port. Nothing when no port could be had; errno
// says why.
std::optional<PassivePort> ListenForData(const sockaddr_in& local, int first, int last);

} // namespace tvn
