// SPDX-License-Identifier: MIT
#include "system_call_filter.h"

#include "leak_checker.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sched.h>
#include <seccomp.h>

namespace tvn {

namespace {

constexpr const char* kRefused[] = {
    // programs
    "execve", "execveat",
    // other processes' memory
    "ptrace", "process_vm_readv", "process_vm_writev",
    // mounts and namespaces
    "mount", "umount2", "pivot_root", "chroot", "move_mount", "open_tree", "fsopen", "fsconfig",
    "fsmount", "fspick", "mount_setattr", "unshare", "setns",
    // the kernel itself
    "init_module", "finit_module", "delete_module", "kexec_load", "kexec_file_load", "keyctl",
    "add_key", "request_key", "bpf", "perf_event_open", "io_uring_setup", "io_uring_enter",
    "io_uring_register"};

// The flags of clone that make a namespace. CLONE_NEWTIME is left out: clone reads that bit
// as part of the exit signal, and only clone3 and unshare take it.
constexpr unsigned long kNewNamespaces[] = {CLONE_NEWNS,  CLONE_NEWCGROUP, CLONE_NEWUTS,
                                            CLONE_NEWIPC, CLONE_NEWUSER,   CLONE_NEWPID,
                                            CLONE_NEWNET};

// clone's flags come first, but for s390, which takes the stack first.
#if defined(__s390__)
constexpr unsigned kCloneFlagsArgument = 1;
#else
constexpr unsigned kCloneFlagsArgument = 0;
#endif

// personality(0xffffffff) only asks which one is in force.
constexpr unsigned kQueryPersonality = 0xffffffffU;

struct ReleaseFilter {
    void operator()(scmp_filter_ctx filter) const { seccomp_release(filter); }
};

std::string Failed(const char* call, int result) {
    return std::string(call) + ": " + std::strerror(-result);
}

// Adds the rules; the first failing call, or 0.
int AddRules(scmp_filter_ctx filter, std::string& failedCall) {
    int result = 0;
    auto refuse = [&](const char* name, uint32_t action, unsigned count,
                      const scmp_arg_cmp* conditions) {
        if (result != 0)
            return;
        const int number = seccomp_syscall_resolve_name(name);
        // A call this architecture does not have cannot be made either.
        if (number == __NR_SCMP_ERROR)
            return;
        result = seccomp_rule_add_array(filter, action, number, count, conditions);
        if (result != 0)
            failedCall = std::string("seccomp_rule_add (") + name + ")";
    };
    for (const char* name : kRefused)
        if (!kLeakCheckerBuild || std::strcmp(name, "ptrace") != 0)
            refuse(name, SCMP_ACT_ERRNO(EPERM), 0, nullptr);
    for (unsigned long flag : kNewNamespaces) {
        const scmp_arg_cmp hasFlag = {kCloneFlagsArgument, SCMP_CMP_MASKED_EQ, flag, flag};
        refuse("clone", SCMP_ACT_ERRNO(EPERM), 1, &hasFlag);
    }
    refuse("clone3", SCMP_ACT_ERRNO(ENOSYS), 0, nullptr);
    const scmp_arg_cmp changes = SCMP_A0_32(SCMP_CMP_NE, kQueryPersonality);
    refuse("personality", SCMP_ACT_ERRNO(EPERM), 1, &changes);
    return result;
}

} // namespace

bool LoadSystemCallFilter(std::string& error) {
    std::unique_ptr<void, ReleaseFilter> filter(seccomp_init(SCMP_ACT_ALLOW));
    if (!filter) {
        error = "seccomp_init: failed";
        return false;
    }
    if (int result = seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1); result != 0) {
        error = Failed("seccomp_attr_set", result);
        return false;
    }
    std::string failedCall;
    if (int result = AddRules(filter.get(), failedCall); result != 0) {
        error = Failed(failedCall.c_str(), result);
        return false;
    }
    if (int result = seccomp_load(filter.get()); result != 0) {
        error = Failed("seccomp_load", result);
        return false;
    }
    return true;
}

} // namespace tvn
