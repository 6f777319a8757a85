// SPDX-License-Identifier: MIT
// The exports, the listener and the user list, through real connections on 127.0.0.1.
#include "ftp_harness.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>

using namespace tvn::test;

namespace {

// The count includes the entries . and .. and the descriptor that reads the folder, so it is of
// use only for comparing with another count taken the same way.
int OpenDescriptors() {
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    while (readdir(folder))
        ++count;
    closedir(folder);
    return count;
}

} // namespace

TEST(LibraryInterface, GreetsWithTheAddressAndPortTheClientReached) {
    TempFolder root;
    TestHost host(root.Path());
    ASSERT_NE(host.Daemon(), nullptr);
    Client client(host);
    EXPECT_EQ(client.ReadLine(), "220 Connected to 127.0.0.1:" + std::to_string(host.Port()) +
                                     ", another Tolvane site by Pellmoor Software");
    // Waits for the event, so the test does not depend on whether it or the greeting comes first.
    ASSERT_TRUE(host.WaitUntil([&] { return !host.events.empty(); }));
    EXPECT_EQ(host.events[0], UsersChanged);
}

TEST(LibraryInterface, AllInterfacesReportsZeroAddressAndGreetsWithTheReachedOne) {
    TempFolder root;
    // The cast gives both elements of the list one type; a bare nullptr beside a string literal
    // would leave the type of the list undeduced.
    for (const char* address : {static_cast<const char*>(nullptr), ""}) {
        TestHost host(root.Path(), address);
        ASSERT_NE(host.Daemon(), nullptr);
        char text[32];
        int32_t port = 0;
        ASSERT_EQ(TVNGetSocketInfo(host.Daemon(), text, sizeof text, &port), 1);
        EXPECT_STREQ(text, "0.0.0.0");
        Client client(host);
        EXPECT_NE(client.ReadLine().find("Connected to 127.0.0.1:" + std::to_string(port)),
                  std::string::npos);
    }
}

