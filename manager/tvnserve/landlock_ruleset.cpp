// SPDX-License-Identifier: MIT
#include "landlock_ruleset.h"

#include "unique_fd.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tvn {

namespace {

// The kernel's interface, spelled here: the build's headers may be older than the kernel it
// runs on (Debian 12's know ABI 2 only).
constexpr uint64_t kExecute = 1ULL << 0;
constexpr uint64_t kWriteFile = 1ULL << 1;
constexpr uint64_t kReadFile = 1ULL << 2;
constexpr uint64_t kReadDir = 1ULL << 3;
constexpr uint64_t kRemoveDir = 1ULL << 4;
constexpr uint64_t kRemoveFile = 1ULL << 5;
constexpr uint64_t kMakeDir = 1ULL << 7;
constexpr uint64_t kMakeReg = 1ULL << 8;
constexpr uint64_t kAbi1Rights = (1ULL << 13) - 1; // execute to making links, devices, sockets
constexpr uint64_t kRefer = 1ULL << 13;
constexpr uint64_t kTruncate = 1ULL << 14;
constexpr uint64_t kIoctlDev = 1ULL << 15;
constexpr uint64_t kBindTcp = 1ULL << 0;
constexpr uint64_t kScopeAbstractUnixSocket = 1ULL << 0;
constexpr uint64_t kScopeSignal = 1ULL << 1;
constexpr uint32_t kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;
constexpr int kRuleNetPort = 2;

struct RulesetAttr {
    uint64_t handledAccessFs;
    uint64_t handledAccessNet; // ABI 4 and later
    uint64_t scoped;           // ABI 6 and later
};

struct __attribute__((packed)) PathBeneathAttr {
    uint64_t allowedAccess;
    int32_t parentFd;
};

struct NetPortAttr {
    uint64_t allowedAccess;
    uint64_t port;
};

// What each ABI added. Newer ABIs' rights stay unhandled, so allowed, until they are named
// here; only binding is handled on the network, since active mode connects to any port.
struct AbiStep {
    int abi;
    uint64_t fs;
    uint64_t net;
    uint64_t scoped;
    size_t attrSize; // the part of RulesetAttr this ABI reads
};
constexpr AbiStep kAbiSteps[] = {
    {1, kAbi1Rights, 0, 0, sizeof(uint64_t)},
    {2, kRefer, 0, 0, sizeof(uint64_t)},
    {3, kTruncate, 0, 0, sizeof(uint64_t)},
    {4, 0, kBindTcp, 0, 2 * sizeof(uint64_t)},
    {5, kIoctlDev, 0, 0, 2 * sizeof(uint64_t)},
    {6, 0, 0, kScopeAbstractUnixSocket | kScopeSignal, sizeof(RulesetAttr)},
};

// The rights that only mean something on a file, not on a folder.
constexpr uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;
constexpr uint64_t kRead = kReadFile | kReadDir;
constexpr uint64_t kWriteFiles = kWriteFile | kMakeReg | kTruncate;
constexpr uint64_t kManageFiles = kRemoveDir | kRemoveFile | kMakeDir | kRefer;

std::string Failed(const char* call, int error) {
    return std::string(call) + ": " + std::strerror(error);
}

// Adds rights beneath path, those a file cannot hold left out when it is one. A path that
// does not exist is no error: there is nothing there to reach.
bool AllowBeneath(int ruleset, const std::string& path, uint64_t rights, uint64_t handled,
                  std::string& error) {
    UniqueFd item(open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat info;
    if (!item && errno == ENOENT)
        return true;
    if (!item || fstat(item.Get(), &info) != 0) {
        error = Failed("open", errno) + " (" + path + ")";
        return false;
    }
    if (!S_ISDIR(info.st_mode))
        rights &= kFileRights;
    PathBeneathAttr rule{rights & handled, item.Get()};
    if (syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0) != 0) {
        error = Failed("landlock_add_rule", errno) + " (" + path + ")";
        return false;
    }
    return true;
}

bool AllowBinding(int ruleset, const PortRange& ports, std::string& error) {
    for (int32_t port = ports.first; port <= ports.last; ++port) {
        NetPortAttr rule{kBindTcp, uint64_t(port)};
        if (syscall(SYS_landlock_add_rule, ruleset, kRuleNetPort, &rule, 0) != 0) {
            error = Failed("landlock_add_rule", errno) + " (port " + std::to_string(port) + ")";
            return false;
        }
    }
    return true;
}

bool AddRules(int ruleset, const SandboxGrants& grants, const RulesetAttr& handled,
              std::string& error) {
    const uint64_t fs = handled.handledAccessFs;
    uint64_t root = kRead;
    if (grants.uploads)
        root |= kWriteFiles;
    if (grants.fileManagement)
        root |= kManageFiles;
    if (!AllowBeneath(ruleset, grants.rootFolder, root, fs, error))
        return false;
    for (const std::string& folder : grants.readFolders)
        if (!AllowBeneath(ruleset, folder, kRead, fs, error))
            return false;
    for (const std::string& file : grants.readFiles)
        if (!AllowBeneath(ruleset, file, kReadFile, fs, error))
            return false;
    for (const std::string& folder : grants.logFolders)
        if (!AllowBeneath(ruleset, folder, kWriteFile | kMakeReg, fs, error))
            return false;
    if (handled.handledAccessNet)
        for (const PortRange& ports : grants.bindPorts)
            if (!AllowBinding(ruleset, ports, error))
                return false;
    return true;
}

} // namespace

LandlockOutcome RestrictWithLandlock(const SandboxGrants& grants) {
    LandlockOutcome outcome;
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
    if (abi < 1) {
        outcome.error = Failed("landlock_create_ruleset", errno);
        return outcome;
    }
    RulesetAttr handled{};
    size_t attrSize = 0;
    for (const AbiStep& step : kAbiSteps) {
        if (step.abi > abi)
            break;
        handled.handledAccessFs |= step.fs;
        handled.handledAccessNet |= step.net;
        handled.scoped |= step.scoped;
        attrSize = step.attrSize;
    }
    UniqueFd ruleset(int(syscall(SYS_landlock_create_ruleset, &handled, attrSize, 0)));
    if (!ruleset) {
        outcome.error = Failed("landlock_create_ruleset", errno);
        return outcome;
    }
    if (!AddRules(ruleset.Get(), grants, handled, outcome.error))
        return outcome;
    if (syscall(SYS_landlock_restrict_self, ruleset.Get(), 0) != 0) {
        outcome.error = Failed("landlock_restrict_self", errno);
        return outcome;
    }
    outcome.abi = int(abi);
    outcome.network = handled.handledAccessNet != 0;
    outcome.scopes = handled.scoped != 0;
    return outcome;
}

} // namespace tvn
