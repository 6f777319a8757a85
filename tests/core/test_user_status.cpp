// SPDX-License-Identifier: MIT
// The status word of each user row, and the explanation of a failed listen.
#include "listen_failure.h"
#include "user_status.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace tvn;

// Checks two texts that explain a state in words, each with a table of cases run through one loop.
// The word for a user follows rules in order: not connected wins over everything, then a running
// transfer, then being logged in, and what remains is logging on. The text for a failed listen
// starts with the address and port, and a reason may follow after a blank line.
TEST(UserStatus, FirstRuleThatAppliesGivesTheWord) {
    struct Case {
        // The flags count as set for any nonzero value, which the row with 7 shows. A file name
        // left over without a transfer is ignored.
        int connected, loggedIn, transferState;
        const char* file;
        const char* expected;
    } cases[] = {
        {0, 1, 1, "/srv/a.txt", "disconnected"},
        {0, 0, 0, "", "disconnected"},
        {1, 1, 1, "/srv/a.txt", "downloading '/srv/a.txt'"},
        {1, 1, 1, "", "downloading ''"},
        {1, 0, 2, "/srv/up.bin", "uploading '/srv/up.bin'"},
        {1, 1, 0, "/srv/a.txt", "browsing"},
        {1, 7, 0, "", "browsing"},
        {1, 0, 0, "", "logging on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Zeroed first, so that copying at most one byte less than the array leaves a terminating
        // null.
        UserInfo info{};
        info.connected = c.connected;
        info.loggedIn = c.loggedIn;
        info.transferState = c.transferState;
        strncpy(info.transferFile, c.file, sizeof info.transferFile - 1);
        EXPECT_EQ(StatusWord(info), c.expected);
    }
}

namespace {

// The length is compared first: with a longer tail the unsigned subtraction would wrap and compare
// would throw.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TEST(ListenFailure, SaysWhereAndWhyFromTheErrno) {
    const char* lowPorts = "Ports below 1024 may only be used by a program that has the right to "
                           "bind them (root, or the CAP_NET_BIND_SERVICE capability). Choose a "
                           "port above 1023, such as 2121.";
    // The errno alone does not settle the reason. EINVAL blames the port when it is 70000, but the
    // address when the port is valid and the address is "localhost".
    struct Case {
        const char* address;
        int32_t port;
        int error;
        const char* start;
        const char* why; // "" when no reason is added
    } cases[] = {
        {"127.0.0.1", 2121, EADDRINUSE, "Could not listen on 127.0.0.1 port 2121.",
         "The port is already in use by another program."},
        {"192.0.2.1", 2121, EADDRNOTAVAIL, "Could not listen on 192.0.2.1 port 2121.",
         "The address 192.0.2.1 is not one of this machine's addresses."},
        {"localhost", 2121, EINVAL, "Could not listen on localhost port 2121.",
         "\"localhost\" is not an IPv4 or IPv6 address."},
        {"127.0.0.1", 21, EACCES, "Could not listen on 127.0.0.1 port 21.", lowPorts},
        {"", 21, EPERM, "Could not listen on all addresses port 21.", lowPorts},
        {"127.0.0.1", 70000, EINVAL, "Could not listen on 127.0.0.1 port 70000.",
         "A port number must be between 0 and 65535."},
        {"", 2121, EMFILE, "Could not listen on all addresses port 2121.", "Too many open files."},
        {"", 2121, 0, "Could not listen on all addresses port 2121.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + std::to_string(c.port));
        const std::string text = ExplainListenFailure(c.address, c.port, c.error);
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
        // With no reason expected, the whole text must equal the start, so a stray blank line
        // would fail too.
        if (*c.why)
            EXPECT_TRUE(EndsWith(text, std::string("\n\n") + c.why)) << text;
        else
            EXPECT_EQ(text, c.start);
    }
}
