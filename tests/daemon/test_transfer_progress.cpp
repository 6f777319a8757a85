// SPDX-License-Identifier: MIT
// TVNGetTransferProgress read while real transfers run over throttled data connections: the
// bytes grow and end at the file's size; the record's size rule; and the count of ends.
#include "ftp_harness.h"

#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tvn::test;

namespace {

constexpr size_t kFileSize = 8 << 20;
constexpr size_t kPiece = 64 << 10;

struct TransferProgressTest : ::testing::Test {
    TempFolder root;
    TestHost host{root.Path()};
    Client client{host};
    std::unique_ptr<DataListener> data;

    void SetUp() override {
        client.ReadLine();
        client.Command("USER bob");
        ASSERT_EQ(client.Command("PASS pw"), "230 Login OK");
    }

    UserHandle User() const { return host.UserHandles().at(0); }

    TransferProgress Progress() {
        TransferProgress progress{};
        progress.structSize = sizeof progress;
        EXPECT_EQ(TVNGetTransferProgress(host.Daemon(), User(), &progress), 1);
        return progress;
    }

    // Opens an active data connection with a small receive buffer for command.
    void Start(const std::string& command) {
        data = std::make_unique<DataListener>(host, DataListener::Shape{4, 0, 16 << 10});
        client.Command(data->PortCommand());
        ASSERT_TRUE(client.Command(command).starts_with("150")) << command;
        ASSERT_TRUE(data->Accept());
    }

