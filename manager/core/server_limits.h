// SPDX-License-Identifier: MIT
// The limits the two hosts set on their daemon: what one client may take, and how long an
// unfinished login or a silent session may hold a connection. 0 means no limit.
#pragma once

#include "tvnsrv.h"

#include <cstdint>
#include <string>

namespace tvn {

struct ServerLimits {
    int32_t maxConnections = 0;
    int32_t maxPerAddress = 16;
    int32_t loginTimeoutSeconds = 60;
    int32_t idleTimeoutSeconds = 900;
    int32_t loginDelayMs = 1000;
    int32_t loginFailures = 3;
    // How long a transfer or a passive port waits for its data connection (vsftpd's
    // accept_timeout).
    int32_t dataConnectionTimeoutSeconds = 60;
    // Refused logins from one address, over all its connections, within the window turn it
    // away for the back-off, which doubles on each repeat up to its longest (vsftpd has no
    // such bound; fail2ban's usual ban is ten minutes).
    int32_t addressLoginFailures = 10;
    int32_t addressFailureWindowSeconds = 600;
    int32_t loginBackoffSeconds = 60;
    int32_t loginBackoffMaxSeconds = 3600;
};

// One limit, described once: the profile key, the tvnserve flag and its help, and the daemon
// option it sets. Profile reading, the flags, --help and the manual are made from these rows.
struct LimitField {
    const char* key;  // in the profile's Settings section
    const char* flag; // of tvnserve, without the leading "--"
    int32_t ServerLimits::*value;
    int32_t max;
    const char* unit;        // "seconds", "ms" or "" (a count)
    const char* help;        // one line for --help and the manual
    const char* defaultText; // nullptr: the default is DefaultServerLimits()'s number
    int32_t option;          // of TVNSetDaemonOption
    int32_t scale;           // the daemon's value is value * scale
};

inline constexpr LimitField kLimitFields[] = {
    {"MaxConnections", "max-connections", &ServerLimits::maxConnections, 1000000, "",
     "connections at once; 0 for no limit",
     "what the open-file limit holds at 7 per session, 32 kept for the host, at most 512",
     TVN_OPTION_MAX_CONNECTIONS, 1},
    {"MaxPerAddress", "max-per-address", &ServerLimits::maxPerAddress, 1000000, "",
     "connections at once from one client address; 0 for no limit", nullptr,
     TVN_OPTION_MAX_PER_ADDRESS, 1},
    {"LoginTimeout", "login-timeout", &ServerLimits::loginTimeoutSeconds, 2000000, "seconds",
     "closes a connection not logged in this long after connecting, USER or REIN; 0 for none",
     nullptr, TVN_OPTION_LOGIN_TIMEOUT_MS, 1000},
    {"IdleTimeout", "idle-timeout", &ServerLimits::idleTimeoutSeconds, 2000000, "seconds",
     "closes a session without a command or transfer this long; 0 for none", nullptr,
     TVN_OPTION_IDLE_TIMEOUT_MS, 1000},
    {"LoginDelay", "login-delay", &ServerLimits::loginDelayMs, 600000, "ms",
     "a refused login is answered this much later", nullptr, TVN_OPTION_LOGIN_FAILURE_DELAY_MS, 1},
    {"LoginFailures", "login-failures", &ServerLimits::loginFailures, 1000000, "",
     "closes a connection after this many refused logins; 0 for no limit", nullptr,
     TVN_OPTION_LOGIN_FAILURE_LIMIT, 1},
    {"DataConnectionTimeout", "data-timeout", &ServerLimits::dataConnectionTimeoutSeconds, 2000000,
     "seconds",
     "a transfer, or a passive port from its PASV or EPSV reply on, waits this long for its "
     "data connection, then 425; 0 for no limit",
     nullptr, TVN_OPTION_DATA_CONNECTION_TIMEOUT_MS, 1000},
    {"AddressLoginFailures", "address-login-failures", &ServerLimits::addressLoginFailures, 1000000,
     "",
     "turns a client address away for a back-off after this many refused logins over all its "
     "connections; 0 for no limit",
     nullptr, TVN_OPTION_ADDRESS_FAILURE_LIMIT, 1},
    {"AddressFailureWindow", "address-failure-window", &ServerLimits::addressFailureWindowSeconds,
     2000000, "seconds",
     "counts an address's refused logins over this long; 0 for until its next back-off", nullptr,
     TVN_OPTION_ADDRESS_FAILURE_WINDOW_MS, 1000},
    {"LoginBackoff", "login-backoff", &ServerLimits::loginBackoffSeconds, 2000000, "seconds",
     "an address's first back-off, in which its connections get 421 at once; 0 for none", nullptr,
     TVN_OPTION_ADDRESS_BACKOFF_MS, 1000},
    {"LoginBackoffMax", "login-backoff-max", &ServerLimits::loginBackoffMaxSeconds, 2000000,
     "seconds", "each repeat doubles the back-off up to this; 0 for no doubling", nullptr,
     TVN_OPTION_ADDRESS_BACKOFF_MAX_MS, 1000},
};

// The name of a limit's value in --help: N, SECONDS or MS.
const char* ValueNameOf(const LimitField& field);
// What --help and the manual show as the limit's default.
std::string DefaultTextOf(const LimitField& field);

// The descriptors one session may hold at most: its control and data connections, a passive
// listener, the file, a pipe pair for moving pieces and the transfer's stop signal.
inline constexpr uint64_t kDescriptorsPerSession = 7;
// What the host keeps for itself: standard streams, event and signal descriptors, the listener,
// certificates, logs.
inline constexpr uint64_t kHostDescriptors = 32;

// The hosts' defaults. Connections in all: as many sessions as the descriptor limit holds once
// the host has its own, so that admitted sessions can never exhaust the process, and at most
// 512.
ServerLimits DefaultServerLimits();

// Sets every limit on the daemon; false when one is refused.
bool ApplyServerLimits(FtpDaemonHandle daemon, const ServerLimits& limits);

// The connections default for a descriptor limit (RLIMIT_NOFILE's soft value).
int32_t DefaultMaxConnections(uint64_t descriptorLimit);

// Raises the soft open-file limit to the hard one, before the defaults are read from it. What
// changed, for the operator ("the open-file limit is raised from 1024 to 524288"), or empty.
std::string RaiseDescriptorLimit();

} // namespace tvn
