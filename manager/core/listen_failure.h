// SPDX-License-Identifier: MIT
// Why the daemon could not listen, told from the errno that TVNCreateDaemon left.
#pragma once

#include <cstdint>
#include <string>

namespace tvn {

// "Could not listen on ADDRESS port PORT." followed, when error tells the cause, by a line
// saying why (a port below 1024, a port in use, an address not of this machine, ...).
// An empty address means all of this machine's addresses.
std::string ExplainListenFailure(const std::string& address, int32_t port, int error);

} // namespace tvn
