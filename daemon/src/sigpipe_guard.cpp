// SPDX-License-Identifier: MIT
#include "sigpipe_guard.h"

#include <pthread.h>

namespace tvn {

namespace {
sigset_t OnlySigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool SigpipePending() {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

// A signal mask belongs to one thread, so this flag is kept per thread as well.
thread_local bool heldForGood = false;
} // namespace

void HoldSigpipeForGood() {
    sigset_t pipe = OnlySigpipe();
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    heldForGood = true;
}

// Saves the thread's mask before a write can raise the signal; the destructor needs that mask to
// put back exactly what was there.
SigpipeGuard::SigpipeGuard() : active_(!heldForGood) {
    if (!active_)
        return;
    sigset_t pipe = OnlySigpipe();
    pthread_sigmask(SIG_BLOCK, &pipe, &before_);
    // Only a signal that was already blocked can be waiting now.
    pendingBefore_ = sigismember(&before_, SIGPIPE) == 1 && SigpipePending();
}

SigpipeGuard::~SigpipeGuard() {
    if (!active_)
        return;
    // The signal must be taken off before the mask is restored, or unblocking would deliver it at
    // once.
    if (!pendingBefore_ && SigpipePending()) {
        sigset_t pipe = OnlySigpipe();
        timespec now{0, 0};
        // With a zero timeout this returns immediately, even if nothing is left to take.
        sigtimedwait(&pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

} // namespace tvn
