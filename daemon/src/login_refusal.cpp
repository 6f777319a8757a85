// SPDX-License-Identifier: MIT
// Refused logins: the 530 goes out after the failure delay on a timer of the reactor, so that
// no other session waits, and the connection's input is not read meanwhile, so that pipelined
// guesses wait their turn.
#include "user_session.h"

namespace tvn {

namespace {

FailedLogins::Rules AddressRules(const DaemonOptions& options) {
    using std::chrono::milliseconds;
    return {options.addressFailureLimit, milliseconds(options.addressFailureWindowMs),
            milliseconds(options.addressBackoffMs), milliseconds(options.addressBackoffMaxMs)};
}

} // namespace

bool UserSession::AddressTurnedAway() const {
    return addresses_->failedLogins.IsBlocked(addressGroup_, Clock::now());
}

void UserSession::RefuseLogin() {
    ResetLogin();
    ++refusedLogins_;
    addresses_->failedLogins.Record(addressGroup_, Clock::now(), AddressRules(*options_));
    int32_t delay = options_->loginFailureDelayMs;
    if (delay <= 0)
        return AnswerRefusal();
    inputHeld_ = true;
    HoldEvents(true);
    refusalTimer_ = EventReactor()->RunAt(Clock::now() + std::chrono::milliseconds(delay),
                                          WhileAlive(&UserSession::AnswerRefusal));
}

void UserSession::AnswerRefusal() {
    refusalTimer_ = 0;
    if (!IsOpen() || destroyed_ || connected == 0)
        return;
    auto self = shared_from_this();
    int32_t limit = options_->loginFailureLimit;
    if (limit > 0 && refusedLogins_ >= limit)
        return Hangup(reply::kLoginRefused);
    Reply(reply::kLoginRefused);
    if (!inputHeld_)
        return;
    inputHeld_ = false;
    RunWaitingLines();
}

} // namespace tvn
