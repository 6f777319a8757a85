// SPDX-License-Identifier: MIT
// IPv6 over the loopback ::1: login and transfers in both modes, EPSV and EPRT for the control
// connection's family and their refusals, a dual-stack daemon on :: with IPv4 clients beside
// IPv6 ones, the origins of both families, and the per-address limit. The suites that need ::1
// are named Ipv6...: they run where it exists (with_ipv6_loopback.sh).
#include "address_group.h"
#include "ftp_harness.h"
#include "socket_util.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>

using namespace tvn::test;

namespace {

// A logged-in client of a daemon on ::1 with passive mode and the extended commands on.
struct Ipv6Session : ::testing::Test {
    TempFolder root;
    TestHost host{root.Path(), "::1"};
    // Created in SetUp and not with the host, because the options are to be on before the client
    // connects.
    std::unique_ptr<Client> client;

    void SetUp() override {
        // Without ::1 no daemon can be created there. A fatal failure in SetUp keeps the test body
        // from running with a null handle.
        ASSERT_NE(host.Daemon(), nullptr) << "this machine needs ::1 on its loopback";
        for (int32_t option : {TVN_OPTION_PASSIVE_MODE, TVN_OPTION_EXTENDED_COMMANDS})
            ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), option, 1), 1);
        client = std::make_unique<Client>(host);
        ASSERT_EQ(client->Login(), "230 Login OK");
    }
    std::string Command(const std::string& line) { return client->Command(line); }
    // As text, for building an EPRT line that names the daemon's own port.
    std::string ControlPort() const { return std::to_string(host.Port()); }
};

// What the data connection carried and the final reply, the client connecting (passive) or
// listening (active); upload sends bytes instead of reading.
struct Exchange {
    // Stays empty for an upload and for a command that was refused.
    std::string bytes;
    // Holds the refusal itself when the command did not open with 150.
    std::string reply;
};
// Runs one transfer from end to end: it arranges the data connection, sends the command, moves the
// bytes and reads the closing reply. The arrangement is made anew for each transfer, so calls in
// either mode can follow one another on the same session.
Exchange Transfer(Ipv6Session& session, bool passive, const std::string& command,
                  const std::string& upload = {}) {
    std::unique_ptr<DataEnd> data;
    if (passive) {
        const int port = PassivePortOf(session.Command("EPSV"));
        // Connects before the command is sent, so the daemon finds its data connection waiting.
        data = std::make_unique<PassiveData>(session.host, port, "::1");
    } else {
        DataListener::Shape shape;
        shape.address = "::1";
        auto listener = std::make_unique<DataListener>(session.host, shape);
        // A fatal assertion cannot be used in a function that returns a value, so a wrong reply is
        // recorded and the transfer is still tried.
        EXPECT_EQ(session.Command(listener->ExtendedPortCommand()),
                  "200 Data port changed to '[::1]:" + std::to_string(listener->Port()) + "'");
        // Both kinds of data connection are used through the common DataEnd from here on. The
        // listener's port had to be read before this, as the move empties the pointer.
        data = std::move(listener);
    }
    const std::string opening = session.Command(command);
    // After a refusal there is no data and no second reply, so waiting for either would hold the
    // test up.
    if (opening.substr(0, 4) != "150 ")
        return {"", opening};
    std::string bytes;
    if (command.substr(0, 4) == "STOR") {
        data->SendAll(upload);
        // The end of the data connection is what marks the end of an uploaded file; without
        // closing it the final reply would not come.
        data->CloseData();
    } else {
        bytes = data->ReadAll();
    }
    return {bytes, session.client->ReadLine()};
}

} // namespace

