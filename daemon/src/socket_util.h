// SPDX-License-Identifier: MIT
// Small helpers over the BSD socket calls: address texts and WinSock error numbers.
#pragma once

#include <netinet/in.h>
#include <optional>
#include <string>

namespace tvn {

// Dotted IPv4 text of an address, "" for anything else.
std::string DottedAddress(const sockaddr_in& address);
// Parses strict dotted-quad text; nullopt for anything else (host names included).
std::optional<in_addr> ParseDottedAddress(const char* text);
std::optional<sockaddr_in> LocalAddressOf(int fd);
std::optional<sockaddr_in> PeerAddressOf(int fd);
// The number a Windows client would have seen for this errno (ECONNREFUSED is 10061).
int WinSockErrorFromErrno(int error);

} // namespace tvn
