// SPDX-License-Identifier: MIT
// Passive mode: the client connects to a port the daemon listens on (PASV, EPSV), and the
// extended form of PORT (EPRT).
#include "equals_ignoring_ascii_case.h"
#include "port_argument.h"
#include "socket_util.h"
#include "user_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tvn {

UserSession::Clock::time_point UserSession::DataConnectionDeadline() const {
    const int32_t timeout = options_->dataConnectionTimeoutMs;
    return timeout > 0 ? Clock::now() + std::chrono::milliseconds(timeout)
                       : Clock::time_point::max();
}

namespace {

// SECURITY: one address holds at most half the ports of a range, so that another address
// always finds one; 0 without a range.
int32_t PortsPerAddress(const DaemonOptions& options) {
    if (options.passivePortFirst == 0 || options.passivePortLast == 0)
        return 0;
    const int32_t ports = std::abs(options.passivePortLast - options.passivePortFirst) + 1;
    return std::max(1, ports / 2);
}

} // namespace

bool UserSession::OpenPassivePort() {
    passive_.reset(); // a session holds one port at most
    EventReactor()->Cancel(passiveTimer_);
    passiveTimer_ = 0;
    PassiveQuota::Hold hold;
    if (localAddress_ && PassiveQuota::Take(addresses_->passivePorts, addressGroup_,
                                            PortsPerAddress(*options_), hold))
        passive_ =
            ListenForData(*localAddress_, options_->passivePortFirst, options_->passivePortLast);
    if (!passive_) {
        Reply(reply::kPassiveUnavailable);
        return false;
    }
    passive_->hold = std::move(hold);
    // SECURITY: a port that nobody takes is let go, so that idle sessions cannot hold a range
    // of passive ports for as long as they stay connected.
    passive_->deadline = DataConnectionDeadline();
    if (passive_->deadline != Clock::time_point::max())
        passiveTimer_ = EventReactor()->RunAt(passive_->deadline,
                                              WhileAlive(&UserSession::ClosePassivePortWhenDue));
    return true;
}

void UserSession::ClosePassivePortWhenDue() {
    passiveTimer_ = 0;
    // The next transfer still waits for its connection there, and fails with 425.
    if (passive_ && Clock::now() >= passive_->deadline) {
        passive_->listener.Reset();
        passive_->hold = {};
    }
}

namespace {
// The network protocol numbers of EPSV and EPRT.
constexpr int32_t kProtocolIpv4 = 1;
constexpr int32_t kProtocolIpv6 = 2;
} // namespace

int32_t UserSession::ControlProtocol() const {
    return localAddress_ && localAddress_->IsIpv6() ? kProtocolIpv6 : kProtocolIpv4;
}

void UserSession::ReplyProtocolUnsupported() {
    Reply(ControlProtocol() == kProtocolIpv6 ? reply::kNetworkProtocolUnsupportedIpv6
                                             : reply::kNetworkProtocolUnsupported);
}

void UserSession::HandlePassive() {
    // PASV's six numbers hold an IPv4 address only.
    if (ControlProtocol() == kProtocolIpv6) {
        passive_.reset();
        Reply(reply::kUseExtendedPassive);
        return;
    }
    if (!OpenPassivePort())
        return;
    Reply(reply::PassiveMode(passive_->address.Ipv4(), passive_->address.Port()));
}

void UserSession::HandleExtendedPassive(std::string_view argument) {
    // The client promises to use EPSV only; nothing else follows from it here.
    if (EqualsIgnoringAsciiCase(argument, "all")) {
        Reply(reply::kExtendedPassiveAll);
        return;
    }
    // The port listens on the control connection's address, so only its family can be had.
    if (!argument.empty() && argument != std::to_string(ControlProtocol())) {
        ReplyProtocolUnsupported();
        return;
    }
    if (!OpenPassivePort())
        return;
    Reply(reply::ExtendedPassiveMode(passive_->address.Port()));
}

void UserSession::HandleExtendedPort(std::string_view argument) {
    auto target = ParseExtendedPortArgument(argument);
    if (target && target->protocol != ControlProtocol()) {
        ReplyProtocolUnsupported();
        return;
    }
    // SECURITY: as with PORT, data connections go only to the client's own address, and not
    // to service ports or this daemon's. The scope a client writes is not trusted either: the
    // connection goes out where the control connection came from.
    if (!target || !peer_ || !target->address->SameHost(*peer_) ||
        IsForbiddenDataPort(target->address->Port(), controlPort_)) {
        Reply(reply::kIllegalExtendedPort);
        return;
    }
    UseDataTarget({peerAddress_, target->address->Port()});
}

} // namespace tvn