TEST(LibraryInterface, RefusesWhatItCannotListenOn) {
    TempFolder root;
    // Holds a port for the first row of the table, which then finds it in use.
    TestHost first(root.Path());
    ASSERT_NE(first.Daemon(), nullptr);
    // errno tells the host why, from the call that failed.
    struct Case {
        const char* address;
        int32_t port;
        int error;
    } cases[] = {
        {"127.0.0.1", first.Port(), EADDRINUSE},
        {"localhost", 0, EINVAL},
        {"127.0.0", 0, EINVAL},
        {"1.2.3.4.5", 0, EINVAL},
        {"999.1.1.1", 0, EINVAL},
        {"127.0.0.1", 70000, EINVAL},
        {"127.0.0.1", -1, EINVAL},
        {"192.0.2.1", 0, EADDRNOTAVAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + std::to_string(c.port));
        // Cleared for each row, so the code found afterwards must come from this call.
        errno = 0;
        EXPECT_EQ(TVNCreateDaemon(c.address, c.port, root.Path().c_str(), nullptr), nullptr);
        EXPECT_EQ(errno, c.error) << strerror(errno);
    }
    errno = 0;
    // The address and port are good here; it is the missing root folder that is refused.
    EXPECT_EQ(TVNCreateDaemon("127.0.0.1", 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // The first daemon is untouched by the failed attempts.
    Client client(first);
    EXPECT_EQ(client.ReadLine().substr(0, 4), "220 ");
}

// Only where the system keeps low ports for privileged programs and this one has no such right.
TEST(LibraryInterface, ALowPortWithoutTheRightFailsWithEacces) {
    TempFolder root;
    FtpDaemonHandle daemon = TVNCreateDaemon("127.0.0.1", 1, root.Path().c_str(), nullptr);
    // Saved at once, because destroying the daemon or reporting a result may overwrite errno.
    const int error = errno;
    if (daemon)
        TVNDestroyDaemon(daemon);
    // The system checks the right before whether the port is free: in use means allowed.
    if (daemon || error == EADDRINUSE)
        GTEST_SKIP() << "this process may bind port 1";
    EXPECT_EQ(error, EACCES) << strerror(error);
}

// A thread that once had no descriptors to spare for its event loop gets one later.
TEST(LibraryInterface, AnEventLoopThatCouldNotStartIsTriedAgain) {
    TempFolder root;
    // A new thread is used because the main one may already have its event loop from earlier
    // tests, and then nothing would need to be started under the limit.
    std::thread([&] {
        rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit none = saved;
        // Lowers just the soft limit. The hard limit stays as it was, so the saved value can be
        // set again without special rights.
        none.rlim_cur = 0;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
        const int starved = TVNGetEventFd();
        // Restored before the first result is checked, since the limit holds for the whole process
        // and the rest of the test needs descriptors.
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
        EXPECT_EQ(starved, -1);
        // The failure must not be remembered: the same thread asks again and gets a working loop,
        // which then carries a daemon.
        EXPECT_GE(TVNGetEventFd(), 0);
        FtpDaemonHandle daemon = TVNCreateDaemon("127.0.0.1", 0, root.Path().c_str(), nullptr);
        EXPECT_NE(daemon, nullptr);
        TVNDestroyDaemon(daemon);
    }).join();
}

// The size counts the terminating zero. With 1 there is room for that alone, with 4 for "127" and
// the zero. A cut address still counts as success, and the port is reported in full.
TEST(LibraryInterface, SocketInfoCutsTheAddressToTheBuffer) {
    TempFolder root;
    TestHost host(root.Path());
    char text[4] = {'x', 'x', 'x', 'x'};
    int32_t port = 0;
    EXPECT_EQ(TVNGetSocketInfo(host.Daemon(), text, 1, &port), 1);
    EXPECT_EQ(text[0], '\0');
    // Shows that nothing was written past the one byte allowed.
    EXPECT_EQ(text[1], 'x');
    EXPECT_EQ(port, host.Port());
    EXPECT_EQ(TVNGetSocketInfo(host.Daemon(), text, 4, &port), 1);
    EXPECT_STREQ(text, "127");
    // A missing daemon, text buffer or port pointer makes the call fail with 0.
    EXPECT_EQ(TVNGetSocketInfo(host.Daemon(), nullptr, 4, &port), 0);
    EXPECT_EQ(TVNGetSocketInfo(host.Daemon(), text, 4, nullptr), 0);
    EXPECT_EQ(TVNGetSocketInfo(nullptr, text, 4, &port), 0);
}

TEST(LibraryInterface, NullHandlesChangeNothing) {
    UserInfo info;
    EXPECT_EQ(TVNDestroyDaemon(nullptr), 0);
    EXPECT_EQ(TVNGetFirstUser(nullptr, &info), nullptr);
    EXPECT_EQ(TVNGetNextUser(nullptr, nullptr, &info), nullptr);
    EXPECT_EQ(TVNKillUser(nullptr, nullptr), 0);
    TempFolder root;
    TestHost host(root.Path());
    // The same answers are expected from a living daemon that has no users yet.
    EXPECT_EQ(TVNGetFirstUser(host.Daemon(), &info), nullptr);
    EXPECT_EQ(TVNKillUser(host.Daemon(), nullptr), 0);
}

TEST(LibraryInterface, EnumeratesInConnectionOrderAndKillsTheMiddleOne) {
    TempFolder root;
    TestHost host(root.Path());
    Client first(host), second(host), third(host);
    // Logs the clients in as user1, user2 and user3, in the order they connected, so the names
    // below reveal the order of the list.
    for (Client* client : {&first, &second, &third})
        client->Login("user" + std::to_string(client == &first ? 1 : client == &second ? 2 : 3));
    auto users = host.Users();
    ASSERT_EQ(users.size(), 3u);
    EXPECT_STREQ(users[0].userName, "user1");
    EXPECT_STREQ(users[1].userName, "user2");
    EXPECT_STREQ(users[2].userName, "user3");
    EXPECT_EQ(users[0].loggedIn, 1);
    EXPECT_EQ(users[0].connected, 1);

    // Taken before the kill, so that the handle of the removed user is still at hand for the last
    // check.
    auto handles = host.UserHandles();
    // The last user has no successor. The info pointer may be null when only the handle is wanted.
    EXPECT_EQ(TVNGetNextUser(host.Daemon(), handles[2], nullptr), nullptr);
    EXPECT_EQ(TVNKillUser(host.Daemon(), handles[1]), 1);
    EXPECT_TRUE(second.WaitForClose());
    users = host.Users();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_STREQ(users[0].userName, "user1");
    EXPECT_STREQ(users[1].userName, "user3");
    // A handle that is no longer listed finds nothing.
    EXPECT_EQ(TVNGetNextUser(host.Daemon(), handles[1], nullptr), nullptr);
}

// The walk remembers where it stands; a step from any other handle must still be right.
TEST(LibraryInterface, NextUserOfAnyHandleIsTheOneConnectedAfterIt) {
    TempFolder root;
    TestHost host(root.Path());
    Client first(host), second(host), third(host);
    for (Client* client : {&first, &second, &third})
        client->Login("someone");
    auto handles = host.UserHandles();
    ASSERT_EQ(handles.size(), 3u);
    // The steps jump forwards, go back and repeat themselves. An answer taken from the remembered
    // place, and not from the handle passed in, would be wrong for at least one of them.
    const struct {
        size_t from;
        UserHandle next;
    } steps[] = {{1, handles[2]}, {0, handles[1]}, {0, handles[1]},
                 {2, nullptr},    {1, handles[2]}, {0, handles[1]}};
    for (const auto& step : steps)
        EXPECT_EQ(TVNGetNextUser(host.Daemon(), handles[step.from], nullptr), step.next)
            << "after user " << step.from;
    EXPECT_EQ(TVNGetFirstUser(host.Daemon(), nullptr), handles[0]);
    EXPECT_EQ(TVNGetNextUser(host.Daemon(), handles[2], nullptr), nullptr);
}

TEST(LibraryInterface, KillWithAnotherDaemonsUserDestroysNothing) {
    TempFolder root;
    TestHost host(root.Path());
    Client client(host);
    client.ReadLine();
    FtpDaemonHandle other = TVNCreateDaemon("127.0.0.1", 0, root.Path().c_str(), nullptr);
    // The call reports 1 although this user belongs to the other daemon. What matters is that the
    // user stays listed and, as the NOOP shows, connected.
    EXPECT_EQ(TVNKillUser(other, host.UserHandles()[0]), 1);
    EXPECT_EQ(host.Users().size(), 1u);
    EXPECT_EQ(client.Command("NOOP"), "200 OK");
    TVNDestroyDaemon(other);
}

TEST(LibraryInterface, DisconnectedClientStaysListedWithoutItsDescriptor) {
    TempFolder root;
    TestHost host(root.Path());
    // Taken when the daemon is up but no client is, so both ends of the connection made below must
    // be gone for the counts to match.
    int before = OpenDescriptors();
    {
        Client client(host);
        client.Login("anna");
        // Drops the events of connecting and logging in, which leaves the departure as the one
        // event to be found. The client closes at the end of this block without sending QUIT.
        host.events.clear();
    }
    ASSERT_TRUE(host.WaitUntil([&] { return !host.events.empty(); }));
    EXPECT_EQ(host.events, std::vector<int32_t>{UsersChanged});
    auto users = host.Users();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].connected, 0);
    EXPECT_EQ(users[0].loggedIn, 0);
    // Name and login are cleared with the connection, but the origin stays, so the host can still
    // tell who has left.
    EXPECT_STREQ(users[0].userName, "");
    EXPECT_NE(std::string(users[0].origin).find("127.0.0.1:"), std::string::npos);
    // The descriptor went with the client, though the user is still listed.
    EXPECT_EQ(OpenDescriptors(), before);
}

