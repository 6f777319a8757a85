// SPDX-License-Identifier: MIT
#include "reactor.h"

#include "unique_fd.h"

#include <map>
#include <mutex>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tvn {

namespace {
constexpr uint64_t kWakeToken = 0;
constexpr uint64_t kTimerToken = UINT64_MAX;
constexpr int kEventsPerPass = 128;
// Bounds one ProcessEvents call, so that a flood on one socket cannot keep the host away.
constexpr int kMaxPasses = 16;

// The reactor over epoll, an eventfd for posted work and a timerfd for the timers.
class EpollReactor final : public Reactor {
public:
    EpollReactor();
    bool Started() const;

    int Fd() const override { return epollFd_.Get(); }
    uint64_t Watch(int fd, std::weak_ptr<EventHandler> handler) override;
    void Unwatch(int fd, uint64_t token) override;
    void WatchWritable(int fd, uint64_t token, bool on) override;
    uint64_t WatchOutput(int fd, std::weak_ptr<EventHandler> handler) override;
    void Post(std::function<void()> task) override;
    uint64_t RunAt(Clock::time_point when, std::function<void()> task) override;
    void Cancel(uint64_t timer) override;
    int ProcessEvents() override;

private:
    uint64_t WatchEvents(int fd, uint32_t events, std::weak_ptr<EventHandler> handler);
    int RunPosted();
    // What handlers of this pass posted; what they post meanwhile waits for the next pass.
    int RunOwnPosted();
    // Queues tasks for a later ProcessEvents and wakes the host for it; empties tasks.
    void PostAll(std::vector<std::function<void()>>& tasks);
    int RunDueTimers();
    // Sets the timerfd to the earliest timer, or disarms it.
    void ArmTimerFd();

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

} // namespace

std::shared_ptr<Reactor> Reactor::ForThisThread() {
    thread_local std::shared_ptr<Reactor> reactor;
    // A reactor that could not start is not kept: it would fail this thread for ever after.
    if (!reactor) {
        auto made = std::make_shared<EpollReactor>();
        if (made->Started())
            reactor = std::move(made);
    }
    return reactor;
}

// steady_clock is CLOCK_MONOTONIC, so its time points arm the timerfd as they are.
EpollReactor::EpollReactor()
    : epollFd_(epoll_create1(EPOLL_CLOEXEC)), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      timerFd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeToken;
    if (epollFd_ && wakeFd_ && epoll_ctl(epollFd_.Get(), EPOLL_CTL_ADD, wakeFd_.Get(), &event) != 0)
        wakeFd_.Reset();
    event.data.u64 = kTimerToken;
    if (epollFd_ && timerFd_ &&
        epoll_ctl(epollFd_.Get(), EPOLL_CTL_ADD, timerFd_.Get(), &event) != 0)
        timerFd_.Reset();
}

bool EpollReactor::Started() const {
    return epollFd_ && wakeFd_ && timerFd_;
}

uint64_t EpollReactor::Watch(int fd, std::weak_ptr<EventHandler> handler) {
    return WatchEvents(fd, EPOLLIN | EPOLLRDHUP, std::move(handler));
}

uint64_t EpollReactor::WatchOutput(int fd, std::weak_ptr<EventHandler> handler) {
    return WatchEvents(fd, EPOLLOUT, std::move(handler));
}

uint64_t EpollReactor::WatchEvents(int fd, uint32_t events, std::weak_ptr<EventHandler> handler) {
    uint64_t token = nextToken_++;
    epoll_event event{};
    event.events = events;
    event.data.u64 = token;
    if (epoll_ctl(epollFd_.Get(), EPOLL_CTL_ADD, fd, &event) != 0)
        return 0;
    handlers_.emplace(token, std::move(handler));
    return token;
}

void EpollReactor::WatchWritable(int fd, uint64_t token, bool on) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | (on ? EPOLLOUT : 0u);
    event.data.u64 = token;
    epoll_ctl(epollFd_.Get(), EPOLL_CTL_MOD, fd, &event);
}

void EpollReactor::Unwatch(int fd, uint64_t token) {
    epoll_ctl(epollFd_.Get(), EPOLL_CTL_DEL, fd, nullptr);
    handlers_.erase(token);
}

void EpollReactor::Post(std::function<void()> task) {
    // Run at the end of the pass: the wake-up's write, poll and read would cost more than it.
    if (std::this_thread::get_id() == thread_ && dispatching_) {
        ownPosted_.push_back(std::move(task));
        return;
    }
    std::vector<std::function<void()>> tasks;
    tasks.push_back(std::move(task));
    PostAll(tasks);
}

