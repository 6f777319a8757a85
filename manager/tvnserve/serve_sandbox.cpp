// SPDX-License-Identifier: MIT
#include "serve_sandbox.h"

#include "system_call_filter.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/prctl.h>

namespace tvn {

namespace {

// The threads of the process; -1 when /proc cannot tell.
int ThreadCount() {
    // The kernel lists one entry per thread here, named by its number, so skipping names that
    // start with a dot leaves out just "." and "..".
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}

} // namespace

SandboxOutcome ApplySandbox(const SandboxGrants& grants) {
    SandboxOutcome outcome;
    // Comes first because, without privileges, the kernel accepts neither Landlock rules nor a
    // seccomp filter until this is set. On failure both parts get the same error and neither is
    // tried.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        outcome.landlock.error = outcome.filterError =
            std::string("prctl: ") + std::strerror(errno);
        return outcome;
    }
    // SECURITY: a thread started before the ruleset would keep every access it had.
    if (const int threads = ThreadCount(); threads != 1)
        outcome.landlock.error = threads < 0 ? "cannot count the threads in /proc/self/task"
                                             : std::to_string(threads) +
                                                   " threads already run, which it would not "
                                                   "confine";
    else
        outcome.landlock = RestrictWithLandlock(grants);
    // Runs even when Landlock was refused. Extra threads do not matter here, as the filter is
    // loaded for all of them.
    outcome.filtered = LoadSystemCallFilter(outcome.filterError);
    return outcome;
}

std::string DescribeSandbox(const SandboxOutcome& outcome) {
    const LandlockOutcome& landlock = outcome.landlock;
    std::string line = "sandbox: ";
    if (landlock.abi > 0) {
        line += "Landlock ABI " + std::to_string(landlock.abi) + " (files";
        if (landlock.network)
            line += ", network";
        if (landlock.scopes)
            line += ", scopes";
        line += ")";
    } else {
        line += "Landlock unavailable (" + landlock.error + "), serving without it";
    }
    // A comma continues the list of what is in force, a semicolon sets off a failure: "(files),
    // seccomp" against "(files); seccomp unavailable (...)".
    line += outcome.filtered ? ", seccomp" : "; seccomp unavailable (" + outcome.filterError + ")";
    return line;
}

std::string RestartNeededFor(const SandboxGrants& inForce, const SandboxGrants& wanted) {
    std::string line;
    for (const std::string& missing : MissingGrants(inForce, wanted))
        line += (line.empty() ? "" : ", ") + missing;
    // Nothing missing returns the empty line itself, which tells the caller that the new settings
    // fit.
    return line.empty() ? line : "the sandbox in force lacks " + line + ": a restart is needed";
}

} // namespace tvn
