// SPDX-License-Identifier: MIT
// Which interface an announcement goes out on: the one that holds the address the site listens
// on, of either family; every interface (-1) for the wildcards and an address nobody holds.
#include "lan_announcer.h"

#include <gtest/gtest.h>
#include <net/if.h>

namespace {

TEST(AnnouncementInterface, IsTheOneThatHoldsTheAddressOfEitherFamily) {
    const int loopback = int(if_nametoindex("lo"));
    ASSERT_GT(loopback, 0);
    const struct {
        const char* listening;
        int interface;
    } cases[] = {
        {"", -1},
        {"0.0.0.0", -1},
        {"::", -1},
        {"127.0.0.1", loopback},
        {"192.0.2.1", -1}, // documentation addresses: on no interface here
        {"2001:db8::1", -1},
        {"fe80::1%lo", loopback}, // a scoped address names its interface
        {"fe80::1%1", 1},
        {"not an address", -1},
    };
    for (const auto& each : cases)
        EXPECT_EQ(tvn::AnnouncementInterface(each.listening), each.interface) << each.listening;
}

} // namespace