void EpollReactor::PostAll(std::vector<std::function<void()>>& tasks) {
    if (tasks.empty())
        return;
    bool first;
    {
        std::lock_guard lock(postedLock_);
        first = posted_.empty();
        for (auto& task : tasks)
            posted_.push_back(std::move(task));
    }
    tasks.clear();
    // A task behind another one is run by the wake-up the first one asked for.
    if (!first)
        return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wakeFd_.Get(), &one, sizeof one);
}

int EpollReactor::RunOwnPosted() {
    std::vector<std::function<void()>> tasks;
    tasks.swap(ownPosted_);
    for (auto& task : tasks)
        task();
    return int(tasks.size());
}

int EpollReactor::RunPosted() {
    uint64_t count;
    [[maybe_unused]] ssize_t got = read(wakeFd_.Get(), &count, sizeof count);
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(postedLock_);
        tasks.swap(posted_);
    }
    for (auto& task : tasks)
        task();
    return int(tasks.size());
}

uint64_t EpollReactor::RunAt(Clock::time_point when, std::function<void()> task) {
    uint64_t timer = nextTimer_++;
    bool earliest = timers_.empty() || when < timers_.begin()->first.first;
    timers_.emplace(std::pair(when, timer), std::move(task));
    timerDue_.emplace(timer, when);
    if (earliest)
        ArmTimerFd();
    return timer;
}

void EpollReactor::Cancel(uint64_t timer) {
    // The timerfd stays armed: a wake-up with nothing due costs one empty pass.
    auto due = timerDue_.find(timer);
    if (due == timerDue_.end())
        return;
    timers_.erase(std::pair(due->second, timer));
    timerDue_.erase(due);
}

void EpollReactor::ArmTimerFd() {
    itimerspec due{};
    if (!timers_.empty()) {
        auto since = timers_.begin()->first.first.time_since_epoch();
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        due.it_value.tv_sec = seconds.count();
        due.it_value.tv_nsec = std::chrono::nanoseconds(since - seconds).count();
        // All zero would disarm: a timer due at the clock's very start fires at once instead.
        if (due.it_value.tv_sec == 0 && due.it_value.tv_nsec == 0)
            due.it_value.tv_nsec = 1;
    }
    timerfd_settime(timerFd_.Get(), TFD_TIMER_ABSTIME, &due, nullptr);
}

int EpollReactor::RunDueTimers() {
    uint64_t expirations;
    [[maybe_unused]] ssize_t got = read(timerFd_.Get(), &expirations, sizeof expirations);
    const Clock::time_point now = Clock::now();
    std::vector<std::function<void()>> due;
    while (!timers_.empty() && timers_.begin()->first.first <= now) {
        auto first = timers_.begin();
        timerDue_.erase(first->first.second);
        due.push_back(std::move(first->second));
        timers_.erase(first);
    }
    // Taken out first: a task may set or cancel timers.
    for (auto& task : due)
        task();
    ArmTimerFd();
    return int(due.size());
}

int EpollReactor::ProcessEvents() {
    // Also when a handler throws: what this call did not run is left to the next one, which
    // the wake-up brings.
    struct Dispatching {
        EpollReactor& reactor;
        bool outer = std::exchange(reactor.dispatching_, true);
        ~Dispatching() {
            reactor.dispatching_ = outer;
            if (!outer)
                reactor.PostAll(reactor.ownPosted_);
        }
    } dispatching{*this};
    int handled = 0;
    epoll_event events[kEventsPerPass];
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        handled += RunOwnPosted();
        const int count = epoll_wait(epollFd_.Get(), events, kEventsPerPass, 0);
        for (int i = 0; i < count; ++i) {
            // epoll_event is packed on x86-64: its token is copied out, never bound by reference.
            const uint64_t token = events[i].data.u64;
            if (token == kWakeToken) {
                handled += RunPosted();
                continue;
            }
            if (token == kTimerToken) {
                handled += RunDueTimers();
                continue;
            }
            // Look the handler up for every event: an earlier one may have removed it.
            auto found = handlers_.find(token);
            if (found == handlers_.end())
                continue;
            if (std::shared_ptr<EventHandler> handler = found->second.lock()) {
                handler->HandleEvents(events[i].events);
                ++handled;
            }
        }
        if (count < kEventsPerPass && ownPosted_.empty())
            break;
    }
    return handled;
}

} // namespace tvn
