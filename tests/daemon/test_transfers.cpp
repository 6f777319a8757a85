// SPDX-License-Identifier: MIT
// Downloads, uploads and listings over real data connections in active mode.
#include "ftp_harness.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace tvn::test;

namespace {

std::string OpeningReply(const DataListener& data) {
    return "150 Opening data connection to '127.0.0.1:" + std::to_string(data.Port()) + "'";
}

struct Transfers : ::testing::Test {
    TempFolder root;
    TestHost host{root.Path()};
    Client client{host};
    std::unique_ptr<DataListener> data;

    void SetUp() override {
        client.ReadLine();
        client.Command("USER bob");
        ASSERT_EQ(client.Command("PASS pw"), "230 Login OK");
    }
    // A fresh data listener named with PORT, then the command; true when the data connection
    // is being opened toward that listener.
    bool Start(const std::string& command) {
        data = std::make_unique<DataListener>(host);
        client.Command(data->PortCommand());
        return client.Command(command) == OpeningReply(*data);
    }
    std::string Retrieve(const std::string& type, const std::string& name) {
        client.Command("TYPE " + type);
        EXPECT_TRUE(Start("RETR " + name));
        std::string bytes = data->ReadAll();
        EXPECT_EQ(client.ReadLine(), "226 Transfer complete") << name;
        return bytes;
    }
    void Store(const std::string& type, const std::string& name, const std::string& bytes) {
        client.Command("TYPE " + type);
        EXPECT_TRUE(Start("STOR " + name));
        data->SendAll(bytes);
        data->CloseData();
        EXPECT_EQ(client.ReadLine(), "226 Transfer complete") << name;
    }
    std::set<std::string> ListNames(const std::string& command) {
        EXPECT_TRUE(Start(command));
        std::istringstream lines(data->ReadAll());
        EXPECT_EQ(client.ReadLine(), "226 List complete") << command;
        std::set<std::string> names;
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.back(), '\r');
            line.pop_back();
            names.insert(line.substr(line.rfind(' ') + 1));
        }
        return names;
    }
};

} // namespace

TEST_F(Transfers, ImageDownloadsSendTheFileExactly) {
    for (size_t size : {size_t(0), size_t(1), size_t(8096 * 2 + 4048), size_t(3 << 20) + 7}) {
        std::string bytes = RandomBytes(size, unsigned(size));
        root.Write("f.bin", bytes);
        EXPECT_EQ(Retrieve("I", "f.bin"), bytes) << size;
    }
}

TEST_F(Transfers, AsciiDownloadsChangeOnlyLineEnds) {
    const std::string longLine(8095, 'x');
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a\nb", "a\r\nb\r\n"},
        {"a\r\n", "a\r\n"},
        {"a\rb\n", "a\rb\r\n"},
        {"a\x1a"
         "b",
         "a\x1a"
         "b\r\n"},
        {longLine + "\n" + longLine + "yz", longLine + "\r\n" + longLine + "yz\r\n"},
    };
    for (const auto& [file, wire] : cases) {
        root.Write("t.txt", file);
        EXPECT_EQ(Retrieve("A", "t.txt"), wire) << testing::PrintToString(file);
    }
}

TEST_F(Transfers, UploadsStoreImageExactlyAndAsciiWithLocalLineEnds) {
    const std::string bytes = RandomBytes(1 << 20, 7);
    Store("I", "up.bin", bytes);
    EXPECT_EQ(root.Read("up.bin"), bytes);
    Store("A", "up.txt", "a\r\nb\nc\rd\r\n");
    EXPECT_EQ(root.Read("up.txt"), "a\nb\nc\rd\n");
    Store("I", "up.txt", ""); // an upload over a file empties it first
    EXPECT_EQ(root.Read("up.txt"), "");
    root.MakeFolder("sub");
    Store("I", "sub/in.bin", "x");
    EXPECT_EQ(root.Read("sub/in.bin"), "x");
}

TEST_F(Transfers, AnUploadWhoseConnectionBreaksFailsAndKeepsWhatCame) {
    client.Command("TYPE I");
    ASSERT_TRUE(Start("STOR cut.bin"));
    data->SendAll("partial");
    ASSERT_TRUE(host.WaitUntil([&] { return root.Read("cut.bin") == "partial"; }));
    data->ResetData();
    EXPECT_EQ(client.ReadLine(), "426 Connection closed; transfer aborted");
    EXPECT_EQ(root.Read("cut.bin"), "partial");
}

