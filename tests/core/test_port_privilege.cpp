// SPDX-License-Identifier: MIT
// Which ports a process may listen on, from the system's setting and its capabilities.
#include "port_privilege.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tvn {
namespace {

TEST(PortPrivilege, TheRule) {
    struct Case {
        int port;
        int unprivilegedStart;
        bool capability;
        bool may;
    } cases[] = {
        {21, 1024, false, false},  {21, 1024, true, true},    {1023, 1024, false, false},
        {1024, 1024, false, true}, {2121, 1024, false, true}, {21, 0, false, true},
        {21, 21, false, true},     {80, 443, false, false},   {0, 1024, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MayListenOn(c.port, c.unprivilegedStart, c.capability), c.may)
            << c.port << " from " << c.unprivilegedStart << " capability " << c.capability;
}

TEST(PortPrivilege, TheCapabilityIsReadFromTheEffectiveSet) {
    struct Case {
        const char* status;
        bool grants;
    } cases[] = {
        {"Name:\ttvnmgr\nCapInh:\t0000000000000400\nCapEff:\t0000000000000000\n", false},
        {"Name:\ttvnmgr\nCapEff:\t0000000000000400\n", true},
        {"Name:\ttvnmgr\nCapEff:\t000001ffffffffff\n", true},
        {"Name:\ttvnmgr\nCapEff:\t00000000000003ff\n", false},
        {"Name:\ttvnmgr\nCapEff:\tzz\n", false},
        {"Name:\ttvnmgr\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrantsBindService(c.status), c.grants) << c.status;
}

// This process's answer is what the system says when it binds a low port.
TEST(PortPrivilege, ThisProcessIsJudgedAsTheSystemJudgesIt) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(1);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int error = errno;
    close(fd);
    // The right is checked before whether the port is free: in use means allowed.
    EXPECT_EQ(MayListenOn(1), bound || error == EADDRINUSE);
    EXPECT_TRUE(MayListenOn(65535));
}

} // namespace
} // namespace tvn
