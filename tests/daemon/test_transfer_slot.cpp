// SPDX-License-Identifier: MIT
// The commands that reach a transfer (ABOR, REIN, USER, QUIT) and a kill, in every state the
// transfer can be in, over real sockets: the exact replies in their order, a session usable at
// once afterwards, and nothing of the transfer left behind.
#include "ftp_harness.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace tvn::test;

namespace {

size_t EntriesOf(const char* folder) {
    size_t count = 0;
    if (DIR* dir = opendir(folder)) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}
size_t OpenDescriptors() {
    return EntriesOf("/proc/self/fd");
}
size_t Threads() {
    return EntriesOf("/proc/self/task");
}

// The host* states are a small binary download, which waits on the host's thread.
enum class State {
    kReserved,
    kConnecting,
    kAccepting,
    kHostConnecting,
    kHostAccepting,
    kMoving,
    kStopping
};

struct Row {
    State state;
    const char* command; // nullptr: the host kills the user
    std::vector<std::string> replies;
};

const std::string kAborted = "426 Connection closed; transfer aborted";
const std::string kAbortAnswer = "226 Attempting abort";
const std::string kLoggedOut = "220 User logged out, ready for new login";
const std::string kNeedPassword = "331 Need password";
const std::string kClosingData = "226 Closing data connection";
const std::string kGoodbye = "221 Closing control connection";

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (State state : {State::kReserved, State::kConnecting, State::kAccepting,
                        State::kHostConnecting, State::kHostAccepting, State::kMoving}) {
        rows.push_back({state, "ABOR", {kAborted, kAbortAnswer}});
        rows.push_back({state, "REIN", {kLoggedOut}});
        rows.push_back({state, "USER anna", {kNeedPassword}});
        rows.push_back({state, "QUIT", {kClosingData, kGoodbye}});
        rows.push_back({state, nullptr, {}});
    }
    // ABOR has already stopped the transfer, which may still be winding down.
    rows.push_back({State::kStopping, "ABOR", {"226 No transfer in progress"}});
    rows.push_back({State::kStopping, "REIN", {kLoggedOut}});
    rows.push_back({State::kStopping, "USER anna", {kNeedPassword}});
    rows.push_back({State::kStopping, "QUIT", {kGoodbye}});
    rows.push_back({State::kStopping, nullptr, {}});
    return rows;
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    static const char* states[] = {"Reserved",      "Connecting", "Accepting", "HostConnecting",
                                   "HostAccepting", "Moving",     "Stopping"};
    std::string command = info.param.command ? info.param.command : "Kill";
    command = command.substr(0, command.find(' '));
    return std::string(states[int(info.param.state)]) + "_" + command;
}

struct TransferInEveryState : ::testing::TestWithParam<Row> {
    TempFolder root;
    TestHost host{root.Path()};
    Client client{host};
    std::unique_ptr<DataListener> listener;
    std::unique_ptr<PassiveData> passiveData;
    int passivePort = 0;

    void SetUp() override {
        ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), TVN_OPTION_PASSIVE_MODE, 1), 1);
        ASSERT_EQ(client.Login(), "230 Login OK");
        root.Write("small.txt", "a small file\n");
        root.Write("big.bin", std::string(64 << 20, 'z'));
    }

    // An ASCII download, which a worker thread moves.
    void DownloadSmallFile() {
        const int port = PassivePortOf(client.Command("PASV"));
        PassiveData data(host, port);
        ASSERT_EQ(client.Command("RETR small.txt").substr(0, 4), "150 ");
        EXPECT_EQ(data.ReadAll(), "a small file\r\n");
        EXPECT_EQ(client.ReadLine(), "226 Transfer complete");
    }

    // Brings a download into state; the 150, where there is one to wait for, is read.
    void Enter(State state) {
        switch (state) {
        case State::kReserved:
            // A worker takes an ASCII download; the next line is read before it can send its
            // 150, toward a listener that could not take the connection anyway.
            listener = std::make_unique<DataListener>(host, DataListener::Shape{0});
            listener->FillQueue();
            client.Command(listener->PortCommand());
            client.Send("RETR small.txt\r\n");
            return;
        case State::kHostConnecting:
        case State::kConnecting:
            client.Command(state == State::kHostConnecting ? "TYPE I" : "TYPE A");
            listener = std::make_unique<DataListener>(host, DataListener::Shape{0});
            listener->FillQueue();
            client.Command(listener->PortCommand());
            ASSERT_EQ(client.Command("RETR small.txt").substr(0, 4), "150 ");
            return;
        case State::kHostAccepting:
        case State::kAccepting:
            client.Command(state == State::kHostAccepting ? "TYPE I" : "TYPE A");
            passivePort = PassivePortOf(client.Command("PASV"));
            ASSERT_NE(passivePort, 0);
            ASSERT_EQ(client.Command("RETR small.txt").substr(0, 4), "150 ");
            return;
        case State::kMoving:
        case State::kStopping:
            client.Command("TYPE I");
            passivePort = PassivePortOf(client.Command("PASV"));
            passiveData = std::make_unique<PassiveData>(host, passivePort);
            ASSERT_EQ(client.Command("RETR big.bin").substr(0, 4), "150 ");
            ASSERT_TRUE(host.WaitUntil([&] { return host.Users().at(0).transferState == 1; }));
            if (state == State::kStopping) {
                client.Send("ABOR\r\n");
                ASSERT_EQ(client.ReadLine(), kAborted);
                ASSERT_EQ(client.ReadLine(), kAbortAnswer);
            }
            return;
        }
    }
};

} // namespace

