// SPDX-License-Identifier: MIT
// The wall the kernel keeps around tvnserve once it serves: no_new_privs, Landlock over what
// the grants name, and the system call filter. Applied once, after binding, loading the
// certificate and leaving root, and before any other thread starts: Landlock confines only
// the thread that asks and those it starts later.
#pragma once

#include "landlock_ruleset.h"
#include "sandbox_grants.h"

#include <string>
#include <vector>

namespace tvn {

struct SandboxOutcome {
    LandlockOutcome landlock;
    bool filtered = false;   // the system call filter is loaded
    std::string filterError; // why it is not
    bool Complete() const { return landlock.abi > 0 && filtered; }
};

// Applies every part the kernel allows; a part it refuses leaves the others in force.
SandboxOutcome ApplySandbox(const SandboxGrants& grants);

// The one line that says what is in force, or why a part is not:
// "sandbox: Landlock ABI 6 (files, network, scopes), seccomp".
std::string DescribeSandbox(const SandboxOutcome& outcome);

// What a reload's settings would need that the sandbox in force does not grant, as one line
// for the operator ("the sandbox in force lacks uploads, port 2121: a restart is needed"), or
// empty when they fit.
std::string RestartNeededFor(const SandboxGrants& inForce, const SandboxGrants& wanted);

} // namespace tvn
