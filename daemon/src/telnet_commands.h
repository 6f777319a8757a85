// SPDX-License-Identifier: MIT
// The control connection is a Telnet stream: classic clients put Telnet's IP and Synch (IAC IP,
// IAC DM) in front of ABOR, and a 0xFF byte of a name travels doubled.
#pragma once

#include <string>

namespace tvn {

// Removes each Telnet command (IAC and the byte after it) from a command line and turns
// IAC IAC back into one 0xFF byte; an IAC that ends the line is dropped.
void RemoveTelnetCommands(std::string& line);

} // namespace tvn