TEST_F(Ipv6Session, ListRetrieveAndStoreInBothModes) {
    root.Write("f.bin", RandomBytes(300000, 1));
    // Keeps line-end conversion away from the random bytes. The setting lasts for the session and
    // so covers both modes.
    Command("TYPE I");
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        Exchange listing = Transfer(*this, passive, "LIST");
        EXPECT_EQ(listing.reply, "226 List complete");
        EXPECT_NE(listing.bytes.find(" f.bin\r\n"), std::string::npos) << listing.bytes;
        Exchange download = Transfer(*this, passive, "RETR f.bin");
        EXPECT_EQ(download.reply, "226 Transfer complete");
        // Compared inside EXPECT_TRUE so that a failure does not print 300000 random bytes; the
        // upload below is checked in the same way.
        EXPECT_TRUE(download.bytes == root.Read("f.bin"));
        // Each mode has its own file name and its own random seed, so the active upload cannot
        // pass on what the passive one left behind.
        const std::string name = passive ? "up-passive.bin" : "up-active.bin";
        const std::string bytes = RandomBytes(200000, passive ? 2 : 3);
        EXPECT_EQ(Transfer(*this, passive, "STOR " + name, bytes).reply, "226 Transfer complete");
        EXPECT_TRUE(root.Read(name) == bytes);
    }
}

// On an IPv6 connection the IPv4 forms are turned away, and each 522 names (2), the family that
// would be accepted. An EPRT of the right family still has to name the client's own address and an
// allowed port.
TEST_F(Ipv6Session, ExtendedCommandsAnswerForTheIpv6Family) {
    const std::string port = "40000";
    // The PORT row names the same port as the others, 156 * 256 + 64 = 40000, so it is not the
    // port that gets it refused. Port 80 and the daemon's control port are refused even with the
    // right address. Addresses are compared by value and not by spelling: 0:0:0:0:0:0:0:1 is
    // accepted and shown as ::1.
    const std::pair<std::string, std::string> cases[] = {
        {"PASV", "425 Use EPSV"},
        {"PORT 127,0,0,1,156,64", "501 Illegal PORT command"},
        {"EPSV 1", "522 Network protocol not supported, use (2)"},
        {"EPSV 3", "522 Network protocol not supported, use (2)"},
        {"EPRT |1|127.0.0.1|" + port + "|", "522 Network protocol not supported, use (2)"},
        {"EPRT |2|::2|" + port + "|", "501 Illegal EPRT command"}, // not the client
        {"EPRT |2|::1|80|", "501 Illegal EPRT command"},
        {"EPRT |2|::1|" + ControlPort() + "|", "501 Illegal EPRT command"},
        {"EPRT |2|::ffff:127.0.0.1|" + port + "|", "501 Illegal EPRT command"},
        {"EPRT |2|0:0:0:0:0:0:0:1|" + port + "|", "200 Data port changed to '[::1]:" + port + "'"},
        // A scope is no part of the address compared, nor of where the connection goes.
        {"EPRT |2|::1%lo|" + port + "|", "200 Data port changed to '[::1]:" + port + "'"},
    };
    for (const auto& [line, reply] : cases)
        EXPECT_EQ(Command(line), reply) << line;
    // Kept out of the table because the port in the reply differs from run to run.
    const std::string passive = Command("EPSV 2");
    EXPECT_GT(PassivePortOf(passive), 0) << passive;
    // Comes last because 211- opens a reply of several lines and the rest of them is left unread.
    EXPECT_EQ(Command("STAT").substr(0, 4), "211-");
}

// The mirror image of the test above: on an IPv4 connection both extended commands refuse family 2
// and name (1), while EPSV 1 is granted a port.
TEST(Ipv4Control, RefusesTheIpv6Family) {
    TempFolder root;
    TestHost host(root.Path());
    TVNSetDaemonOption(host.Daemon(), TVN_OPTION_PASSIVE_MODE, 1);
    Client client(host);
    ASSERT_EQ(client.Login(), "230 Login OK");
    EXPECT_EQ(client.Command("EPSV 2"), "522 Network protocol not supported, use (1)");
    EXPECT_EQ(client.Command("EPRT |2|::1|40000|"), "522 Network protocol not supported, use (1)");
    EXPECT_EQ(PassivePortOf(client.Command("EPSV 1")) > 0, true);
}