TEST_F(Transfers, NothingListeningOnTheDataPortIsRefusedConnection) {
    root.Write("f.txt", "x");
    int port;
    {
        DataListener closed(host);
        port = closed.Port();
    }
    client.Command("PORT 127,0,0,1," + std::to_string(port >> 8) + "," +
                   std::to_string(port & 255));
    EXPECT_EQ(client.Command("RETR f.txt"),
              "150 Opening data connection to '127.0.0.1:" + std::to_string(port) + "'");
    EXPECT_EQ(client.ReadLine(), "425 Cannot open data connection, WinSock error: 10061");
    EXPECT_TRUE(client.Silent(100));
    EXPECT_EQ(client.Command("ABOR"), "226 No transfer in progress");
}

TEST_F(Transfers, WhatIsMissingHiddenOrOutsideIsUnavailable) {
    root.Write(".hidden", "x");
    std::filesystem::create_symlink("/etc/hostname", root.Path() + "/link");
    std::filesystem::create_directory_symlink("/tmp", root.Path() + "/outside");
    const std::pair<std::string, std::string> cases[] = {
        {"RETR missing", "550 File unavailable"},
        {"RETR .hidden", "550 File unavailable"},
        {"RETR ../etc/passwd", "550 File unavailable"},
        {"RETR /../../etc/passwd", "550 File unavailable"},
        {"RETR ..\\..\\etc\\passwd", "550 File unavailable"},
        {"RETR link", "550 File unavailable"},
        {"RETR /etc/passwd", "550 File unavailable"},
        {"LIST ../", "550 File unavailable"},
        {"LIST outside", "550 File unavailable"},
        {"STOR ../escape", "550 Path unavailable"},
        {"STOR outside/escape", "550 Path unavailable"},
        {"STOR missing/x", "550 Path unavailable"},
    };
    for (const auto& [line, reply] : cases)
        EXPECT_EQ(client.Command(line), reply) << line;
    EXPECT_FALSE(std::filesystem::exists("/tmp/escape"));
}

// Only regular files are sent or written, nothing is written through a link, and nothing is
// reached inside a hidden folder; all of it is refused before any data connection.
TEST_F(Transfers, WhatIsNoPlainFileOrLiesInAHiddenFolderIsRefusedAtOnce) {
    namespace fs = std::filesystem;
    root.MakeFolder("folder");
    root.MakeFolder(".ssh");
    root.Write(".ssh/id_rsa", "key");
    root.Write("plain.txt", "x");
    ASSERT_EQ(mkfifo((root.Path() + "/fifo").c_str(), 0600), 0);
    fs::create_symlink("plain.txt", root.Path() + "/inside-link");
    fs::create_symlink(".ssh/id_rsa", root.Path() + "/key-link");
    const std::pair<std::string, std::string> cases[] = {
        {"RETR folder", "550 File unavailable"},
        {"RETR fifo", "550 File unavailable"},
        {"RETR .ssh/id_rsa", "550 File unavailable"},
        {"RETR key-link", "550 File unavailable"},
        {"STOR fifo", "550 Path unavailable"},
        {"STOR folder", "550 Path unavailable"},
        {"STOR inside-link", "550 Path unavailable"},
        {"STOR .bashrc", "550 Path unavailable"},
        {"STOR .ssh/authorized_keys", "550 Path unavailable"},
        {"LIST .ssh", "550 File unavailable"},
    };
    for (const auto& [line, reply] : cases) {
        data = std::make_unique<DataListener>(host);
        client.Command(data->PortCommand());
        EXPECT_EQ(client.Command(line), reply) << line;
    }
    EXPECT_FALSE(fs::exists(root.Path() + "/.bashrc"));
    EXPECT_FALSE(fs::exists(root.Path() + "/.ssh/authorized_keys"));
    EXPECT_EQ(root.Read("plain.txt"), "x");
    // A link that stays inside still leads to its file for a download.
    EXPECT_EQ(Retrieve("I", "inside-link"), "x");
}

