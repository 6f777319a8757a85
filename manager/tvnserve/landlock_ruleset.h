// SPDX-License-Identifier: MIT
// The kernel's Landlock: a ruleset built from the sandbox's grants, enforced on the calling
// thread and every thread it starts afterwards.
#pragma once

#include "sandbox_grants.h"

#include <string>

namespace tvn {

struct LandlockOutcome {
    int abi = 0;          // the ABI enforced; 0 when nothing was
    bool network = false; // binding is restricted too (ABI 4 and later)
    bool scopes = false;  // abstract sockets and signals stay inside (ABI 6 and later)
    std::string error;    // "call: reason" when nothing was enforced
};

// Denies every file access the grants do not name (executing anything included), and binding
// TCP ports beyond bindPorts where the kernel's ABI restricts binding. The rights an ABI lacks
// are left out, as the kernel's documentation asks. The caller has set no_new_privs and runs
// no other thread: Landlock confines only the thread that asks and the ones it starts later.
LandlockOutcome RestrictWithLandlock(const SandboxGrants& grants);

} // namespace tvn
