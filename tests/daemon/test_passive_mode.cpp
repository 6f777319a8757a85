// SPDX-License-Identifier: MIT
// Passive mode over real sockets: PASV, EPSV and EPRT, the one-use data port and who may
// connect to it.
#include "ftp_harness.h"
#include "port_argument.h"

#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace tvn::test;

namespace {

// Runs a daemon inside the test process and checks both its replies and the ports it really
// listens on. The fixture switches passive mode on and logs one client in; Listen then sends PASV
// or EPSV, takes the port from the reply and confirms the listener. A usual transfer follows in a
// fixed order: the transfer command, its 150 reply naming that port, the client's data connection,
// and the final reply on the control connection. As daemon and tests share a process,
// ThisProcessListensOn can tell when a port has been let go. The last test feeds the EPRT parser
// directly, without a daemon.
std::string OpeningReply(int port) {
    return "150 Opening passive data connection on '127.0.0.1:" + std::to_string(port) + "'";
}

// The order of the members matters: the host needs the folder's path and the client needs the
// host. They are destroyed in reverse, so the client goes before the daemon, and the daemon before
// the folder it serves.
struct PassiveMode : ::testing::Test {
    TempFolder root;
    TestHost host{root.Path()};
    Client client{host};

    void SetUp() override {
        // The client object already exists when the option is set, but its login and every data
        // command come after it.
        ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), TVN_OPTION_PASSIVE_MODE, 1), 1);
        ASSERT_EQ(client.Login(), "230 Login OK");
    }
    // Serves sessions that REIN or a bare USER has left logged out. A failed ASSERT returns from
    // this function only; the calling test runs on.
    void LogInAgain() {
        client.Command("USER bob");
        ASSERT_EQ(client.Command("PASS pw"), "230 Login OK");
    }
    // The port the daemon listens on after command (PASV or EPSV).
    int Listen(const std::string& command = "PASV") {
        // The checks are EXPECT and not ASSERT because a fatal assertion cannot be used in a
        // function that returns a value. After a failure the caller still gets the number, which
        // may be 0.
        int port = PassivePortOf(client.Command(command));
        EXPECT_NE(port, 0) << command;
        EXPECT_TRUE(ThisProcessListensOn(port)) << command;
        return port;
    }
};

// The first of count consecutive ports that nothing listens on, below the ports the kernel
// picks for connections (the clients' own ports would otherwise fall in the range); 0 if none.
int FreePortsBelowTheKernelsRange(int count) {
    // Tries blocks that do not overlap, for a count of 4 first 20000 to 20003, then 20004 to
    // 20007. The upper bound stays below 32768, where Linux starts its own choice by default.
    for (int first = 20000; first < 32000; first += count) {
        std::vector<int> bound;
        // Each socket stays bound until the whole block has been tried, and one port in use gives
        // up the block. Binding alone is enough to find a port taken; nothing listens or connects
        // here.
        for (int port = first; port < first + count; ++port) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(uint16_t(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                // This descriptor has not been added to bound, so the loop below would not close
                // it.
                close(fd);
                break;
            }
            bound.push_back(fd);
        }
        const bool free = int(bound.size()) == count;
        // The sockets are closed in either case, before returning, so that the daemon can bind the
        // ports itself. The result says that they were free at that moment; it does not reserve
        // them.
        for (int fd : bound)
            close(fd);
        if (free)
            return first;
    }
    return 0;
}

} // namespace

TEST_F(PassiveMode, BothFormsNameAPortOnTheControlConnectionsAddress) {
    std::string reply = client.Command("PASV");
    // rfind with position 0 can only match at the start, so this tests a prefix without fixing the
    // port, which differs from run to run.
    EXPECT_EQ(reply.rfind("227 Entering Passive Mode (127,0,0,1,", 0), 0u) << reply;
    reply = client.Command("EPSV");
    EXPECT_EQ(reply.rfind("229 Entering Extended Passive Mode (|||", 0), 0u) << reply;
    EXPECT_EQ(client.Command("EPSV 1").substr(0, 4), "229 ");
    // Protocol 2 is IPv6, while this control connection runs over IPv4; the reply names the one
    // protocol that can be used.
    EXPECT_EQ(client.Command("EPSV 2"), "522 Network protocol not supported, use (1)");
    EXPECT_EQ(client.Command("EPSV ALL"), "200 EPSV ALL OK");
}

