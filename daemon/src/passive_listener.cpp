// SPDX-License-Identifier: MIT
#include "passive_listener.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <sys/socket.h>
#include <utility>

namespace tvn {

namespace {

// One connection at a time is wanted; a second one that comes meanwhile waits its turn and is
// turned away by the peer test.
constexpr int kPassiveBacklog = 2;

std::optional<PassivePort> ListenOn(SocketAddress address, int port) {
    UniqueFd listener(socket(address.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener)
        return std::nullopt;
    // A port of the range whose last transfer's connection lingers in TIME_WAIT is still free
    // for listening.
    int on = 1;
    setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    address.SetPort(uint16_t(port));
    if (bind(listener.Get(), address.Raw(), address.Length()) != 0 ||
        listen(listener.Get(), kPassiveBacklog) != 0)
        return std::nullopt;
    if (port == 0) {
        auto bound = LocalAddressOf(listener.Get());
        if (!bound)
            return std::nullopt;
        address = *bound;
    }
    return PassivePort{.listener = std::move(listener), .address = address};
}

// The kernel's range for ports it picks itself.
std::pair<int, int> LocalPortRange() {
    int first = 32768, last = 60999;
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "re")) {
        if (std::fscanf(range, "%d %d", &first, &last) != 2 || first < 1 || last > 65535 ||
            first > last)
            first = 32768, last = 60999;
        std::fclose(range);
    }
    return {first, last};
}

// Each search starts where the last one ended, so that the ports of a range take turns
// instead of the first one being tried and refused again and again. With a step of 2 only
// every other port is tried, from first on.
std::optional<PassivePort> ListenInRange(const SocketAddress& local, int first, int last,
                                         unsigned tries, int step = 1) {
    static std::atomic<unsigned> next{unsigned(std::random_device{}())};
    const unsigned count = unsigned((last - first) / step + 1);
    for (unsigned tried = 0; tried < std::min(count, tries); ++tried) {
        int port = first + step * int(next++ % count);
        if (auto listening = ListenOn(local, port))
            return listening;
    }
    return std::nullopt;
}

} // namespace

std::optional<PassivePort> ListenForData(const SocketAddress& local, int first, int last) {
    if (first != 0 && last != 0) {
        if (first > last)
            std::swap(first, last);
        return ListenInRange(local, first, last, unsigned(last - first + 1));
    }
    // Any free port, named here rather than by the kernel: every passive transfer leaves a
    // port in TIME_WAIT, and with thousands of them the kernel's own search took ~17 ms per
    // PASV. A port held only in TIME_WAIT by a listener's connection is free to this one
    // (SO_REUSEADDR); not so one left by an outgoing connection, and the kernel gives those
    // even ports: odd ones are tried, as the kernel's own search for listeners does.
    static const std::pair<int, int> range = LocalPortRange();
    constexpr unsigned kTries = 32;
    if (range.first < range.second)
        if (auto listening = ListenInRange(local, range.first | 1, range.second, kTries, 2))
            return listening;
    return ListenOn(local, 0);
}

} // namespace tvn
