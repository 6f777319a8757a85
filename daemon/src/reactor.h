// SPDX-License-Identifier: MIT
// One event loop per host thread: epoll for the sockets, an eventfd for work posted by workers,
// a timerfd for the clocks of the sessions. The host polls Fd() and calls ProcessEvents();
// nothing here ever blocks.
#pragma once

#include "unique_fd.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tvn {

class EventHandler {
public:
    virtual ~EventHandler() = default;
    virtual void HandleEvents(uint32_t epollEvents) = 0;
};

class Reactor {
public:
    // The calling thread's reactor, made on first use; none while one cannot be made (no
    // descriptors left), and the next call tries again.
    static std::shared_ptr<Reactor> ForThisThread();
    Reactor(const Reactor&) = delete;
    Reactor& operator=(const Reactor&) = delete;

    int Fd() const { return epollFd_.Get(); }
    // Tokens, not descriptors, identify handlers: a descriptor closed by one handler and
    // reused by an accept within the same pass must not receive the old one's events.
    uint64_t Watch(int fd, std::weak_ptr<EventHandler> handler);
    void Unwatch(int fd, uint64_t token);
    // Also reports the descriptor when it can take more output, while on is true.
    void WatchWritable(int fd, uint64_t token, bool on);
    // Runs task on the reactor's thread during a later ProcessEvents. Safe from any thread.
    // Posted by a handler during ProcessEvents, it runs before that call returns.
    void Post(std::function<void()> task);
    // Runs task once during the first ProcessEvents at or after when; on this thread only.
    // Returns an id for Cancel, never 0.
    using Clock = std::chrono::steady_clock;
    uint64_t RunAt(Clock::time_point when, std::function<void()> task);
    void Cancel(uint64_t timer);
    int ProcessEvents();

private:
    Reactor();
    int RunPosted();
    // What handlers of this pass posted; what they post meanwhile waits for the next pass.
    int RunOwnPosted();
    // Queues tasks for a later ProcessEvents and wakes the host for it; empties tasks.
    void PostAll(std::vector<std::function<void()>>& tasks);
    int RunDueTimers();
    // Sets the timerfd to the earliest timer, or disarms it.
    void ArmTimerFd();

    bool Started() const;

    UniqueFd epollFd_;
    UniqueFd wakeFd_;
    UniqueFd timerFd_;
    uint64_t nextToken_ = 1;
    uint64_t nextTimer_ = 1;
    // Ordered by due time, then by id so that timers due at once run in the order set.
    std::map<std::pair<Clock::time_point, uint64_t>, std::function<void()>> timers_;
    std::unordered_map<uint64_t, Clock::time_point> timerDue_;
    std::unordered_map<uint64_t, std::weak_ptr<EventHandler>> handlers_;
    std::mutex postedLock_;
    std::vector<std::function<void()>> posted_;
    const std::thread::id thread_ = std::this_thread::get_id();
    bool dispatching_ = false; // this thread is in ProcessEvents
    std::vector<std::function<void()>> ownPosted_;
};

} // namespace tvn