TEST_F(PassiveMode, DownloadsUploadsAndListingsTakeTheClientsConnection) {
    const std::string bytes(3 << 20, 'q');
    root.Write("big.bin", bytes);
    // Without the binary type the comparison below would fail, since a text download can change
    // line ends: a file holding "abc" arrives as "abc\r\n".
    client.Command("TYPE I");
    for (const char* command : {"PASV", "EPSV"}) {
        int port = Listen(command);
        ASSERT_EQ(client.Command("RETR big.bin"), OpeningReply(port));
        PassiveData download(host, port);
        EXPECT_EQ(download.ReadAll(), bytes) << command;
        EXPECT_EQ(client.ReadLine(), "226 Transfer complete");

        // Every transfer needs a new port, because a passive port is spent once it has served one.
        port = Listen(command);
        ASSERT_EQ(client.Command("STOR up.bin"), OpeningReply(port));
        PassiveData upload(host, port);
        upload.SendAll("uploaded");
        // In stream mode the end of the connection is the end of the file, so the daemon cannot
        // finish the upload before this. The file is read only after the 226, when it is complete.
        upload.CloseData();
        EXPECT_EQ(client.ReadLine(), "226 Transfer complete");
        EXPECT_EQ(root.Read("up.bin"), "uploaded");

        port = Listen(command);
        ASSERT_EQ(client.Command("LIST"), OpeningReply(port));
        PassiveData listing(host, port);
        std::string lines = listing.ReadAll();
        // Entries come in file-system order, so each name is searched for with the blank before it
        // and the line end after it.
        EXPECT_NE(lines.find(" big.bin\r\n"), std::string::npos) << lines;
        EXPECT_NE(lines.find(" up.bin\r\n"), std::string::npos) << lines;
        EXPECT_EQ(client.ReadLine(), "226 List complete");
    }
}

TEST_F(PassiveMode, ThePortServesOneTransferAndClosesWithIt) {
    root.Write("f.txt", "abc");
    int port = Listen();
    ASSERT_EQ(client.Command("RETR f.txt"), OpeningReply(port));
    PassiveData data(host, port);
    EXPECT_EQ(data.ReadAll(), "abc\r\n");
    EXPECT_EQ(client.ReadLine(), "226 Transfer complete");
    // No waiting is needed: by the time the 226 has been read, the listener must already be gone.
    EXPECT_FALSE(ThisProcessListensOn(port));
}

TEST_F(PassiveMode, AnUnusedPortClosesAtTheNextDataCommandAndAtAReset) {
    // The listener lives only to the end of this statement. Its port number is all that is needed,
    // as PORT just stores a target and the daemon would connect at the next transfer.
    const std::string portCommand = DataListener(host).PortCommand();
    const char* const commands[] = {"PASV", "EPSV", "REIN", "USER bob"};
    for (const char* command : commands) {
        // REIN and USER end the login of the round before, and PASV needs one.
        LogInAgain();
        int port = Listen();
        // A new port may be the old one again, which is only free once the old listener closed.
        int next = PassivePortOf(client.Command(command));
        // The answer shows that the daemon has moved past the command, so the port can be checked
        // without waiting. REIN and USER open no new port, and for them the old one simply has to
        // be closed.
        EXPECT_EQ(client.Command("NOOP"), "200 OK");
        EXPECT_TRUE(next == port || !ThisProcessListensOn(port)) << command;
    }
    LogInAgain();
    int port = Listen();
    EXPECT_EQ(client.Command(portCommand).substr(0, 4), "200 ");
    EXPECT_FALSE(ThisProcessListensOn(port)) << "PORT";
    port = Listen();
    EXPECT_EQ(client.Command("EPRT |1|127.0.0.1|2000|"),
              "200 Data port changed to '127.0.0.1:2000'");
    EXPECT_FALSE(ThisProcessListensOn(port)) << "EPRT";
}

