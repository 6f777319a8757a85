// SPDX-License-Identifier: MIT
// One event loop per host thread: epoll for the sockets, an eventfd for work posted by workers,
// a timerfd for the clocks of the sessions. The host polls Fd() and calls ProcessEvents();
// nothing here ever blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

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
    virtual ~Reactor() = default;

    virtual int Fd() const = 0;
    // Tokens, not descriptors, identify handlers: a descriptor closed by one handler and
    // reused by an accept within the same pass must not receive the old one's events.
    virtual uint64_t Watch(int fd, std::weak_ptr<EventHandler> handler) = 0;
    virtual void Unwatch(int fd, uint64_t token) = 0;
    // Also reports the descriptor when it can take more output, while on is true.
    virtual void WatchWritable(int fd, uint64_t token, bool on) = 0;
    // Reports the descriptor only when it can take more output: what arrives on it is not the
    // handler's business, and must not wake it again and again.
    virtual uint64_t WatchOutput(int fd, std::weak_ptr<EventHandler> handler) = 0;
    // Runs task on the reactor's thread during a later ProcessEvents. Safe from any thread.
    // Posted by a handler during ProcessEvents, it runs before that call returns.
    virtual void Post(std::function<void()> task) = 0;
    // Runs task once during the first ProcessEvents at or after when; on this thread only.
    // Returns an id for Cancel, never 0.
    using Clock = std::chrono::steady_clock;
    virtual uint64_t RunAt(Clock::time_point when, std::function<void()> task) = 0;
    virtual void Cancel(uint64_t timer) = 0;
    // Handles what is waiting without blocking; how many events and tasks that was.
    virtual int ProcessEvents() = 0;
};

} // namespace tvn
