// SPDX-License-Identifier: MIT
#include "telnet_commands.h"

#include <algorithm>

namespace tvn {

namespace {
// Compacts a command line in place with a read and a write position: FF F4 FF F2 41 leaves 41, and
// 61 FF FF 62 leaves 61 FF 62.
constexpr char kIac = char(0xFF);
} // namespace

void RemoveTelnetCommands(std::string& line) {
    auto from = std::find(line.begin(), line.end(), kIac);
    auto to = from;
    while (from != line.end()) {
        if (*from != kIac) {
            *to++ = *from++;
            continue;
        }
        if (++from == line.end())
            break;
        if (*from == kIac)
            *to++ = kIac;
        ++from;
    }
    line.erase(to, line.end());
}

} // namespace tvn
