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

void UserSession::HandlePassive() {
    if (!OpenPassivePort())
        return;
    uint32_t host = ntohl(passive_->address.sin_addr.s_addr);
    unsigned port = ntohs(passive_->address.sin_port);
    char text[64];
    std::snprintf(text, sizeof text, "Entering Passive Mode (%u,%u,%u,%u,%u,%u)", host >> 24,
                  host >> 16 & 255, host >> 8 & 255, host & 255, port >> 8, port & 255);
    Reply(reply::kPassiveModeCode, text);
}

void UserSession::HandleExtendedPassive(std::string_view argument) {
    // The client promises to use EPSV only; nothing else follows from it here.
    if (EqualsIgnoringAsciiCase(argument, "all")) {
        Reply(reply::kExtendedPassiveAll);
        return;
    }
    if (!argument.empty() && argument != "1") {
        Reply(reply::kNetworkProtocolUnsupported);
        return;
    }
    if (!OpenPassivePort())
        return;
    Reply(reply::kExtendedPassiveModeCode, "Entering Extended Passive Mode (|||" +
                                               std::to_string(ntohs(passive_->address.sin_port)) +
                                               "|)");
}

void UserSession::HandleExtendedPort(std::string_view argument) {
    auto target = ParseExtendedPortArgument(argument);
    if (target && !target->ipv4) {
        Reply(reply::kNetworkProtocolUnsupported);
        return;
    }
    // SECURITY: as with PORT, data connections go only to the client's own address, and not
    // to service ports or this daemon's.
    if (!target || target->target.host != peerAddress_ ||
        IsForbiddenDataPort(target->target.port, controlPort_)) {
        Reply(reply::kIllegalExtendedPort);
        return;
    }
    UseDataTarget(target->target);
}

} // namespace tvn