// Leaving is not the same as being killed: TVNKillUser takes the user off the list, while after
// QUIT the entry stays, marked as neither connected nor logged in.
TEST(LibraryInterface, QuitLeavesTheUserListedAsGone) {
    TempFolder root;
    TestHost host(root.Path());
    Client client(host);
    client.Login("anna");
    host.events.clear();
    EXPECT_EQ(client.Command("QUIT"), "221 Closing control connection");
    EXPECT_TRUE(client.WaitForClose());
    // The host hears of the line and then of the user's leaving.
    EXPECT_EQ(host.events, (std::vector<int32_t>{UsersChanged, UsersChanged}));
    auto users = host.Users();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].connected, 0);
    EXPECT_EQ(users[0].loggedIn, 0);
    EXPECT_STREQ(users[0].userName, "");
}

// The cut name is what the host's login check receives and also what the user list shows
// afterwards, so the two agree.
TEST(LibraryInterface, LongNamesAreCutAtTheFieldWidth) {
    TempFolder root;
    TestHost host(root.Path());
    Client client(host);
    std::string name(300, 'n');
    client.Login(name);
    ASSERT_EQ(host.loginNames.size(), 1u);
    EXPECT_EQ(host.loginNames[0], std::string(255, 'n'));
    EXPECT_EQ(std::string(host.Users()[0].userName), std::string(255, 'n'));
}

