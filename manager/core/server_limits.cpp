// SPDX-License-Identifier: MIT
#include "server_limits.h"

#include <algorithm>
#include <string_view>
#include <sys/resource.h>

namespace tvn {

int32_t DefaultMaxConnections(uint64_t descriptorLimit) {
    return int32_t(std::clamp<uint64_t>(descriptorLimit / 5, 1, 512));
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
