// SPDX-License-Identifier: MIT
#include "port_privilege.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace tvn {

namespace {

// Decides whether a port may be bound by comparing it with the kernel's threshold and testing one
// bit of the effective capability mask. Both are read from /proc on each call; text that cannot be
// parsed counts as 1024 and as no capability.
constexpr int kBindServiceCapability = 10; // CAP_NET_BIND_SERVICE
constexpr int kClassicUnprivilegedStart = 1024;

std::string ReadText(const char* path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

bool MayListenOn(int port, int unprivilegedStart, bool mayBindServicePorts) {
    // Port 0 lets the system pick a free port, so the threshold does not apply.
    return port == 0 || port >= unprivilegedStart || mayBindServicePorts;
}

bool GrantsBindService(std::string_view procStatus) {
    constexpr std::string_view key = "\nCapEff:";
    const size_t at = procStatus.find(key);
    if (at == std::string_view::npos)
        return false;
    try {
        // stoull skips the blank after the colon and stops at the line's end.
        const uint64_t effective =
            std::stoull(std::string(procStatus.substr(at + key.size())), nullptr, 16);
        return (effective >> kBindServiceCapability) & 1;
    } catch (...) {
        return false; // not a hexadecimal set
    }
}

bool MayListenOn(int port) {
    int start = kClassicUnprivilegedStart;
    try {
        // A missing file reads as "", on which stoi throws, leaving start at 1024.
        start = std::stoi(ReadText("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    } catch (...) {
    }
    return MayListenOn(port, start, GrantsBindService(ReadText("/proc/self/status")));
}

int ProposedPort() {
    return MayListenOn(21) ? 21 : 2121;
}

} // namespace tvn
