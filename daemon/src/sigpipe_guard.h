// SPDX-License-Identifier: MIT
// Holds back, for the life of a scope, the SIGPIPE that a write to a closed socket raises on
// this thread, and discards it: OpenSSL writes with write(2), which cannot be given
// MSG_NOSIGNAL, and the signal would end the host's process.
#pragma once

#include <csignal>

namespace tvn {

class SigpipeGuard {
public:
    SigpipeGuard();
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t before_;
    bool pendingBefore_ = false; // the host's own, left alone
};

} // namespace tvn