TEST_F(PassiveMode, AnUnusedPortClosesWhenTheUserLeavesOrIsKilled) {
    int port = Listen();
    client.Command("QUIT");
    ASSERT_TRUE(client.WaitForClose());
    EXPECT_FALSE(ThisProcessListensOn(port)) << "QUIT";

    Client second(host);
    second.Login();
    port = PassivePortOf(second.Command("PASV"));
    ASSERT_TRUE(ThisProcessListensOn(port));
    // Kills every listed handle, so the test does not need to know which one belongs to the second
    // client. The port must be closed when the calls return, as nothing waits before the check.
    for (UserHandle user : host.UserHandles())
        TVNKillUser(host.Daemon(), user);
    EXPECT_FALSE(ThisProcessListensOn(port)) << "kill";
}

TEST_F(PassiveMode, AResetStopsATransferStillWaitingForItsConnection) {
    root.Write("f.txt", "abc");
    // No data connection is made, so the download has sent its 150 and is waiting for a client
    // when REIN arrives.
    int port = Listen();
    ASSERT_EQ(client.Command("RETR f.txt"), OpeningReply(port));
    EXPECT_EQ(client.Command("REIN"), "220 User logged out, ready for new login");
    // The reply to REIN may come before the waiting transfer has let its port go, so this polls
    // instead of checking once.
    EXPECT_TRUE(host.WaitUntil([&] { return !ThisProcessListensOn(port); }));
    EXPECT_TRUE(client.Silent(100)); // the stopped download has no reply of its own
}

TEST_F(PassiveMode, AConnectionFromAnotherAddressIsClosedAndTheClientsIsServed) {
    root.Write("secret.bin", "the client's own download");
    client.Command("TYPE I");
    int port = Listen();
    ASSERT_EQ(client.Command("RETR secret.bin"), OpeningReply(port));
    PassiveData stranger(host, port, "127.0.0.2");
    // The kernel completes the connection before the daemon accepts it, so even a peer that will
    // be turned away sees itself connected. The refusal shows in the next read, which ends without
    // a byte.
    ASSERT_TRUE(stranger.Connected());
    EXPECT_EQ(stranger.ReadAll(), "") << "closed at once, nothing sent";
    // The same port must still listen here: a connection from the wrong address does not use up
    // its one transfer.
    PassiveData data(host, port);
    EXPECT_EQ(data.ReadAll(), "the client's own download");
    EXPECT_EQ(client.ReadLine(), "226 Transfer complete");
}

