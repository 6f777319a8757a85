// SPDX-License-Identifier: MIT
#include "waiter.h"

#include <cerrno>
#include <poll.h>

namespace tvn::ftp {

// Waits in poll() against a deadline fixed on entry, so a wait interrupted by a signal resumes
// with only the time that is left.
bool PollWaiter(int fd, short events, int millis) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    for (;;) {
        pollfd watched{fd, events, 0};
        const int ready = poll(&watched, 1, MillisUntil(deadline));
        if (ready >= 0 || errno != EINTR)
            return ready > 0;
    }
}

int MillisUntil(std::chrono::steady_clock::time_point deadline) {
    // The cast truncates, so less than a millisecond left counts as 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace tvn::ftp