TEST_F(Transfers, ListingsShowWhatTheUserMaySee) {
    root.Write("a.txt", "hello");
    root.Write("B.TXT", "");
    root.Write(".hidden", "");
    root.MakeFolder("sub/deeper");
    using Names = std::set<std::string>;
    EXPECT_EQ(ListNames("LIST"), (Names{"a.txt", "B.TXT", "sub"}));
    EXPECT_EQ(ListNames("LIST *.txt"), (Names{"a.txt", "B.TXT"}));
    EXPECT_EQ(ListNames("LIST sub"), (Names{"deeper"})); // listed from the top of the site
    client.Command("CWD sub");
    EXPECT_EQ(ListNames("LIST"), (Names{"..", "deeper"}));
    EXPECT_EQ(ListNames("LIST -la"), (Names{"..", "deeper"}));
    EXPECT_EQ(ListNames("LIST .."), (Names{"a.txt", "B.TXT", "sub"}));

    EXPECT_TRUE(Start("LIST /a.txt"));
    std::string line = data->ReadAll();
    EXPECT_EQ(client.ReadLine(), "226 List complete");
    EXPECT_EQ(line.substr(0, 36), "-rw-rw-rw- 1 user user            5 ");
    EXPECT_EQ(line.substr(line.size() - 8), " a.txt\r\n");
}

// Clients send ls options; a name with a leading dash is still reached through "./".
TEST_F(Transfers, ListingsSkipLeadingOptionWords) {
    root.Write("-dash.txt", "");
    root.Write("a.txt", "");
    root.MakeFolder("pub/docs");
    using Names = std::set<std::string>;
    const std::pair<std::string, Names> cases[] = {
        {"LIST -a", {"-dash.txt", "a.txt", "pub"}},
        {"LIST -la", {"-dash.txt", "a.txt", "pub"}},
        {"LIST -la pub", {"docs"}},
        {"LIST -l -a pub", {"docs"}},
        {"LIST -dash.txt", {"-dash.txt", "a.txt", "pub"}},
        {"LIST ./-dash.txt", {"-dash.txt"}},
    };
    for (const auto& [line, names] : cases)
        EXPECT_EQ(ListNames(line), names) << line;
}

TEST_F(Transfers, TheHostHearsWhenATransferStartsAndEnds) {
    root.Write("f.bin", "x");
    client.Command("TYPE I");
    host.events.clear();
    ASSERT_TRUE(Start("RETR f.bin"));
    data->ReadAll();
    EXPECT_EQ(client.ReadLine(), "226 Transfer complete");
    ASSERT_TRUE(host.WaitUntil([&] {
        return host.Users().at(0).transferState == 0 &&
               std::count(host.events.begin(), host.events.end(), UsersChanged) >= 4;
    }));
    // PORT, RETR, the worker's open and its end.
    EXPECT_EQ(std::string(host.Users()[0].transferFile), root.Path() + "/f.bin");
}

// A small binary download starts on the event thread; a worker takes over where the client is
// not ready yet, and finishes it or stops it as it would any other.
struct SlowClientDownload : Transfers {
    const std::string bytes = RandomBytes(64 << 10, 64);

    void SetUp() override {
        Transfers::SetUp();
        root.Write("f.bin", bytes);
        client.Command("TYPE I");
    }
    bool StartTo(DataListener::Shape shape) {
        data = std::make_unique<DataListener>(host, shape);
        client.Command(data->PortCommand());
        return client.Command("RETR f.bin") == OpeningReply(*data);
    }
    // A few segments of 536 bytes in flight: the file does not fit what the client takes at once.
    bool StartToNarrowWindow() { return StartTo({4, 536, 2048}); }
};

TEST_F(SlowClientDownload, ADataConnectionThatOpensLateGetsTheFile) {
    data = std::make_unique<DataListener>(host, DataListener::Shape{0});
    data->FillQueue();
    client.Command(data->PortCommand());
    ASSERT_EQ(client.Command("RETR f.bin"), OpeningReply(*data));
    EXPECT_TRUE(client.Silent(100));
    // The daemon's connection request comes again about a second later, and is taken then.
    data->EmptyQueue();
    EXPECT_TRUE(data->ReadAll() == bytes);
    EXPECT_EQ(client.ReadLine(), "226 Transfer complete");
}

