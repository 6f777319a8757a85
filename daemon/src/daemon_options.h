// What a host has switched on or set through TVNSetDaemonOption; the defaults are the daemon's
// behaviour without options.
#pragma once

#include <cstdint>

namespace tvn {

struct DaemonOptions {
    int32_t passiveMode = 0;
    int32_t extendedCommands = 0;
    int32_t fileManagement = 0;
    int32_t passivePortFirst = 0;
    int32_t passivePortLast = 0;

    // False for an unknown option or a value out of its range; nothing changes then.
    bool Set(int32_t option, int32_t value);
};

} // namespace tvn
