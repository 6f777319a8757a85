// SPDX-License-Identifier: MIT
// What one client may take: connections, login and idle time, failed logins and the data
// port, with the limits set small on a real daemon and reached by real clients.
#include "ftp_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace tvn::test;

namespace {

struct Option {
    int32_t option;
    int32_t value;
};

// The clients that reach a limit; the last of them gets the reply of the limit.
using Reach = std::vector<std::unique_ptr<Client>> (*)(TestHost& host);

struct LimitCase {
    const char* name;
    std::vector<Option> options;
    Reach reach;
    const char* reply;
};

std::unique_ptr<Client> Greeted(TestHost& host) {
    auto client = std::make_unique<Client>(host);
    EXPECT_EQ(client->ReadLine().substr(0, 4), "220 ");
    return client;
}

std::unique_ptr<Client> LoggedIn(TestHost& host) {
    auto client = std::make_unique<Client>(host);
    EXPECT_EQ(client->Login(), "230 Login OK");
    return client;
}

std::vector<std::unique_ptr<Client>> ThreeConnections(TestHost& host) {
    std::vector<std::unique_ptr<Client>> clients;
    clients.push_back(Greeted(host));
    clients.push_back(Greeted(host));
    clients.push_back(std::make_unique<Client>(host));
    return clients;
}

std::vector<std::unique_ptr<Client>> TwoConnections(TestHost& host) {
    std::vector<std::unique_ptr<Client>> clients;
    clients.push_back(Greeted(host));
    clients.push_back(std::make_unique<Client>(host));
    return clients;
}

std::vector<std::unique_ptr<Client>> SilentAfterGreeting(TestHost& host) {
    std::vector<std::unique_ptr<Client>> clients;
    clients.push_back(Greeted(host));
    return clients;
}

// USER restarts the login time, yet a name without a password does not log in.
std::vector<std::unique_ptr<Client>> NameWithoutPassword(TestHost& host) {
    std::vector<std::unique_ptr<Client>> clients;
    clients.push_back(Greeted(host));
    EXPECT_EQ(clients.back()->Command("USER bob"), "331 Need password");
    return clients;
}

std::vector<std::unique_ptr<Client>> SilentAfterLogin(TestHost& host) {
    std::vector<std::unique_ptr<Client>> clients;
    clients.push_back(LoggedIn(host));
    EXPECT_EQ(clients.back()->Command("NOOP"), "200 OK");
    return clients;
}

// Bytes keep coming, but never a whole line.
std::vector<std::unique_ptr<Client>> TricklesAPartialLine(TestHost& host) {
    std::vector<std::unique_ptr<Client>> clients;
    clients.push_back(LoggedIn(host));
    Client& client = *clients.back();
    for (int i = 0; i < 100 && client.Silent(50); ++i)
        client.Send("x");
    return clients;
}

std::vector<std::unique_ptr<Client>> ThreeBadPasswords(TestHost& host) {
    std::vector<std::unique_ptr<Client>> clients;
    clients.push_back(Greeted(host));
    Client& client = *clients.back();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(client.Command("USER bob"), "331 Need password");
        EXPECT_EQ(client.Command("PASS bad"), "530 User name and password not permitted");
    }
    client.Command("USER bob");
    client.Send("PASS bad\r\n");
    return clients;
}

const LimitCase kLimitCases[] = {
    {"connections in all",
     {{TVN_OPTION_MAX_CONNECTIONS, 2}},
     ThreeConnections,
     "421 Too many connections"},
    {"connections per address",
     {{TVN_OPTION_MAX_PER_ADDRESS, 1}},
     TwoConnections,
     "421 Too many connections"},
    {"login time", {{TVN_OPTION_LOGIN_TIMEOUT_MS, 100}}, SilentAfterGreeting, "421 Login timeout"},
    {"login time after USER",
     {{TVN_OPTION_LOGIN_TIMEOUT_MS, 100}},
     NameWithoutPassword,
     "421 Login timeout"},
    {"idle time", {{TVN_OPTION_IDLE_TIMEOUT_MS, 100}}, SilentAfterLogin, "421 Idle timeout"},
    {"slow sender", {{TVN_OPTION_IDLE_TIMEOUT_MS, 200}}, TricklesAPartialLine, "421 Idle timeout"},
    {"failed logins",
     {{TVN_OPTION_LOGIN_FAILURE_LIMIT, 3}, {TVN_OPTION_LOGIN_FAILURE_DELAY_MS, 10}},
     ThreeBadPasswords,
     "530 User name and password not permitted"},
};

