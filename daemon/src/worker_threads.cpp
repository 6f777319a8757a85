// SPDX-License-Identifier: MIT
#include "worker_threads.h"

#include "daemon_limits.h"
#include "sigpipe_guard.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tvn {

namespace {

// One per waiting thread: a job is handed to one thread, not raced for. Shared, so that the
// thread that hands over a job can wake the waiter after letting go of the lock.
struct Waiter {
    std::condition_variable wake;
    std::function<void()> job;
};

struct Idle {
    std::mutex lock;
    std::vector<std::shared_ptr<Waiter>> waiters; // the last one has waited least
};

// Never destroyed: waiting threads are not joined, and may still use it while the process exits.
Idle& IdleThreads() {
    static Idle* idle = new Idle();
    return *idle;
}

void Serve(std::function<void()> job) {
    // sendfile and splice have no MSG_NOSIGNAL: a data connection the client has reset must
    // fail the write with EPIPE here, not raise SIGPIPE, which would end the host's process.
    HoldSigpipeForGood();
    Idle& idle = IdleThreads();
    auto self = std::make_shared<Waiter>();
    for (;;) {
        job();
        // What the job held (its session) goes now, not when the next job comes.
        job = nullptr;
        // Waits asleep: spinning for the next job burnt more CPU than a wake-up costs.
        std::unique_lock hold(idle.lock);
        idle.waiters.push_back(self);
        if (!self->wake.wait_for(hold, kWorkerIdleLimit, [&] { return bool(self->job); })) {
            idle.waiters.erase(std::find(idle.waiters.begin(), idle.waiters.end(), self));
            return;
        }
        job = std::move(self->job);
        self->job = nullptr;
    }
}

} // namespace

bool RunOnWorkerThread(std::function<void()> job) {
    Idle& idle = IdleThreads();
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard hold(idle.lock);
        if (!idle.waiters.empty()) {
            // The most recent waiter: its stack is likelier to be in the cache.
            waiter = std::move(idle.waiters.back());
            idle.waiters.pop_back();
            waiter->job = std::move(job);
        }
    }
    if (waiter) {
        // Woken after the lock is free, it does not wake only to wait for the lock again.
        waiter->wake.notify_one();
        return true;
    }
    try {
        std::thread(Serve, std::move(job)).detach();
        return true;
    } catch (const std::exception&) { // std::system_error, or no memory for the job
        return false;
    }
}

} // namespace tvn