// A socket on :: takes IPv4 clients too and sees them under mapped addresses such as
// ::ffff:127.0.0.1. The daemon has to treat such a client as an IPv4 one throughout: in the
// greeting, the commands it may use and the origin shown to the host.
TEST(Ipv6DualStack, Ipv4AndIpv6ClientsShareADaemonOnTheWildcard) {
    TempFolder root;
    root.Write("f.txt", "dual");
    TestHost host(root.Path(), "::");
    ASSERT_NE(host.Daemon(), nullptr);
    TVNSetDaemonOption(host.Daemon(), TVN_OPTION_PASSIVE_MODE, 1);
    char address[64];
    int32_t port = 0;
    ASSERT_EQ(TVNGetSocketInfo(host.Daemon(), address, sizeof address, &port), 1);
    EXPECT_STREQ(address, "::");

    Client ipv4(host, host.Port(), "127.0.0.1");
    EXPECT_EQ(ipv4.ReadLine(), "220 Connected to 127.0.0.1:" + std::to_string(port) +
                                   ", another Tolvane site by Pellmoor Software")
        << "the mapped address shows as the IPv4 one it is";
    // The greeting has just been read for its text, so the dialogue is spelled out here; Login,
    // used for the other client, reads the greeting itself.
    ipv4.Command("USER bob");
    EXPECT_EQ(ipv4.Command("PASS pw"), "230 Login OK");
    Client ipv6(host, host.Port(), "::1");
    EXPECT_EQ(ipv6.Login(), "230 Login OK");

    // The IPv4 client keeps IPv4's commands: PASV's six numbers, PORT.
    const std::string passive = ipv4.Command("PASV");
    // Compares just the beginning, since the last two numbers are the passive port and change from
    // run to run.
    EXPECT_EQ(passive.rfind("227 Entering Passive Mode (127,0,0,1,", 0), 0u) << passive;
    EXPECT_EQ(ipv4.Command("RETR f.txt").substr(0, 4), "150 ");
    // Here the client connects after the 150, the other way round from Transfer above; the daemon
    // must accept either order.
    PassiveData data(host, PassivePortOf(passive));
    // No TYPE was sent, so the file travels as ASCII and gains the line end it lacks.
    EXPECT_EQ(data.ReadAll(), "dual\r\n");
    EXPECT_EQ(ipv4.ReadLine(), "226 Transfer complete");
    DataListener active(host);
    EXPECT_EQ(ipv4.Command(active.PortCommand()).substr(0, 4), "200 ");
    // The reply to PASV has room for a four-byte address only, so the IPv6 client is sent to EPSV
    // although the same daemon has just served PASV to its neighbour.
    EXPECT_EQ(ipv6.Command("PASV"), "425 Use EPSV");

    std::vector<UserInfo> users = host.Users();
    ASSERT_EQ(users.size(), 2u);
    // Users are listed in the order they connected, so the IPv4 client is first.
    EXPECT_EQ(std::string(users[0].origin).rfind("127.0.0.1:", 0), 0u) << users[0].origin;
    EXPECT_EQ(std::string(users[1].origin).rfind("[::1]:", 0), 0u) << users[1].origin;
    // Skips the six characters of "[::1]:", which leaves the port; the next line checks that it
    // holds nothing but digits.
    const std::string ipv6Port = std::string(users[1].origin).substr(6);
    EXPECT_EQ(ipv6Port.find_first_not_of("0123456789"), std::string::npos) << users[1].origin;
}

TEST(Ipv6Limits, CountConnectionsPerAddress) {
    TempFolder root;
    TestHost host(root.Path(), "::");
    ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), TVN_OPTION_MAX_PER_ADDRESS, 2), 1);
    // Keeps both connections open, as the limit applies to clients present at the same time.
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 2; ++i) {
        clients.push_back(std::make_unique<Client>(host, host.Port(), "::1"));
        EXPECT_EQ(clients.back()->ReadLine().substr(0, 4), "220 ");
    }
    Client third(host, host.Port(), "::1");
    // The connection is still accepted at the socket level; the refusal comes as a reply in place
    // of the greeting.
    EXPECT_EQ(third.ReadLine(), "421 Too many connections");
    // Another address of the loopback: not the same client.
    Client ipv4(host, host.Port(), "127.0.0.1");
    EXPECT_EQ(ipv4.ReadLine().substr(0, 4), "220 ");
}