    // Reads one piece of the download, pumping the host while it waits.
    size_t ReadPiece(std::string& received) {
        char buffer[kPiece];
        for (int round = 0; round < 1000; ++round) {
            pollfd ready{data->DataDescriptor(), POLLIN, 0};
            if (poll(&ready, 1, 10) == 1) {
                const ssize_t got = recv(data->DataDescriptor(), buffer, sizeof buffer, 0);
                if (got > 0)
                    received.append(buffer, size_t(got));
                return got > 0 ? size_t(got) : 0;
            }
            host.Pump();
        }
        return 0;
    }
};

TEST_F(TransferProgressTest, ADownloadReadSlowlyGrowsToTheFilesSize) {
    const std::string file = RandomBytes(kFileSize, 3);
    root.Write("big.bin", file);
    client.Command("TYPE I");
    Start("RETR big.bin");
    std::string received;
    int64_t last = -1;
    int growths = 0;
    while (received.size() < file.size() && ReadPiece(received) > 0) {
        host.Pump();
        const TransferProgress progress = Progress();
        if (progress.outcome != TVN_TRANSFER_RUNNING)
            continue;
        EXPECT_EQ(progress.kind, TVN_TRANSFER_DOWNLOAD);
        EXPECT_STREQ(progress.sitePath, "/big.bin");
        EXPECT_EQ(progress.size, int64_t(kFileSize));
        EXPECT_EQ(progress.binary, 1);
        EXPECT_EQ(progress.number, 1u);
        // Counted as each send returns: the one under way shows once it is done.
        EXPECT_LE(progress.bytes, int64_t(kFileSize));
        EXPECT_GE(progress.bytes, last);
        growths += progress.bytes > last;
        last = progress.bytes;
    }
    EXPECT_EQ(received.size(), file.size());
    data->CloseData();
    EXPECT_EQ(client.ReadLine(), "226 Transfer complete");
    // Seen on its way, piece by piece, not only at the start and the end.
    EXPECT_GE(growths, 3);
    const TransferProgress ended = Progress();
    EXPECT_EQ(ended.outcome, TVN_TRANSFER_COMPLETED);
    EXPECT_EQ(ended.bytes, int64_t(kFileSize));
    EXPECT_GE(ended.elapsedMs, 0);
    EXPECT_GT(ended.startedMs, int64_t(1'600'000'000'000));
}

TEST_F(TransferProgressTest, AnUploadSentInPiecesGrowsToWhatWasSent) {
    const std::string file = RandomBytes(kFileSize, 4);
    client.Command("TYPE I");
    Start("STOR up.bin");
    int64_t last = -1;
    for (size_t sent = 0; sent < file.size(); sent += kPiece) {
        data->SendAll(file.substr(sent, kPiece));
        host.Pump();
        const TransferProgress progress = Progress();
        ASSERT_EQ(progress.outcome, TVN_TRANSFER_RUNNING);
        EXPECT_EQ(progress.kind, TVN_TRANSFER_UPLOAD);
        EXPECT_STREQ(progress.sitePath, "/up.bin");
        EXPECT_EQ(progress.size, -1);
        EXPECT_LE(progress.bytes, int64_t(sent + kPiece));
        EXPECT_GE(progress.bytes, last);
        last = progress.bytes;
    }
    data->CloseData();
    EXPECT_EQ(client.ReadLine(), "226 Transfer complete");
    const TransferProgress ended = Progress();
    EXPECT_EQ(ended.outcome, TVN_TRANSFER_COMPLETED);
    EXPECT_EQ(ended.bytes, int64_t(kFileSize));
    EXPECT_EQ(root.Read("up.bin"), file);
}

TEST_F(TransferProgressTest, AnAbortedAndAFailedTransferSaySo) {
    root.Write("big.bin", RandomBytes(kFileSize, 5));
    client.Command("TYPE I");
    Start("RETR big.bin");
    std::string received;
    ReadPiece(received);
    client.Send("ABOR\r\n");
    EXPECT_EQ(client.ReadLine(), "426 Connection closed; transfer aborted");
    EXPECT_EQ(client.ReadLine(), "226 Attempting abort");
    EXPECT_EQ(Progress().outcome, TVN_TRANSFER_ABORTED);
    EXPECT_EQ(Progress().number, 1u);

    data = std::make_unique<DataListener>(host);
    client.Command(data->PortCommand());
    ASSERT_TRUE(client.Command("RETR big.bin").starts_with("150"));
    ASSERT_TRUE(data->Accept());
    data->ResetData();
    // 425 when the reset comes before the daemon has seen its connect complete, else 426.
    const std::string broken = client.ReadLine();
    EXPECT_TRUE(broken.starts_with("425") || broken.starts_with("426")) << broken;
    const TransferProgress failed = Progress();
    EXPECT_EQ(failed.outcome, TVN_TRANSFER_FAILED);
    EXPECT_EQ(failed.number, 2u);
}

// The host may look for finished transfers only when the count of ends has moved: it must move
// once per end, before the notice that follows it, and never for a command.
TEST_F(TransferProgressTest, TheCountOfEndsMovesOncePerTransferAndNeverForACommand) {
    std::vector<uint64_t> seen;
    host.onEvent = [&](int32_t event) {
        if (event == UsersChanged)
            seen.push_back(TVNGetTransferEnds(host.Daemon()));
    };
    auto noops = [&] {
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(client.Command("NOOP"), "200 OK");
    };
    noops();
    root.Write("small.txt", "a few words\n");
    const struct {
        const char* command;
        bool upload;
    } transfers[] = {{"RETR small.txt", false},
                     {"LIST", false},
                     {"STOR up.txt", true},
                     {"RETR missing.txt", false}};
    uint64_t ended = 0;
    for (const auto& transfer : transfers) {
        data = std::make_unique<DataListener>(host);
        client.Command(data->PortCommand());
        const std::string opening = client.Command(transfer.command);
        if (opening.starts_with("150")) {
            ASSERT_TRUE(data->Accept());
            if (transfer.upload)
                data->SendAll("up\n");
            else
                data->ReadAll();
            data->CloseData();
            EXPECT_TRUE(client.ReadLine().starts_with("226")) << transfer.command;
            ++ended;
        }
        ASSERT_TRUE(host.WaitUntil([&] { return !seen.empty() && seen.back() == ended; }))
            << transfer.command;
    }
    EXPECT_EQ(ended, 3u);
    noops();
    EXPECT_EQ(seen.back(), ended);
    EXPECT_EQ(TVNGetTransferEnds(host.Daemon()), ended);
    EXPECT_EQ(TVNGetTransferEnds(nullptr), 0u);
}

TEST_F(TransferProgressTest, TheRecordIsFilledUpToTheSizeEitherSideKnows) {
    TransferProgress none{};
    none.structSize = sizeof none;
    ASSERT_EQ(TVNGetTransferProgress(host.Daemon(), User(), &none), 1);
    EXPECT_EQ(none.kind, TVN_TRANSFER_NONE);
    EXPECT_EQ(none.number, 0u);
    EXPECT_STREQ(none.sitePath, "");
    EXPECT_STREQ(none.client, "");
    // What the client says of itself travels in the record.
    ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), TVN_OPTION_EXTENDED_COMMANDS, 1), 1);
    ASSERT_TRUE(client.Command("CLNT lftp/4.9.2").starts_with("200"));
    ASSERT_EQ(TVNGetTransferProgress(host.Daemon(), User(), &none), 1);
    EXPECT_STREQ(none.client, "lftp/4.9.2");

    // A caller that knows a larger record gets what the library has, and its size.
    struct Larger {
        TransferProgress known;
        char later[64];
    } larger;
    std::memset(&larger, 0x5a, sizeof larger);
    larger.known.structSize = sizeof larger;
    ASSERT_EQ(TVNGetTransferProgress(host.Daemon(), User(), &larger.known), 1);
    EXPECT_EQ(larger.known.structSize, sizeof(TransferProgress));
    EXPECT_EQ(larger.known.kind, TVN_TRANSFER_NONE);
    for (char c : larger.later)
        EXPECT_EQ(c, 0x5a);

    // A smaller one, a missing one and a user of no daemon get nothing.
    TransferProgress smaller;
    std::memset(&smaller, 0x5a, sizeof smaller);
    smaller.structSize = sizeof smaller - 1;
    EXPECT_EQ(TVNGetTransferProgress(host.Daemon(), User(), &smaller), 0);
    EXPECT_EQ(smaller.structSize, sizeof smaller - 1);
    EXPECT_EQ(smaller.kind, 0x5a5a5a5a);
    EXPECT_EQ(TVNGetTransferProgress(host.Daemon(), User(), nullptr), 0);
    EXPECT_EQ(TVNGetTransferProgress(nullptr, User(), &none), 0);
    int notAUser = 0;
    EXPECT_EQ(TVNGetTransferProgress(host.Daemon(), &notAUser, &none), 0);
}

} // namespace
