// SPDX-License-Identifier: MIT
// The worker threads: jobs run at once and side by side, let go of what they hold, and the
// threads end once idle.
#include "worker_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace tvn {
namespace {

// Generous: a bound on a hang, not a speed.
constexpr auto kPatience = std::chrono::seconds(30);

size_t ThreadsOfThisProcess() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Starts jobs that each wait until all of them are running: no job waits for another's thread.
class Gathering {
public:
    bool RunAll(int jobs) {
        for (int i = 0; i < jobs; ++i)
            if (!RunOnWorkerThread([this, jobs] { Join(jobs); }))
                return false;
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, kPatience, [&] { return finished_ == jobs; });
    }
    int started() {
        std::lock_guard hold(lock_);
        return started_;
    }

private:
    void Join(int jobs) {
        std::unique_lock hold(lock_);
        ++started_;
        changed_.notify_all();
        changed_.wait_for(hold, kPatience, [&] { return started_ == jobs; });
        ++finished_;
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
    int started_ = 0;
    int finished_ = 0;
};

TEST(WorkerThreads, JobsRunSideBySideAlsoOnReusedThreads) {
    constexpr int kJobs = 32;
    Gathering first;
    ASSERT_TRUE(first.RunAll(kJobs));
    EXPECT_EQ(first.started(), kJobs);
    Gathering second; // the first round's threads wait for jobs now
    ASSERT_TRUE(second.RunAll(kJobs));
    EXPECT_EQ(second.started(), kJobs);
}

TEST(WorkerThreads, AJobLetsGoOfWhatItHeldOnceItHasRun) {
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    std::mutex lock;
    std::condition_variable ran;
    bool done = false;
    ASSERT_TRUE(RunOnWorkerThread([held = std::move(held), &lock, &ran, &done] {
        std::lock_guard hold(lock);
        done = true;
        ran.notify_all();
    }));
    {
        std::unique_lock hold(lock);
        ASSERT_TRUE(ran.wait_for(hold, kPatience, [&] { return done; }));
    }
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (!watch.expired() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(watch.expired()); // the thread is idle now, and must not keep it
}

TEST(WorkerThreads, IdleThreadsEnd) {
    // A first thread makes ThreadSanitizer start its own, which stays.
    std::thread([] {}).join();
    const size_t baseline = ThreadsOfThisProcess();
    Gathering jobs;
    ASSERT_TRUE(jobs.RunAll(8));
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (ThreadsOfThisProcess() > baseline && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(ThreadsOfThisProcess(), baseline);
}

} // namespace
} // namespace tvn