// A subscriber usually holds a whole /64 and could change addresses within it at will, so distant
// IPv6 clients are counted together by their first 64 bits. Neighbours on the machine's own links
// are counted one by one.
TEST(AddressGroups, Ipv6ClientsBeyondTheMachinesLinksCountPerSubnet) {
    // Takes the parsed address without checking it, so the table may hold only text that Parse
    // accepts. The port plays no part in the group.
    auto address = [](const char* text) { return *tvn::SocketAddress::Parse(text, 21); };
    // Starts as an all-zero address with a length of 64 bits; the next line fills in the network
    // that is to pass for one of this machine's links.
    tvn::Ipv6Prefix onLink{{}, 64};
    inet_pton(AF_INET6, "2001:db8:aa::", &onLink.address);
    const tvn::Ipv6Prefix prefixes[] = {onLink};
    // A mapped address falls into the same group as the plain IPv4 one, so a client cannot be
    // counted twice by arriving through either kind of socket. 2001:db8:1:2:a:b:c:d and
    // 2001:db8:1:2::5 differ only after the first 64 bits and share a group. The link-local
    // address stays on its own, scope included, though it is not in the given prefix.
    const std::pair<const char*, const char*> cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:a:b:c:d", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::5", "2001:db8:1:2::/64"},
        {"2001:db8:aa::5", "2001:db8:aa::5"}, // on one of this machine's links
        {"fe80::1%1", "fe80::1%1"},
    };
    for (const auto& [text, group] : cases)
        EXPECT_EQ(tvn::AddressGroupOf(address(text), prefixes), group) << text;
}

TEST(SocketAddresses, NumericTextOfEitherFamilyAndNothingElse) {
    // A scope may be given as a number or as an interface name and is shown as a number: %lo
    // becomes %1, the loopback's index on Linux. It is refused on an IPv4 address, when it is
    // missing after the percent sign and when no such interface exists. Host names, shortened IPv4
    // forms and brackets are refused too, though Text itself puts brackets round IPv6.
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.1", "127.0.0.1:21"},
        {"::1", "[::1]:21"},
        {"::", "[::]:21"},
        {"::ffff:10.0.0.1", "10.0.0.1:21"},
        {"FE80::1%1", "[fe80::1%1]:21"},
        {"fe80::1%lo", "[fe80::1%1]:21"},
        {"localhost", ""},
        {"127.1", ""},
        {"10.0.0.1%1", ""},
        {"fe80::1%", ""},
        {"fe80::1%nosuchinterface", ""},
        {"[::1]", ""},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        auto parsed = tvn::SocketAddress::Parse(text, 21);
        // A refused text has no address to ask for its Text, so it is compared through a plain
        // string.
        EXPECT_EQ(parsed ? parsed->Text() : "", shown) << text;
    }
    EXPECT_TRUE(tvn::SocketAddress::Parse("fe80::1%1", 1)
                    ->SameHost(*tvn::SocketAddress::Parse("fe80::1", 2)))
        << "scopes and ports aside";
    // Both are loopback addresses of one machine, but of different families, and so do not count
    // as the same host.
    EXPECT_FALSE(
        tvn::SocketAddress::Parse("::1", 1)->SameHost(*tvn::SocketAddress::Parse("127.0.0.1", 1)));
}

TEST(Ipv6Daemons, TakeEveryNumericAddressAndRefuseOtherText) {
    TempFolder root;
    struct Case {
        const char* address;
        const char* shown; // nullptr: refused with EINVAL
    };
    // The mapped address is taken as the IPv4 address it stands for and is reported in that form.
    const Case cases[] = {
        {"::1", "::1"},
        {"::", "::"},
        {"::ffff:127.0.0.1", "127.0.0.1"},
        {"localhost", nullptr},
        {"::1%nosuchinterface", nullptr},
        {"[::1]", nullptr},
    };
    for (const Case& each : cases) {
        // Cleared for each row, so an EINVAL left by an earlier refusal cannot make this one pass.
        errno = 0;
        FtpDaemonHandle daemon = TVNCreateDaemon(each.address, 0, root.Path().c_str(), nullptr);
        if (!each.shown) {
            EXPECT_EQ(daemon, nullptr) << each.address;
            EXPECT_EQ(errno, EINVAL) << each.address;
            continue;
        }
        ASSERT_NE(daemon, nullptr) << each.address;
        char address[64];
        int32_t port = 0;
        EXPECT_EQ(TVNGetSocketInfo(daemon, address, sizeof address, &port), 1);
        EXPECT_STREQ(address, each.shown);
        TVNDestroyDaemon(daemon);
    }
}