size_t OpenUsers(const TestHost& host) {
    size_t open = 0;
    for (const UserInfo& user : host.Users())
        open += user.connected != 0;
    return open;
}

} // namespace

TEST(Limits, AClientThatReachesALimitIsToldAndClosedWhileOthersAreServed) {
    for (const LimitCase& each : kLimitCases) {
        SCOPED_TRACE(each.name);
        TempFolder root;
        TestHost host(root.Path());
        host.loginPolicy = [](LoginRequest& request) {
            request.accepted = std::string(request.password) != "bad";
        };
        for (const Option& option : each.options)
            ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), option.option, option.value), 1);
        auto clients = each.reach(host);
        const size_t listed = host.Users().size();
        const size_t changes = host.events.size();
        Client& last = *clients.back();
        EXPECT_EQ(last.ReadLine(), each.reply);
        EXPECT_TRUE(last.WaitForClose());
        if (std::string(each.reply).find("Too many") != std::string::npos) {
            // Refused at the door: never listed, no UsersChanged.
            EXPECT_EQ(host.Users().size(), listed);
            EXPECT_EQ(OpenUsers(host), clients.size() - 1);
            EXPECT_EQ(host.events.size(), changes);
            // A user who has left frees his place at once, though he is still listed.
            clients.front()->CloseNow();
            ASSERT_TRUE(host.WaitUntil([&] { return OpenUsers(host) == clients.size() - 2; }));
        }
        clients.clear();
        ASSERT_TRUE(host.WaitUntil([&] { return OpenUsers(host) == 0; }));
        Client fresh(host);
        EXPECT_EQ(fresh.Login(), "230 Login OK");
        EXPECT_EQ(fresh.Command("NOOP"), "200 OK");
    }
}

// The seed's behaviour stays the default: nothing of the above without the options.
TEST(Limits, WithoutOptionsNothingIsLimited) {
    TempFolder root;
    TestHost host(root.Path());
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 8; ++i)
        clients.push_back(Greeted(host));
    Client& client = *clients.back();
    for (int i = 0; i < 5; ++i) {
        client.Command("USER bob");
        host.loginPolicy = [](LoginRequest& request) { request.accepted = 0; };
        EXPECT_EQ(client.Command("PASS bad"), "530 User name and password not permitted");
    }
    EXPECT_TRUE(client.Silent(100));
    EXPECT_EQ(client.Command("NOOP"), "200 OK");
}

// One connection cannot try more than the limit, and its pipelined guesses are read one at a
// time: a guess is not even seen before the answer to the one before it has gone out.
TEST(Limits, PipelinedGuessesWaitTheirTurnUpToTheLimit) {
    TempFolder root;
    TestHost host(root.Path());
    host.loginPolicy = [](LoginRequest& request) { request.accepted = 0; };
    TVNSetDaemonOption(host.Daemon(), TVN_OPTION_LOGIN_FAILURE_DELAY_MS, 20);
    TVNSetDaemonOption(host.Daemon(), TVN_OPTION_LOGIN_FAILURE_LIMIT, 3);
    Client guesser(host);
    guesser.ReadLine();
    std::string guesses;
    for (int i = 0; i < 10; ++i)
        guesses += "USER bob\r\nPASS guess" + std::to_string(i) + "\r\n";
    guesser.Send(guesses);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(guesser.ReadLine(), "331 Need password");
        EXPECT_EQ(host.loginNames.size(), size_t(i + 1));
        EXPECT_EQ(guesser.ReadLine(), "530 User name and password not permitted");
    }
    EXPECT_TRUE(guesser.WaitForClose());
    EXPECT_EQ(host.loginNames.size(), 3u);
}

