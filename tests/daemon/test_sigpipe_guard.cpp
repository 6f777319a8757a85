// SPDX-License-Identifier: MIT
// A write to a pipe nobody reads, inside a guard: it fails with EPIPE and never ends the
// process, on a thread of the host's (whose signal mask the guard gives back as it was) and on
// one of the daemon's that holds SIGPIPE for good (where the guard does nothing).
#include "sigpipe_guard.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

bool SigpipeBlocked() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

TEST(SigpipeGuard, AWriteToAClosedPipeFailsQuietlyOnEitherKindOfThread) {
    for (const bool heldForGood : {false, true}) {
        std::thread([heldForGood] {
            if (heldForGood)
                tvn::HoldSigpipeForGood();
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            close(ends[0]);
            {
                tvn::SigpipeGuard quiet;
                errno = 0;
                EXPECT_EQ(write(ends[1], "x", 1), -1);
                EXPECT_EQ(errno, EPIPE);
            }
            close(ends[1]);
            EXPECT_EQ(SigpipeBlocked(), heldForGood) << heldForGood;
            if (!heldForGood) {
                sigset_t pending;
                ASSERT_EQ(sigpending(&pending), 0);
                EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "left for the host to meet";
            }
        }).join();
    }
}

} // namespace
