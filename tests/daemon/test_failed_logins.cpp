// SPDX-License-Identifier: MIT
// Refused logins counted per client address: guessing on many connections at once is cut off
// at the same bound as on one, the back-off doubles up to its longest, and another address is
// served meanwhile.
#include "failed_logins.h"
#include "ftp_harness.h"

#include <gtest/gtest.h>
#include <memory>

using namespace tvn::test;
using tvn::FailedLogins;

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

const FailedLogins::Rules kRules{3, minutes(10), minutes(1), minutes(60)};

} // namespace

TEST(FailedLogins, BackOffDoublesUpToItsLongestAndStartsAgainAfterGoodBehaviour) {
    FailedLogins table;
    FailedLogins::Clock::time_point now{};
    // Each step: refusals at now, then how long the address stays turned away.
    const minutes backoffs[] = {minutes(1),  minutes(2),  minutes(4),  minutes(8),
                                minutes(16), minutes(32), minutes(60), minutes(60)};
    for (minutes backoff : backoffs) {
        SCOPED_TRACE(backoff.count());
        for (int i = 0; i < kRules.limit; ++i) {
            EXPECT_FALSE(table.IsBlocked("10.0.0.1", now));
            table.Record("10.0.0.1", now, kRules);
        }
        EXPECT_TRUE(table.IsBlocked("10.0.0.1", now + backoff - seconds(1)));
        EXPECT_FALSE(table.IsBlocked("10.0.0.2", now));
        now += backoff;
        EXPECT_FALSE(table.IsBlocked("10.0.0.1", now));
    }
    // Refusals spread wider than the window never add up.
    for (int i = 0; i < 3 * kRules.limit; ++i) {
        now += minutes(11);
        table.Record("10.0.0.3", now, kRules);
        EXPECT_FALSE(table.IsBlocked("10.0.0.3", now));
    }
    // An hour and more without a refusal: the next back-off is the first again.
    now += minutes(61);
    for (int i = 0; i < kRules.limit; ++i)
        table.Record("10.0.0.1", now, kRules);
    EXPECT_TRUE(table.IsBlocked("10.0.0.1", now + seconds(59)));
    EXPECT_FALSE(table.IsBlocked("10.0.0.1", now + minutes(1)));
}

TEST(FailedLogins, TheTableKeepsItsSizeAndLetsTheOldestGo) {
    FailedLogins table;
    FailedLogins::Clock::time_point now{};
    for (int i = 0; i < kRules.limit; ++i)
        table.Record("10.0.0.1", now, kRules);
    ASSERT_TRUE(table.IsBlocked("10.0.0.1", now));
    // Many more addresses than the table holds, each once: the first one is let go at last.
    for (int i = 0; i < 5000; ++i)
        table.Record("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                     now + seconds(1), kRules);
    EXPECT_FALSE(table.IsBlocked("10.0.0.1", now));
}

// 40 connections from one address guess passwords in turn: after ten refusals over all of
// them, each further guess and each new connection from that address gets 421, the right
// password too, while a client from another address logs in.
TEST(FailedLogins, ParallelGuessersAreCutOffWhileAnotherAddressLogsIn) {
    constexpr int kConnections = 40;
    constexpr int kRounds = 3;
    TempFolder root;
    TestHost host(root.Path());
    host.loginPolicy = [](LoginRequest& request) {
        request.accepted = std::string(request.password) == "right";
        request.fullAccess = 1;
    };
    for (auto [option, value] : {std::pair{TVN_OPTION_ADDRESS_FAILURE_LIMIT, 10},
                                 {TVN_OPTION_ADDRESS_FAILURE_WINDOW_MS, 600000},
                                 {TVN_OPTION_ADDRESS_BACKOFF_MS, 60000},
                                 {TVN_OPTION_ADDRESS_BACKOFF_MAX_MS, 3600000}})
        ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), option, value), 1);
    Client honest(host);
    ASSERT_EQ(honest.ReadLine().substr(0, 4), "220 ");
    std::vector<std::unique_ptr<Client>> guessers;
    for (int i = 0; i < kConnections; ++i) {
        guessers.push_back(std::make_unique<Client>(host));
        ASSERT_EQ(guessers.back()->ReadLine().substr(0, 4), "220 ");
    }
    int refused = 0;
    int turnedAway = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (auto& guesser : guessers) {
            if (guesser->Descriptor() < 0)
                continue;
            guesser->Command("USER bob");
            const std::string reply = guesser->Command("PASS guess" + std::to_string(round));
            if (reply == "530 User name and password not permitted") {
                ++refused;
            } else {
                EXPECT_EQ(reply, "421 Too many failed logins");
                EXPECT_TRUE(guesser->WaitForClose());
                guesser->CloseNow();
                ++turnedAway;
            }
        }
    }
    EXPECT_EQ(refused, 10);
    EXPECT_EQ(turnedAway, kConnections);
    Client late(host);
    EXPECT_EQ(late.ReadLine(), "421 Too many failed logins");
    EXPECT_TRUE(late.WaitForClose());
    honest.Command("USER bob");
    EXPECT_EQ(honest.Command("PASS right"), "421 Too many failed logins");
    Client other(host, host.Port(), "127.0.0.2");
    EXPECT_EQ(other.Login("bob", "right"), "230 Login OK");
}
