// SPDX-License-Identifier: MIT
#include "server_limits.h"

#include <algorithm>
#include <string_view>
#include <sys/resource.h>

namespace tvn {

int32_t DefaultMaxConnections(uint64_t descriptorLimit) {
    const uint64_t forSessions = descriptorLimit - std::min(descriptorLimit, kHostDescriptors);
    return int32_t(std::clamp<uint64_t>(forSessions / kDescriptorsPerSession, 1, 512));
}

std::string RaiseDescriptorLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max)
        return {};
    const rlim_t before = files.rlim_cur;
    files.rlim_cur = files.rlim_max;
    // An unlimited hard limit is more than the kernel lets a process have: that stays as it is.
    if (setrlimit(RLIMIT_NOFILE, &files) != 0)
        return {};
    return "the open-file limit is raised from " + std::to_string(before) + " to " +
           std::to_string(files.rlim_cur);
}

ServerLimits DefaultServerLimits() {
    ServerLimits limits;
    rlimit files{};
    // RLIM_INFINITY is the largest value, which the cap of 512 takes care of.
    uint64_t descriptors = getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
    limits.maxConnections = DefaultMaxConnections(descriptors);
    return limits;
}

const char* ValueNameOf(const LimitField& field) {
    if (*field.unit == '\0')
        return "N";
    return std::string_view(field.unit) == "seconds" ? "SECONDS" : "MS";
}

std::string DefaultTextOf(const LimitField& field) {
    return field.defaultText ? field.defaultText
                             : std::to_string(DefaultServerLimits().*field.value);
}

bool ApplyServerLimits(FtpDaemonHandle daemon, const ServerLimits& limits) {
    bool applied = true;
    for (const LimitField& field : kLimitFields)
        applied &= TVNSetDaemonOption(daemon, field.option, limits.*field.value * field.scale) == 1;
    return applied;
}

} // namespace tvn