TEST_F(SlowClientDownload, AFileLargerThanTheClientsWindowArrivesWhole) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(StartToNarrowWindow());
        EXPECT_TRUE(data->ReadAll() == bytes) << round; // not printed: 64 KiB of noise
        EXPECT_EQ(client.ReadLine(), "226 Transfer complete") << round;
    }
}

// Read by a worker then, for the event thread does not wait for the disk.
TEST_F(SlowClientDownload, AFileOutOfThePageCacheArrivesWhole) {
    for (int round = 0; round < 3; ++round) {
        const int file = open((root.Path() + "/f.bin").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(file, 0);
        fdatasync(file);
        posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
        close(file);
        ASSERT_TRUE(StartTo({}));
        EXPECT_TRUE(data->ReadAll() == bytes) << round;
        EXPECT_EQ(client.ReadLine(), "226 Transfer complete") << round;
    }
}

// Run where the kernel's TCP buffers stay small (ctest gives it a network namespace of its own):
// a send buffer grown past the file would take it whole, and nothing would be left to wait for.
TEST_F(SlowClientDownload, AnAbortEndsItWhileItWaits) {
    ASSERT_TRUE(StartToNarrowWindow());
    ASSERT_TRUE(data->Accept());
    ASSERT_TRUE(client.Silent(200)) << "the daemon's send buffer took the whole file";
    ASSERT_TRUE(host.WaitUntil([&] { return host.Users().at(0).transferState == 1; }));
    EXPECT_EQ(client.Command("ABOR"), "426 Connection closed; transfer aborted");
    EXPECT_EQ(client.ReadLine(), "226 Attempting abort");
    EXPECT_LT(data->ReadAll(5000).size(), bytes.size());
    EXPECT_EQ(client.Command("NOOP"), "200 OK");
}

// A download that the client does not read is held up in its send; every way of stopping it
// must end it promptly, with the stop reply while the control connection lasts.
struct StoppedDownload : Transfers {
    void StartUnreadDownload() {
        root.Write("big.bin", std::string(64 << 20, 'z'));
        client.Command("TYPE I");
        ASSERT_TRUE(Start("RETR big.bin"));
        ASSERT_TRUE(data->Accept());
        ASSERT_TRUE(host.WaitUntil([&] { return host.Users().at(0).transferState == 1; }));
    }
    // The data connection ends short of the file.
    void ExpectCutShort() {
        EXPECT_LT(data->ReadAll(5000).size(), size_t(64 << 20));
        EXPECT_TRUE(host.WaitUntil(
            [&] { return host.Users().empty() || host.Users()[0].transferState == 0; }));
    }
};

TEST_F(StoppedDownload, Abort) {
    StartUnreadDownload();
    EXPECT_EQ(client.Command("ABOR"), "426 Connection closed; transfer aborted");
    EXPECT_EQ(client.ReadLine(), "226 Attempting abort");
    ExpectCutShort();
    EXPECT_TRUE(client.Silent(100));
    EXPECT_EQ(client.Command("NOOP"), "200 OK");
}

// What a classic client sends on Ctrl-C: IAC IP and IAC as urgent data, then DM and ABOR.
TEST_F(StoppedDownload, AbortBehindTelnetInterruptAndSynch) {
    StartUnreadDownload();
    ASSERT_EQ(send(client.Descriptor(), "\xff\xf4\xff", 3, MSG_OOB), 3);
    client.Send("\xf2"
                "ABOR\r\n");
    EXPECT_EQ(client.ReadLine(), "426 Connection closed; transfer aborted");
    EXPECT_EQ(client.ReadLine(), "226 Attempting abort");
    ExpectCutShort();
    EXPECT_EQ(client.Command("NOOP"), "200 OK");
}

TEST_F(StoppedDownload, Quit) {
    StartUnreadDownload();
    client.Send("QUIT\r\n");
    EXPECT_EQ(client.ReadLine(), "226 Closing data connection");
    EXPECT_EQ(client.ReadLine(), "221 Closing control connection");
    EXPECT_TRUE(client.WaitForClose());
    ExpectCutShort();
}

TEST_F(StoppedDownload, NewUser) {
    StartUnreadDownload();
    EXPECT_EQ(client.Command("USER anna"), "331 Need password");
    ExpectCutShort();
    EXPECT_TRUE(client.Silent(100)); // the stopped download has no reply of its own
}

TEST_F(StoppedDownload, ClientDisconnect) {
    StartUnreadDownload();
    client.CloseNow();
    ExpectCutShort();
    EXPECT_TRUE(host.WaitUntil([&] { return host.Users().at(0).connected == 0; }));
}

TEST_F(StoppedDownload, Kill) {
    StartUnreadDownload();
    TVNKillUser(host.Daemon(), host.UserHandles().at(0));
    EXPECT_TRUE(host.Users().empty());
    ExpectCutShort();
    EXPECT_TRUE(client.WaitForClose());
}

TEST_F(StoppedDownload, Destroy) {
    StartUnreadDownload();
    host.DestroyDaemon();
    ExpectCutShort();
    EXPECT_TRUE(client.WaitForClose());
}

// Rounds, because whether the reset lands in a wait or in a write is up to the scheduler; a
// write after it must fail, not raise SIGPIPE in this process.
TEST_F(StoppedDownload, DataConnectionResetByTheClient) {
    StartUnreadDownload();
    for (int round = 0; round < 20; ++round) {
        if (round > 0) {
            ASSERT_TRUE(Start("RETR big.bin"));
            ASSERT_TRUE(data->Accept());
            ASSERT_TRUE(host.WaitUntil([&] { return host.Users().at(0).transferState == 1; }));
        }
        data->ResetData();
        EXPECT_EQ(client.ReadLine(), "426 Connection closed; transfer aborted") << round;
        EXPECT_TRUE(host.WaitUntil([&] { return host.Users().at(0).transferState == 0; }));
    }
    EXPECT_EQ(client.Command("NOOP"), "200 OK");
}

TEST_F(Transfers, AnUploadWaitingForDataStopsWhenAsked) {
    client.Command("TYPE I");
    ASSERT_TRUE(Start("STOR quiet.bin"));
    ASSERT_TRUE(data->Accept());
    ASSERT_TRUE(host.WaitUntil([&] { return host.Users().at(0).transferState == 2; }));
    EXPECT_EQ(client.Command("ABOR"), "426 Connection closed; transfer aborted");
    EXPECT_EQ(client.ReadLine(), "226 Attempting abort");
    EXPECT_EQ(data->ReadAll(), ""); // the daemon closed its end
    EXPECT_EQ(root.Read("quiet.bin"), "");
}

// A stop reaches only the transfer running when it was asked for: the session's next
// downloads and uploads move all their bytes, with no listing in between to drain a stale stop.
struct StopThenTransfer : StoppedDownload,
                          ::testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(StopThenTransfer, TheNextTransfersMoveAllTheirBytes) {
    const auto [command, running] = GetParam();
    if (running) {
        StartUnreadDownload();
    } else {
        root.Write("first.bin", "first");
        EXPECT_EQ(Retrieve("I", "first.bin"), "first");
    }
    client.Send(std::string(command) + "\r\n");
    // Only ABOR answers for the stopped transfer, with its 426 first.
    const bool abort = std::string(command) == "ABOR";
    std::vector<std::string> replies;
    for (size_t i = 0; i < (running && abort ? 2u : 1u); ++i)
        replies.push_back(client.ReadLine());
    if (running) {
        if (abort) {
            EXPECT_EQ(replies.front(), "426 Connection closed; transfer aborted");
        }
        ExpectCutShort();
    }
    if (std::string(command) != "ABOR") {
        if (std::string(command) != "USER bob") {
            EXPECT_EQ(client.Command("USER bob"), "331 Need password");
        }
        ASSERT_EQ(client.Command("PASS pw"), "230 Login OK") << command;
    }
    const std::string bytes = RandomBytes(300000, 11);
    root.Write("next.bin", bytes);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Retrieve("I", "next.bin"), bytes) << command << " round " << round;
        Store("I", "up.bin", bytes);
        EXPECT_EQ(root.Read("up.bin"), bytes) << command << " round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopThenTransfer,
    ::testing::Combine(::testing::Values("ABOR", "REIN", "USER bob", "PASS pw"), ::testing::Bool()),
    [](const auto& test) {
        std::string name = std::get<0>(test.param);
        name = name.substr(0, name.find(' '));
        return name + (std::get<1>(test.param) ? "WhileRunning" : "AfterOne");
    });
