// SPDX-License-Identifier: MIT
// What a daemon keeps about each client address across all its connections: refused logins,
// and the passive ports it holds. Shared by the daemon and its sessions.
#pragma once

#include "failed_logins.h"
#include "passive_quota.h"

#include <memory>

namespace tvn {

struct ClientAddresses {
    FailedLogins failedLogins;
    std::shared_ptr<PassiveQuota> passivePorts = std::make_shared<PassiveQuota>();
};

} // namespace tvn
