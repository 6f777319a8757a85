// SPDX-License-Identifier: MIT
// What a client is given to reach the site: its URL for every address the daemon serves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tvn {

// "ftp://192.168.1.23:2121/", "ftp://bob@[2001:db8::5]/": the port only when it is not 21,
// the user (percent-encoded) only when one is given.
std::string ConnectUrl(std::string_view address, int port, std::string_view user = {});

// The addresses of this machine's interfaces that are up, other machines can reach, and the
// daemon listening on listening ("0.0.0.0" or empty: every interface) serves: IPv4 first, then
// IPv6 beyond the link. Loopback only when that is all the daemon serves.
std::vector<std::string> ServedAddresses(std::string_view listening);

// Whether the daemon listening there can be reached from other machines.
bool ServesOtherMachines(std::string_view listening);

} // namespace tvn
