// SPDX-License-Identifier: MIT
// The option setter: what it accepts, what it refuses, and that a refusal changes nothing.
#include "daemon_options.h"
#include "ftp_harness.h"

#include <gtest/gtest.h>

using namespace tvn::test;

namespace {

// One call of the setter: accepted is the result it must return, 1 for a value taken and 0 for one
// refused.
struct OptionCase {
    int32_t option;
    int32_t value;
    int32_t accepted;
};

// Unknown numbers are ones no helper will ever give a meaning (the enum only grows upwards).
const OptionCase kOptionCases[] = {
    {TVN_OPTION_PASSIVE_MODE, 1, 1},
    {TVN_OPTION_PASSIVE_MODE, 0, 1},
    {TVN_OPTION_PASSIVE_MODE, 2, 0},
    {TVN_OPTION_PASSIVE_MODE, -1, 0},
    {TVN_OPTION_EXTENDED_COMMANDS, 1, 1},
    {TVN_OPTION_EXTENDED_COMMANDS, 7, 0},
    {TVN_OPTION_FILE_MANAGEMENT, 1, 1},
    {TVN_OPTION_FILE_MANAGEMENT, INT32_MIN, 0},
    {TVN_OPTION_PASSIVE_PORT_FIRST, 1, 1},
    {TVN_OPTION_PASSIVE_PORT_FIRST, 65535, 1},
    {TVN_OPTION_PASSIVE_PORT_FIRST, 0, 1},
    {TVN_OPTION_PASSIVE_PORT_FIRST, 65536, 0},
    {TVN_OPTION_PASSIVE_PORT_LAST, -1, 0},
    {TVN_OPTION_PASSIVE_PORT_LAST, 40000, 1},
    {TVN_OPTION_MAX_CONNECTIONS, 0, 1},
    {TVN_OPTION_MAX_CONNECTIONS, INT32_MAX, 1},
    {TVN_OPTION_MAX_PER_ADDRESS, -1, 0},
    {TVN_OPTION_LOGIN_TIMEOUT_MS, 60000, 1},
    {TVN_OPTION_IDLE_TIMEOUT_MS, INT32_MIN, 0},
    {TVN_OPTION_LOGIN_FAILURE_DELAY_MS, 1000, 1},
    {TVN_OPTION_LOGIN_FAILURE_LIMIT, 3, 1},
    {0, 0, 0},
    {-1, 1, 0},
    {INT32_MAX, 1, 0},
};

} // namespace

// All rows go to one daemon, so accepted values pile up: the first passive port goes to 65535,
// then back to 0, and is still 0 when the last port becomes 40000, as 65536 was refused.
TEST(DaemonOptions, TheSetterAcceptsValuesInRangeAndRefusesTheRest) {
    TempFolder root;
    TestHost host(root.Path());
    for (const OptionCase& each : kOptionCases)
        EXPECT_EQ(TVNSetDaemonOption(host.Daemon(), each.option, each.value), each.accepted)
            << "option " << each.option << " value " << each.value;
    // The same option and value as the accepted first row, so the null handle alone causes the 0.
    EXPECT_EQ(TVNSetDaemonOption(nullptr, TVN_OPTION_PASSIVE_MODE, 1), 0);
}

// Works on the options object itself, without a daemon, because the exported setter returns just 1
// or 0 while here the stored values can be read back.
TEST(DaemonOptions, ARefusedValueLeavesTheOldOne) {
    tvn::DaemonOptions options;
    EXPECT_EQ(options.passiveMode, 0) << "the default is off";
    // Both values differ from their defaults; otherwise a refusal that reset the field would go
    // unnoticed.
    ASSERT_TRUE(options.Set(TVN_OPTION_PASSIVE_PORT_FIRST, 50000));
    ASSERT_TRUE(options.Set(TVN_OPTION_PASSIVE_MODE, 1));
    EXPECT_FALSE(options.Set(TVN_OPTION_PASSIVE_PORT_FIRST, 70000));
    EXPECT_FALSE(options.Set(TVN_OPTION_PASSIVE_MODE, 5));
    EXPECT_EQ(options.passivePortFirst, 50000);
    EXPECT_EQ(options.passiveMode, 1);
    // Setting the first port leaves the last one alone: each is checked by itself, so 50000 is
    // accepted while the last port is still 0.
    EXPECT_EQ(options.passivePortLast, 0);
}