TEST_P(TransferInEveryState, RepliesInOrderAndLeavesNothing) {
    const Row& row = GetParam();
    // What a session keeps from its first transfer on (its stop signal) and what the process
    // starts once (a worker thread) are counted in.
    DownloadSmallFile();
    const size_t descriptors = OpenDescriptors();
    const size_t threads = Threads();
    Enter(row.state);
    if (HasFatalFailure())
        return;

    if (row.command)
        client.Send(std::string(row.command) + "\r\n");
    else
        ASSERT_EQ(TVNKillUser(host.Daemon(), host.UserHandles().at(0)), 1);
    std::string first = client.ReadLine();
    // Whether the worker sent its 150 before the next line came is up to the scheduler.
    if (row.state == State::kReserved && first.rfind("150 ", 0) == 0)
        first = client.ReadLine();
    std::vector<std::string> replies;
    if (!first.empty())
        replies.push_back(first);
    while (replies.size() < row.replies.size())
        replies.push_back(client.ReadLine());
    EXPECT_EQ(replies, row.replies);

    const bool ends = !row.command || std::string(row.command) == "QUIT";
    if (ends) {
        EXPECT_TRUE(client.WaitForClose());
    } else {
        EXPECT_TRUE(client.Silent(100)); // the stopped transfer has no reply of its own
        if (std::string(row.command) != "ABOR") {
            client.Command("USER bob"); // no greeting comes again
            ASSERT_EQ(client.Command("PASS pw"), "230 Login OK");
        }
        client.Command("TYPE A");
        DownloadSmallFile(); // usable at once
    }
    listener.reset();
    passiveData.reset();
    if (passivePort != 0) {
        EXPECT_TRUE(host.WaitUntil([&] { return !ThisProcessListensOn(passivePort); }));
    }
    EXPECT_TRUE(host.WaitUntil([&] { return OpenDescriptors() <= descriptors; }));
    EXPECT_TRUE(host.WaitUntil([&] { return Threads() <= threads; }));
}

INSTANTIATE_TEST_SUITE_P(Slot, TransferInEveryState, ::testing::ValuesIn(Rows()), RowName);

// A classic client sends the next command without waiting for the transfer's final reply:
// that reply must still come first, or every later reply is one command late.
TEST(TransferReplies, ALaterCommandIsAnsweredAfterTheFailedConnect) {
    TempFolder root;
    TestHost host{root.Path()};
    Client client{host};
    ASSERT_EQ(client.Login(), "230 Login OK");
    root.Write("f.txt", "f\n");
    // Bound and never listening: connections to it are refused, and no other program can take
    // the port meanwhile.
    const int refusing = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(refusing, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int refusingPort = ntohs(address.sin_port);
    for (int round = 0; round < 20; ++round) {
        client.Command("PORT 127,0,0,1," + std::to_string(refusingPort >> 8) + "," +
                       std::to_string(refusingPort & 255));
        client.Send("RETR f.txt\r\nNOOP\r\n");
        EXPECT_EQ(client.ReadLine().substr(0, 4), "150 ") << round;
        EXPECT_EQ(client.ReadLine(), "425 Cannot open data connection, WinSock error: 10061")
            << round;
        EXPECT_EQ(client.ReadLine(), "200 OK") << round;
    }
    close(refusing);
}
