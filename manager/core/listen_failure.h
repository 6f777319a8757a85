// Why the daemon could not listen: TVNCreateDaemon answers only null, so the reason is found
// by trying the same bind once more and reading what the system says.
#pragma once

#include <cstdint>
#include <string>

namespace tvn {

// "Could not listen on ADDRESS port PORT." followed, when the cause can be told, by a line
// saying why (a port below 1024, a port in use, an address not of this machine, ...).
// An empty address means all of this machine's addresses.
std::string ExplainListenFailure(const std::string& address, int32_t port);

} // namespace tvn