// Guessing in parallel gains nothing: while their refusals wait, each of many connections has
// made one guess, and the other sessions are answered meanwhile.
TEST(Limits, ParallelGuessersMakeOneGuessPerDelayEachAndHoldNobody) {
    TempFolder root;
    TestHost host(root.Path());
    host.loginPolicy = [](LoginRequest& request) {
        request.accepted = std::string(request.user) == "honest";
    };
    // Longer than the test runs: the refusals are still waiting when it ends.
    TVNSetDaemonOption(host.Daemon(), TVN_OPTION_LOGIN_FAILURE_DELAY_MS, 600000);
    Client other(host);
    EXPECT_EQ(other.Login("honest", "pw"), "230 Login OK");
    std::vector<std::unique_ptr<Client>> guessers;
    for (int i = 0; i < 20; ++i) {
        guessers.push_back(Greeted(host));
        guessers.back()->Send("USER bob\r\nPASS a\r\nUSER bob\r\nPASS b\r\nUSER bob\r\nPASS c\r\n");
    }
    ASSERT_TRUE(host.WaitUntil([&] { return host.loginNames.size() == 21; }));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(other.Command("NOOP"), "200 OK");
    Client late(host);
    EXPECT_EQ(late.Login("honest", "pw"), "230 Login OK");
    EXPECT_EQ(host.loginNames.size(), 22u);
    for (auto& guesser : guessers) {
        EXPECT_EQ(guesser->ReadLine(), "331 Need password");
        EXPECT_TRUE(guesser->Silent(0));
    }
}

// A running transfer is never idle, however long it takes; once it ends the clock runs.
TEST(Limits, ARunningTransferIsNeverIdle) {
    TempFolder root;
    TestHost host(root.Path());
    TVNSetDaemonOption(host.Daemon(), TVN_OPTION_IDLE_TIMEOUT_MS, 100);
    Client client(host);
    ASSERT_EQ(client.Login(), "230 Login OK");
    DataListener data(host);
    ASSERT_EQ(client.Command(data.PortCommand()).substr(0, 4), "200 ");
    client.Send("STOR slow.bin\r\n");
    ASSERT_TRUE(data.Accept());
    EXPECT_EQ(client.ReadLine().substr(0, 4), "150 ");
    // Each round waits at least 50 ms, so the transfer outlasts the idle time many times.
    for (int i = 0; i < 10; ++i) {
        data.SendAll("piece");
        EXPECT_TRUE(client.Silent(50));
    }
    data.CloseData();
    EXPECT_EQ(client.ReadLine(), "226 Transfer complete");
    EXPECT_EQ(root.Read("slow.bin").size(), 50u);
    EXPECT_EQ(client.ReadLine(), "421 Idle timeout");
    EXPECT_TRUE(client.WaitForClose());
}

// PORT and EPRT never aim at a port below 1024 nor at the daemon itself, also through a
// port number over 16 bits; the target stays what it was.
TEST(Limits, PortRefusesServicePortsAndTheDaemonsOwn) {
    TempFolder root;
    root.Write("a.txt", "hello");
    TestHost host(root.Path());
    TVNSetDaemonOption(host.Daemon(), TVN_OPTION_PASSIVE_MODE, 1);
    Client client(host);
    ASSERT_EQ(client.Login(), "230 Login OK");
    DataListener data(host);
    ASSERT_EQ(client.Command(data.PortCommand()).substr(0, 4), "200 ");
    const int own = host.Port();
    for (const std::string& target :
         {std::string("0,21"), std::string("0,0"), std::string("3,255"), std::string("256,22"),
          std::to_string(own >> 8) + "," + std::to_string(own & 255),
          std::to_string((own >> 8) + 256) + "," + std::to_string(own & 255)}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(client.Command("PORT 127,0,0,1," + target), "501 Illegal PORT command");
    }
    for (const std::string& port : {std::string("0"), std::string("21"), std::string("1023"),
                                    std::string("65536"), std::to_string(own)}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(client.Command("EPRT |1|127.0.0.1|" + port + "|"), "501 Illegal EPRT command");
    }
    EXPECT_EQ(client.Command("PORT 127,0,0,1,4,0"), "200 Data port changed to '127.0.0.1:1024'");
    ASSERT_EQ(client.Command(data.PortCommand()).substr(0, 4), "200 ");
    EXPECT_EQ(client.Command("PORT 127,0,0,1,0,80"), "501 Illegal PORT command");
    EXPECT_EQ(client.Command("TYPE I"), "200 Type set to 'IMAGE'");
    client.Send("RETR a.txt\r\n");
    ASSERT_TRUE(data.Accept());
    EXPECT_EQ(data.ReadAll(), "hello");
}

