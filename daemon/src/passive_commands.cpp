// SPDX-License-Identifier: MIT
// Passive mode: the client connects to a port the daemon listens on (PASV, EPSV), and the
// extended form of PORT (EPRT).
#include "equals_ignoring_ascii_case.h"
#include "port_argument.h"
#include "socket_util.h"
#include "user_session.h"

#include <cstdio>

namespace tvn {

bool UserSession::OpenPassivePort() {
    passive_.reset();
    if (localAddress_)
        passive_ =
            ListenForData(*localAddress_, options_->passivePortFirst, options_->passivePortLast);
    if (!passive_)
        Reply(reply::kPassiveUnavailable);
    return passive_.has_value();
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
