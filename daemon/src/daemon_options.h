// SPDX-License-Identifier: MIT
// What a host has switched on or set through TVNSetDaemonOption and TVNSetDaemonTextOption;
// the defaults are the daemon's behaviour without options.
#pragma once

#include "tls_context.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tvn {

struct DaemonOptions {
    int32_t passiveMode = 0;
    int32_t extendedCommands = 0;
    int32_t fileManagement = 0;
    int32_t passivePortFirst = 0;
    int32_t passivePortLast = 0;
    int32_t tls = 0;
    int32_t tlsRequired = 0;
    int32_t tlsSessionReuseRequired = 0;
    // Limits; 0 is none.
    int32_t maxConnections = 0;
    int32_t maxPerAddress = 0;
    int32_t loginTimeoutMs = 0;
    int32_t idleTimeoutMs = 0;
    // A refused login is answered after this long, with the connection's input held meanwhile.
    int32_t loginFailureDelayMs = 0;
    // Refusals on one connection after which it is closed.
    int32_t loginFailureLimit = 0;
    // How long a transfer, or a passive port from its reply on, waits for the data connection.
    int32_t dataConnectionTimeoutMs = 300000;
    // Refusals from one address, over all its connections, that turn it away for a back-off.
    int32_t addressFailureLimit = 0;
    int32_t addressFailureWindowMs = 0;
    int32_t addressBackoffMs = 0;
    int32_t addressBackoffMaxMs = 0;

    std::string certificateFile;
    std::string keyFile;
    // Made from the two files once they belong together; what AUTH TLS uses from then on.
    std::shared_ptr<TlsContext> tlsContext;

    // False for an unknown option or a value out of its range, and for TLS on without a
    // certificate and key; nothing changes then.
    bool Set(int32_t option, int32_t value);
    // False for an unknown option or a file that does not hold what the option names.
    bool SetText(int32_t option, const std::string& value);
};

} // namespace tvn
