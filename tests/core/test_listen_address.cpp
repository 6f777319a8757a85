// SPDX-License-Identifier: MIT
// The addresses the hosts hand the daemon: which texts are addresses, and how they show.
#include "listen_address.h"

#include <gtest/gtest.h>

TEST(ListenAddress, NumericTextOfEitherFamily) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},           {"127.0.0.1", true},
        {"::", true},         {"2001:db8::1", true},
        {"fe80::1%lo", true}, {"fe80::1%1", true},
        {"localhost", false}, {"127.1", false},
        {"1.2.3.4%1", false}, {"[::1]", false},
        {"fe80::1%", false},  {"fe80::1%nosuchinterface", false},
    };
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ(tvn::IsListenAddress(text), accepted) << text;
    EXPECT_EQ(tvn::AddressWithPort("192.0.2.1", 21), "192.0.2.1:21");
    EXPECT_EQ(tvn::AddressWithPort("::", 2121), "[::]:2121");
}
