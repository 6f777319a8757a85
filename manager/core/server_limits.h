// SPDX-License-Identifier: MIT
// The limits the two hosts set on their daemon: what one client may take, and how long an
// unfinished login or a silent session may hold a connection. 0 means no limit.
#pragma once

#include "tvnsrv.h"

#include <cstdint>

namespace tvn {

struct ServerLimits {
    int32_t maxConnections = 0;
    int32_t maxPerAddress = 0;
    int32_t loginTimeoutSeconds = 60;
    int32_t idleTimeoutSeconds = 900;
    int32_t loginDelayMs = 1000;
    int32_t loginFailures = 3;
};

// One limit as the profile key and the tvnserve flag name it.
struct LimitField {
    const char* key;  // in the profile's Settings section
    const char* flag; // of tvnserve, without the leading "--"
    int32_t ServerLimits::*value;
    int32_t max;
    const char* unit; // for the help text: "seconds", "ms" or ""
    int32_t option;   // of TVNSetDaemonOption
    int32_t scale;    // the daemon's value is value * scale
};

inline constexpr LimitField kLimitFields[] = {
    {"MaxConnections", "max-connections", &ServerLimits::maxConnections, 1000000, "",
     TVN_OPTION_MAX_CONNECTIONS, 1},
    {"MaxPerAddress", "max-per-address", &ServerLimits::maxPerAddress, 1000000, "",
     TVN_OPTION_MAX_PER_ADDRESS, 1},
    {"LoginTimeout", "login-timeout", &ServerLimits::loginTimeoutSeconds, 2000000, "seconds",
     TVN_OPTION_LOGIN_TIMEOUT_MS, 1000},
    {"IdleTimeout", "idle-timeout", &ServerLimits::idleTimeoutSeconds, 2000000, "seconds",
     TVN_OPTION_IDLE_TIMEOUT_MS, 1000},
    {"LoginDelay", "login-delay", &ServerLimits::loginDelayMs, 600000, "ms",
     TVN_OPTION_LOGIN_FAILURE_DELAY_MS, 1},
    {"LoginFailures", "login-failures", &ServerLimits::loginFailures, 1000000, "",
     TVN_OPTION_LOGIN_FAILURE_LIMIT, 1},
};

// The hosts' defaults. Connections in all: a fifth of the descriptor limit, so that the process
// never runs out of descriptors (each connection may take a control, a data and a file
// descriptor, and a listening socket for passive mode), and at most 512.
ServerLimits DefaultServerLimits();

// Sets every limit on the daemon; false when one is refused.
bool ApplyServerLimits(FtpDaemonHandle daemon, const ServerLimits& limits);

// The connections default for a descriptor limit (RLIMIT_NOFILE's soft value).
int32_t DefaultMaxConnections(uint64_t descriptorLimit);

} // namespace tvn
