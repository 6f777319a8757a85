// SPDX-License-Identifier: MIT
#include "daemon_options.h"

#include "tvnsrv.h"

#include <algorithm>
#include <array>
#include <climits>

namespace tvn {

namespace {

// Checks and stores the options a host sets. Numeric options go through one table that pairs an
// option with its field and inclusive range, so Set needs no branch for each. SetText takes the
// certificate and key files and builds the TLS context once the two load as a pair. Order matters
// between them: Set refuses to switch TLS on until SetText has produced that context.
struct OptionRow {
    int32_t option;
    int32_t DaemonOptions::*field;
    int32_t min;
    int32_t max;
};

// An option without a row here is refused by Set. A range of 0 to INT32_MAX turns away only
// negative values.
constexpr std::array kOptionRows = {
    OptionRow{TVN_OPTION_PASSIVE_MODE, &DaemonOptions::passiveMode, 0, 1},
    OptionRow{TVN_OPTION_EXTENDED_COMMANDS, &DaemonOptions::extendedCommands, 0, 1},
    OptionRow{TVN_OPTION_FILE_MANAGEMENT, &DaemonOptions::fileManagement, 0, 1},
    OptionRow{TVN_OPTION_PASSIVE_PORT_FIRST, &DaemonOptions::passivePortFirst, 0, 65535},
    OptionRow{TVN_OPTION_PASSIVE_PORT_LAST, &DaemonOptions::passivePortLast, 0, 65535},
    OptionRow{TVN_OPTION_TLS, &DaemonOptions::tls, 0, 1},
    OptionRow{TVN_OPTION_TLS_REQUIRED, &DaemonOptions::tlsRequired, 0, 1},
    OptionRow{TVN_OPTION_TLS_SESSION_REUSE_REQUIRED, &DaemonOptions::tlsSessionReuseRequired, 0, 1},
    OptionRow{TVN_OPTION_MAX_CONNECTIONS, &DaemonOptions::maxConnections, 0, INT32_MAX},
    OptionRow{TVN_OPTION_MAX_PER_ADDRESS, &DaemonOptions::maxPerAddress, 0, INT32_MAX},
    OptionRow{TVN_OPTION_LOGIN_TIMEOUT_MS, &DaemonOptions::loginTimeoutMs, 0, INT32_MAX},
    OptionRow{TVN_OPTION_IDLE_TIMEOUT_MS, &DaemonOptions::idleTimeoutMs, 0, INT32_MAX},
    OptionRow{TVN_OPTION_LOGIN_FAILURE_DELAY_MS, &DaemonOptions::loginFailureDelayMs, 0, INT32_MAX},
    OptionRow{TVN_OPTION_LOGIN_FAILURE_LIMIT, &DaemonOptions::loginFailureLimit, 0, INT32_MAX},
    OptionRow{TVN_OPTION_DATA_CONNECTION_TIMEOUT_MS, &DaemonOptions::dataConnectionTimeoutMs, 0,
              INT32_MAX},
    OptionRow{TVN_OPTION_ADDRESS_FAILURE_LIMIT, &DaemonOptions::addressFailureLimit, 0, INT32_MAX},
    OptionRow{TVN_OPTION_ADDRESS_FAILURE_WINDOW_MS, &DaemonOptions::addressFailureWindowMs, 0,
              INT32_MAX},
    OptionRow{TVN_OPTION_ADDRESS_BACKOFF_MS, &DaemonOptions::addressBackoffMs, 0, INT32_MAX},
    OptionRow{TVN_OPTION_ADDRESS_BACKOFF_MAX_MS, &DaemonOptions::addressBackoffMaxMs, 0, INT32_MAX},
};

} // namespace

bool DaemonOptions::Set(int32_t option, int32_t value) {
    auto row = std::find_if(kOptionRows.begin(), kOptionRows.end(),
                            [option](const OptionRow& each) { return each.option == option; });
    // The end test comes first, since row may be dereferenced only after it. Both bounds are
    // allowed: a port of 65535 passes, 65536 does not.
    if (row == kOptionRows.end() || value < row->min || value > row->max)
        return false;
    if (option == TVN_OPTION_TLS && value != 0 && !tlsContext)
        return false;
    this->*(row->field) = value;
    return true;
}

bool DaemonOptions::SetText(int32_t option, const std::string& value) {
    if (option == TVN_TEXT_OPTION_CERTIFICATE_FILE && HoldsCertificate(value))
        certificateFile = value;
    else if (option == TVN_TEXT_OPTION_KEY_FILE && HoldsPrivateKey(value))
        keyFile = value;
    else
        return false;
    std::string ignored; // a pair that does not match yet leaves the one in use
    // Tried after either file, so they may come in any order. When both are replaced, the new
    // certificate fails to load with the old key and the old context stays until the new key
    // arrives.
    if (auto loaded = TlsContext::Load(certificateFile, keyFile, ignored))
        tlsContext = std::move(loaded);
    // True means that the file was accepted, not that a context was made from the pair.
    return true;
}

} // namespace tvn
