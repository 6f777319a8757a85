#include "passive_listener.h"

#include <algorithm>
#include <atomic>
#include <sys/socket.h>

namespace tvn {

namespace {

// One connection at a time is wanted; a second one that comes meanwhile waits its turn and is
// turned away by the peer test.
constexpr int kPassiveBacklog = 2;

std::optional<PassivePort> ListenOn(sockaddr_in address, int port) {
    UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener)
        return std::nullopt;
    // A port of the range whose last transfer's connection lingers in TIME_WAIT is still free
    // for listening.
    int on = 1;
    setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    address.sin_port = htons(uint16_t(port));
    socklen_t length = sizeof address;
    if (bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener.Get(), kPassiveBacklog) != 0 ||
        getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::nullopt;
    return PassivePort{std::move(listener), address};
}

} // namespace

std::optional<PassivePort> ListenForData(const sockaddr_in& local, int first, int last) {
    if (first == 0 || last == 0)
        return ListenOn(local, 0);
    if (first > last)
        std::swap(first, last);
    // Each search starts where the last one ended, so that the ports of a range take turns
    // instead of the first one being tried and refused again and again.
    static std::atomic<unsigned> next{0};
    const unsigned count = unsigned(last - first + 1);
    for (unsigned tried = 0; tried < count; ++tried) {
        int port = first + int(next++ % count);
        if (auto listening = ListenOn(local, port))
            return listening;
    }
    return std::nullopt;
}

} // namespace tvn