// The daemon's connection to a PORT target that never answers (its queue is full) ends at the
// data-connection time with 425, and the session goes on.
TEST(Limits, AnActiveDataConnectionNotMadeInTheDataConnectionTimeIs425) {
    TempFolder root;
    root.Write("a.txt", "hello");
    TestHost host(root.Path());
    ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), TVN_OPTION_DATA_CONNECTION_TIMEOUT_MS, 1), 1);
    Client client(host);
    ASSERT_EQ(client.Login(), "230 Login OK");
    DataListener data(host, DataListener::Shape{0});
    data.FillQueue();
    ASSERT_EQ(client.Command(data.PortCommand()).substr(0, 4), "200 ");
    EXPECT_EQ(client.Command("RETR a.txt").substr(0, 4), "150 ");
    EXPECT_EQ(client.ReadLine(), "425 Cannot open data connection, WinSock error: 10060");
    EXPECT_EQ(client.Command("NOOP"), "200 OK");
}

namespace {

// Holds every descriptor of the process but free ones, up to a low limit, while it lives.
class DescriptorsTaken {
public:
    explicit DescriptorsTaken(int free) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
        close(lowest);
        rlimit low = saved_;
        low.rlim_cur = rlim_t(lowest) + 64;
        setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held_.push_back(fd);
        for (; free > 0 && !held_.empty(); --free) {
            close(held_.back());
            held_.pop_back();
        }
    }
    ~DescriptorsTaken() {
        for (int fd : held_)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> held_;
};

} // namespace

// With too few descriptors a transfer gets 425 at whichever step finds none: its file's, its
// stop signal's (a worker without one could neither wait for its client nor be stopped, and the
// client would connect to a port nobody takes), or, once the limit is back, its data
// connection's, when the worker came to it first. With enough, the client gets its file. The
// session goes on after each.
TEST(Limits, ATransferWithoutTheDescriptorsItNeedsIs425AndTheSessionGoesOn) {
    TempFolder root;
    root.Write("a.txt", "hello\n");
    TestHost host(root.Path());
    ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), TVN_OPTION_PASSIVE_MODE, 1), 1);
    Client client(host);
    ASSERT_EQ(client.Login(), "230 Login OK");
    bool served = false;
    for (int free = 0; free < 16 && !served; ++free) {
        const int port = PassivePortOf(client.Command("PASV"));
        ASSERT_NE(port, 0);
        std::string reply;
        {
            DescriptorsTaken taken(free);
            reply = client.Command("RETR a.txt"); // ASCII: a worker's
        }
        if (reply.starts_with("150 ")) {
            PassiveData data(host, port);
            const std::string received = data.ReadAll(3000);
            data.CloseData();
            reply = client.ReadLine();
            served = reply == "226 Transfer complete";
            if (served) {
                EXPECT_EQ(received, "hello\r\n");
            }
        }
        if (!served) {
            ASSERT_EQ(reply, "425 Cannot open data connection") << free << " free";
        }
        ASSERT_EQ(client.Command("NOOP"), "200 OK") << free << " free";
    }
    EXPECT_TRUE(served);
}