// Rounds, because where the client's reset lands among the sends is up to the scheduler; a send
// after it must fail, not raise SIGPIPE, which would end this process, the daemon's host.
TEST_F(PassiveMode, ASmallDownloadToAClosedConnectionEndsWithoutEndingTheHost) {
    root.Write("f.bin", RandomBytes(64 << 10, 5));
    client.Command("TYPE I");
    for (int round = 0; round < 30; ++round) {
        int port = Listen();
        // A small window, so that the file goes out in several sends, and gone before the
        // download starts: the daemon's first send meets a reset, its next one a closed socket.
        int data = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int window = 2048;
        // Set before connect, because the receive buffer shapes the window that the handshake
        // announces.
        setsockopt(data, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(uint16_t(port));
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(data, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
        close(data);
        ASSERT_EQ(client.Command("RETR f.bin"), OpeningReply(port)) << round;
        const std::string end = client.ReadLine();
        // Both endings are right: 426 when a send meets the reset, 226 when the kernel had taken
        // all the bytes before the reset came in.
        EXPECT_TRUE(end == "426 Connection closed; transfer aborted" ||
                    end == "226 Transfer complete")
            << round << ": " << end;
    }
    EXPECT_EQ(client.Command("NOOP"), "200 OK");
}

TEST_F(PassiveMode, ThePortRangeIsKeptAndAFullRangeIsRefused) {
    // A port that was free a moment ago, and one that another listener holds.
    const int free = DataListener(host).Port();
    // First and last are the same, so the range has one port and PASV has to name exactly that
    // one.
    TVNSetDaemonOption(host.Daemon(), TVN_OPTION_PASSIVE_PORT_FIRST, free);
    TVNSetDaemonOption(host.Daemon(), TVN_OPTION_PASSIVE_PORT_LAST, free);
    EXPECT_EQ(Listen(), free);

    // Stays open to the end of the test and holds the only port of the new range. The daemon must
    // answer 425 and not fall back to a port outside the range.
    DataListener taken(host);
    TVNSetDaemonOption(host.Daemon(), TVN_OPTION_PASSIVE_PORT_FIRST, taken.Port());
    TVNSetDaemonOption(host.Daemon(), TVN_OPTION_PASSIVE_PORT_LAST, taken.Port());
    EXPECT_EQ(client.Command("PASV"), "425 Cannot open passive connection");
    EXPECT_EQ(client.Command("EPSV"), "425 Cannot open passive connection");
}

// Idle sessions of one address that send PASV hold at most half of a range, one port each,
// and only for the data-connection time: another address always finds a port.
TEST_F(PassiveMode, IdlePassiveSessionsDoNotStarveAnotherAddress) {
    const int first = FreePortsBelowTheKernelsRange(4);
    ASSERT_NE(first, 0);
    TVNSetDaemonOption(host.Daemon(), TVN_OPTION_PASSIVE_PORT_FIRST, first);
    // The last port belongs to the range, so first + 3 makes four ports, and one address may hold
    // two of them.
    TVNSetDaemonOption(host.Daemon(), TVN_OPTION_PASSIVE_PORT_LAST, first + 3);
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<Client>(host));
        ASSERT_EQ(idle.back()->Login(), "230 Login OK");
    }
    EXPECT_NE(PassivePortOf(idle[0]->Command("PASV")), 0);
    // A second PASV of a session lets its first port go.
    EXPECT_NE(PassivePortOf(idle[0]->Command("PASV")), 0);
    // The address now holds two ports, one for each session, because the second PASV of idle[0]
    // replaced its first. That is its half of the range, so idle[2] and idle[3] are refused
    // although two ports are free.
    EXPECT_NE(PassivePortOf(idle[1]->Command("EPSV")), 0);
    for (int i = 2; i < 4; ++i)
        EXPECT_EQ(idle[size_t(i)]->Command("PASV"), "425 Cannot open passive connection");
    Client other(host, host.Port(), "127.0.0.2");
    ASSERT_EQ(other.Login(), "230 Login OK");
    EXPECT_NE(PassivePortOf(other.Command("PASV")), 0);

    // Ports not taken within the data-connection time are let go, and a transfer that comes
    // later gets 425.
    ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), TVN_OPTION_DATA_CONNECTION_TIMEOUT_MS, 1), 1);
    root.Write("f.txt", "abc");
    // With the time now 1 ms, this new port closes almost at once although the session stays
    // connected. That brings the address below its half again, so idle[2] gets the port it was
    // refused before.
    const int held = PassivePortOf(idle[0]->Command("PASV"));
    ASSERT_NE(held, 0);
    EXPECT_TRUE(host.WaitUntil([&] { return !ThisProcessListensOn(held); }));
    EXPECT_NE(PassivePortOf(idle[2]->Command("PASV")), 0);
    // The expired port is still named in the 150 reply; the failure follows as a second reply, and
    // both must be read before the next command.
    EXPECT_EQ(idle[0]->Command("RETR f.txt"), OpeningReply(held));
    EXPECT_EQ(idle[0]->ReadLine(), "425 Cannot open data connection");
    EXPECT_EQ(idle[0]->Command("NOOP"), "200 OK");
}

TEST_F(PassiveMode, ExtendedPortTakesTheChecksOfPort) {
    DataListener data(host);
    const std::string port = std::to_string(data.Port());
    // The address of the second case is well formed but not the client's own, and the fourth lacks
    // the closing delimiter. The only accepted target comes last, so the download after the loop
    // goes to data.
    const std::pair<std::string, std::string> cases[] = {
        {"EPRT |2|::1|" + port + "|", "522 Network protocol not supported, use (1)"},
        {"EPRT |1|10.0.0.1|" + port + "|", "501 Illegal EPRT command"},
        {"EPRT |1|127.0.0.1|70000|", "501 Illegal EPRT command"},
        {"EPRT |1|127.0.0.1|" + port, "501 Illegal EPRT command"},
        {"EPRT", "501 Illegal EPRT command"},
        {"EPRT !1!127.0.0.1!" + port + "!", "200 Data port changed to '127.0.0.1:" + port + "'"},
    };
    for (const auto& [command, reply] : cases)
        EXPECT_EQ(client.Command(command), reply) << command;
    root.Write("f.txt", "x");
    EXPECT_EQ(client.Command("RETR f.txt"),
              "150 Opening data connection to '127.0.0.1:" + port + "'");
    EXPECT_EQ(data.ReadAll(), "x\r\n");
    EXPECT_EQ(client.ReadLine(), "226 Transfer complete");
}

