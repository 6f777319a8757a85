// SPDX-License-Identifier: MIT
// Holds back, for the life of a scope, the SIGPIPE that a write to a closed socket raises on
// this thread, and discards it: OpenSSL writes with write(2), which cannot be given
// MSG_NOSIGNAL, and the signal would end the host's process.
#pragma once

#include <csignal>

namespace tvn {

// For the daemon's own threads, whose signal mask is no host's business: SIGPIPE stays blocked
// on this thread from now on, and its guards cost nothing. A SIGPIPE then waits on the thread,
// never delivered.
void HoldSigpipeForGood();

class SigpipeGuard {
public:
    SigpipeGuard();
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    bool active_; // false on a thread that holds SIGPIPE for good
    sigset_t before_;
    bool pendingBefore_ = false; // the host's own, left alone
};

} // namespace tvn
