// SPDX-License-Identifier: MIT
// Login and idle time: one timer per session at the most, set for the nearer deadline and
// checked again when it fires, so that a busy session costs no timer work per command.
#include "user_session.h"

namespace tvn {

void UserSession::RestartLoginClock() {
    loginClock_ = Clock::now();
    WatchClock();
}

std::optional<Reactor::Clock::time_point> UserSession::ClockDeadline() const {
    int32_t limit = loggedIn ? options_->idleTimeoutMs : options_->loginTimeoutMs;
    if (limit <= 0)
        return std::nullopt;
    return (loggedIn ? lastActivity_ : loginClock_) + std::chrono::milliseconds(limit);
}

void UserSession::WatchClock() {
    auto due = ClockDeadline();
    if (!due || !IsOpen())
        return;
    // A timer set for earlier finds the later deadline when it fires.
    if (clockTimer_ != 0 && clockDue_ <= *due)
        return;
    EventReactor()->Cancel(clockTimer_);
    clockDue_ = *due;
    clockTimer_ = EventReactor()->RunAt(*due, WhileAlive(&UserSession::OnClockDue));
}

void UserSession::OnClockDue() {
    clockTimer_ = 0;
    if (!IsOpen() || destroyed_ || connected == 0)
        return;
    auto due = ClockDeadline();
    if (!due)
        return;
    if (Clock::now() < *due)
        return WatchClock();
    if (loggedIn && TransferBusy()) {
        // A running transfer is never idle.
        lastActivity_ = Clock::now();
        return WatchClock();
    }
    Hangup(loggedIn ? reply::kIdleTimeout : reply::kLoginTimeout);
}

} // namespace tvn