// An unknown protocol such as 3 still parses, with no address, so a caller can tell it from a
// malformed argument: the daemon answers 522 to the one and 501 to the other. Accepted addresses
// come back in normal form, with 200C in lower case and the interface name lo as index 1. In rows
// that must be refused, the last three columns are not read.
TEST(ExtendedPortArgument, FieldsBetweenTheClientsDelimiter) {
    struct Case {
        const char* argument;
        bool parsed;
        int protocol;
        const char* host; // "" when the protocol leaves the address empty
        int port;
    };
    const Case cases[] = {
        {"|1|132.235.1.2|6275|", true, 1, "132.235.1.2", 6275},
        {"#1#10.0.0.9#21#", true, 1, "10.0.0.9", 21},
        {"|2|1080::8:800:200C:417A|5282|", true, 2, "1080::8:800:200c:417a", 5282},
        {"|2|::1|2121|", true, 2, "::1", 2121},
        {"|2|fe80::1%1|2121|", true, 2, "fe80::1%1", 2121},
        {"|2|fe80::1%lo|2121|", true, 2, "fe80::1%1", 2121},
        {"|3|whatever|1|", true, 3, "", 0},
        {"|2|fe80::1%nosuchif|2121|", false, 0, "", 0},
        {"|2|::ffff:127.0.0.1|2121|", false, 0, "", 0}, // IPv4 is protocol 1
        {"|2|127.0.0.1|2121|", false, 0, "", 0},
        {"|1|::1|2121|", false, 0, "", 0},
        {"|1|127.0.0.1%1|2121|", false, 0, "", 0},
        {"|2|::1|0|", false, 0, "", 0},
        {"|1|132.235.1.2|0|", false, 0, "", 0},
        {"|1|132.235.1.2|65536|", false, 0, "", 0},
        {"|1|132.235.1.2|+80|", false, 0, "", 0},
        {"|1|128.0.0.1|-21|", false, 0, "", 0},
        {"|-1|128.0.0.1|21|", false, 0, "", 0},
        {"|1|010.0.0.1|21|", false, 0, "", 0},
        {"|1|host.example|80|", false, 0, "", 0},
        {"|2|host.example|80|", false, 0, "", 0},
        {"|x|1.2.3.4|80|", false, 0, "", 0},
        {"|1|1.2.3.4|80|9|", false, 0, "", 0},
        {"|1|1.2.3.4|80", false, 0, "", 0},
        {" 1 1.2.3.4 80 ", false, 0, "", 0},
        {"", false, 0, "", 0},
    };
    // Found by fuzzing: an address followed by NULs.
    EXPECT_FALSE(tvn::ParseExtendedPortArgument(std::string("|1|128.0.0.1\0\0|21|", 18)));
    // The length is given, here 11, because a string built from a plain literal would end at the
    // NUL. For the same reason these inputs cannot stand in the table, whose arguments are C
    // strings.
    EXPECT_FALSE(tvn::ParseExtendedPortArgument(std::string("|2|::1\0|21|", 11)));
    for (const Case& each : cases) {
        auto parsed = tvn::ParseExtendedPortArgument(each.argument);
        // Fatal on a mismatch, since the fields below may only be read when a value is there.
        ASSERT_EQ(parsed.has_value(), each.parsed) << each.argument;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->protocol, each.protocol) << each.argument;
        EXPECT_EQ(parsed->address ? parsed->address->HostText() : "", each.host) << each.argument;
        EXPECT_EQ(parsed->address ? parsed->address->Port() : 0, each.port) << each.argument;
    }
}