// The clients are at different stages, one logged in and one just greeted, and both must simply
// see the connection close.
TEST(LibraryInterface, DestroyClosesEveryConnectionWithoutAReply) {
    TempFolder root;
    TestHost host(root.Path());
    Client first(host), second(host);
    first.Login();
    second.ReadLine();
    host.events.clear();
    host.DestroyDaemon();
    EXPECT_TRUE(first.WaitForClose());
    EXPECT_TRUE(second.WaitForClose());
    EXPECT_TRUE(first.ReadLine(10).empty());
    // Lets anything still waiting in the event loop run. A destroyed daemon must not report its
    // users' departure.
    host.Pump();
    EXPECT_TRUE(host.events.empty());
}

TEST(LibraryInterface, TheCallbackMayKillTheUserWhoseLineItHandles) {
    TempFolder root;
    TestHost host(root.Path());
    Client client(host);
    client.ReadLine();
    // Set after the greeting has been read, so the first event it handles is meant to be that of a
    // command line. It kills whoever is listed, whatever the event, and walks a list fetched
    // beforehand, so the kills do not disturb the loop.
    host.onEvent = [&](int32_t) {
        for (UserHandle user : host.UserHandles())
            TVNKillUser(host.Daemon(), user);
    };
    // Both lines go out together, so the second may already have been received when the first
    // one's event removes the user. It must not be carried out for a user who no longer exists.
    client.Send("NOOP\r\nNOOP\r\n");
    EXPECT_TRUE(client.WaitForClose());
    EXPECT_TRUE(client.ReadLine(10).empty()); // killed before the reply
    EXPECT_TRUE(host.Users().empty());
}

TEST(LibraryInterface, TheCallbackMayDestroyTheDaemonItServes) {
    TempFolder root;
    FtpDaemonHandle daemon = nullptr;
    // The callback is a plain function pointer, so its lambda can capture nothing. A static
    // pointer is the way it reaches the local handle.
    static FtpDaemonHandle* target = nullptr;
    target = &daemon;
    daemon = TVNCreateDaemon("127.0.0.1", 0, root.Path().c_str(), [](int32_t, LoginRequest*) {
        // The daemon is destroyed from within its own call, so it must not touch its own state
        // once the callback returns. The handle is then set to null, which is what the wait below
        // looks for.
        TVNDestroyDaemon(*target);
        *target = nullptr;
    });
    char text[32];
    int32_t port = 0;
    TVNGetSocketInfo(daemon, text, sizeof text, &port);
    // Serves only to keep the event loop running, since the daemon under test was created without
    // a TestHost. Connecting is enough to trigger the callback.
    TestHost pump(root.Path());
    Client client(pump, port);
    EXPECT_TRUE(pump.WaitUntil([&] { return daemon == nullptr; }));
    EXPECT_TRUE(client.WaitForClose());
}
