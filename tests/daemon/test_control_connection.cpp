// SPDX-License-Identifier: MIT
// Line assembly and replies on a real control connection.
#include "ftp_harness.h"
#include "telnet_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace tvn::test;

namespace {

// The members are built in this order: the folder, a host serving it, then a client connected to
// that host. SetUp takes the greeting off the connection, so the first line a test reads answers
// its own first command. Nobody is logged in yet.
struct ControlConnection : ::testing::Test {
    TempFolder root;
    TestHost host{root.Path()};
    Client client{host};
    void SetUp() override { client.ReadLine(); }
};

} // namespace

TEST_F(ControlConnection, OnlyCarriageReturnEndsACommand) {
    struct Case {
        std::string bytes;
        std::vector<std::string> replies;
    };
    const Case cases[] = {
        {"NOOP\r\n", {"200 OK"}},
        {"NOOP\r", {"200 OK"}},
        {"NO\nOP\r\n", {"200 OK"}}, // a lone LF is dropped, not a line end
        {"NOOP\r\nNOOP\r\n", {"200 OK", "200 OK"}},
        {"NOOP\r\r\nNOOP\n\r", {"200 OK", "200 OK"}},
    };
    for (const Case& each : cases) {
        client.Send(each.bytes);
        for (const std::string& reply : each.replies)
            EXPECT_EQ(client.ReadLine(), reply) << each.bytes;
        // Silence shows that the bytes left over cause no reply of their own: the LF after a CR is
        // dropped, and in "NOOP\r\r\n" the second CR ends an empty line, which gets no answer.
        EXPECT_TRUE(client.Silent(50)) << each.bytes;
    }
}

TEST_F(ControlConnection, ACommandMayArriveInPieces) {
    client.Send("US");
    EXPECT_TRUE(client.Silent(50));
    client.Send("ER anna\r\n");
    EXPECT_EQ(client.ReadLine(), "331 Need password");
    client.Send("NOOP\n");
    EXPECT_TRUE(client.Silent(50)); // waits for its CR
    client.Send("\r");
    EXPECT_EQ(client.ReadLine(), "200 OK");
}

TEST_F(ControlConnection, AnEmptyLineIsReportedButNotAnswered) {
    // Forgets the events of connecting, so that the count below covers just the lines sent here.
    host.events.clear();
    // Three CRs end three lines, "", "" and "   ", and a line of blanks counts as empty: three
    // events, no reply.
    client.Send("\r\r   \r");
    ASSERT_TRUE(host.WaitUntil([&] { return host.events.size() == 3; }));
    EXPECT_TRUE(client.Silent(50));
    EXPECT_EQ(client.Command("NOOP"), "200 OK");
}

TEST_F(ControlConnection, AnOverlongLineGetsOneRefusalAndTheConnectionStaysUsable) {
    std::string huge(200000, 'A');
    client.Send("NOOP " + huge + huge + "\r\n");
    EXPECT_EQ(client.ReadLine(), "500 Command line too long");
    // The next reply is the one to NOOP, so the 400005 bytes before it drew a single refusal and
    // no tail of them was taken as a command.
    EXPECT_EQ(client.Command("NOOP"), "200 OK");
    // A line just within the limit is still carried out.
    client.Send("NOOP " + std::string(65536 - 5, 'x') + "\r\n");
    // "NOOP " is 5 bytes, so the line sent is 5 + 65531 = 65536 bytes long before its CR.
    EXPECT_EQ(client.ReadLine(), "200 OK");
}

TEST_F(ControlConnection, QuitBeforeLoginIsRefusedAndKeepsTheConnection) {
    EXPECT_EQ(client.Command("QUIT"), "530 Not logged in");
    EXPECT_EQ(client.Command("NOOP"), "200 OK");
}

TEST_F(ControlConnection, AClientThatStopsReadingLosesRepliesNotTheConnection) {
    client.Command("USER bob");
    ASSERT_EQ(client.Command("PASS pw"), "230 Login OK");
    // Far more replies than the socket buffers hold, and nobody reading them.
    std::string flood;
    // Each line is 4 + 100 + 2 = 106 bytes, about 2.1 MB in all, and each is an unknown command.
    for (int i = 0; i < 20000; ++i)
        flood += "XYZ " + std::string(100, 'q') + "\r\n";
    client.Send(flood);
    // The condition never holds, so this pumps the daemon for the full 300 ms; its false result is
    // expected.
    host.WaitUntil([] { return false; }, 300);
    ASSERT_EQ(host.Users().size(), 1u);
    EXPECT_EQ(host.Users()[0].connected, 1);
}

TEST(TelnetCommands, AreRemovedAndADoubledIacIsOneByte) {
    // Some literals are cut in two because a \x escape takes in every hex digit that follows: the
    // A of "ABOR" or a "b" would otherwise become part of the byte before it.
    const std::pair<std::string, std::string> cases[] = {
        {"NOOP", "NOOP"},
        {"\xff\xf4\xff\xf2"
         "ABOR",
         "ABOR"},
        {"\xff\xf4\xf2"
         "ABOR",
         "\xf2"
         "ABOR"}, // the DM without its IAC is no Telnet command
        {"RETR a\xff\xff"
         "b",
         "RETR a\xff"
         "b"},
        {"RETR \xff\xff\xff\xff", "RETR \xff\xff"},
        {"NOOP\xff", "NOOP"},
        {"\xff", ""},
        {"", ""},
    };
    // The binding copies each pair, which gives the function a line it can change in place
    // although the table is const.
    for (auto [line, clean] : cases) {
        tvn::RemoveTelnetCommands(line);
        EXPECT_EQ(line, clean);
    }
}

TEST_F(ControlConnection, TelnetCommandsDoNotReachTheCommandWord) {
    client.Send("\xff\xf4\xff\xf2NOOP\r\n");
    EXPECT_EQ(client.ReadLine(), "200 OK");
}
