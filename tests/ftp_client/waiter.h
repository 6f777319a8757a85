// SPDX-License-Identifier: MIT
// How the client waits for its sockets. Without a waiter, its blocking calls wait, bounded by
// the socket's timeouts; a caller that serves on the same thread while it waits (an in-process
// daemon, Qt's event loop) gives a waiter that keeps serving in between.
#pragma once

#include <chrono>
#include <functional>

namespace tvn::ftp {

// True once fd is ready for events (POLLIN, POLLOUT), false when millis passed first.
using Waiter = std::function<bool(int fd, short events, int millis)>;

// Waits in poll() alone.
bool PollWaiter(int fd, short events, int millis);

// The milliseconds left until deadline, at least 0.
int MillisUntil(std::chrono::steady_clock::time_point deadline);

} // namespace tvn::ftp
