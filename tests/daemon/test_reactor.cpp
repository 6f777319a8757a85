// SPDX-License-Identifier: MIT
// The event loop's posted work: from other threads it wakes the host; from a handler it runs
// before the same ProcessEvents returns, without a wake-up, yet never keeps the host for ever.
#include "reactor.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <thread>

namespace tvn {
namespace {

bool Readable(int fd, int millis) {
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, millis) == 1;
}

struct ReactorPosts : ::testing::Test {
    std::shared_ptr<Reactor> reactor = Reactor::ForThisThread();

    void SetUp() override {
        ASSERT_TRUE(reactor);
        // What earlier tests on this thread left behind.
        while (Readable(reactor->Fd(), 0))
            reactor->ProcessEvents();
    }
    // Runs task as a handler would: during ProcessEvents, from a timer due now.
    void RunDuringEvents(std::function<void()> task) {
        reactor->RunAt(Reactor::Clock::now(), std::move(task));
        ASSERT_TRUE(Readable(reactor->Fd(), 5000));
        reactor->ProcessEvents();
    }
};

TEST_F(ReactorPosts, AnotherThreadsPostWakesTheHost) {
    int ran = 0;
    std::thread([&] { reactor->Post([&] { ++ran; }); }).join();
    ASSERT_TRUE(Readable(reactor->Fd(), 5000));
    reactor->ProcessEvents();
    EXPECT_EQ(ran, 1);
}

TEST_F(ReactorPosts, AHandlersPostRunsBeforeTheCallReturnsWithoutAWakeUp) {
    std::vector<int> order;
    RunDuringEvents([&] {
        reactor->Post([&] {
            order.push_back(2);
            reactor->Post([&] { order.push_back(3); });
        });
        order.push_back(1);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(Readable(reactor->Fd(), 0));
}

TEST_F(ReactorPosts, WorkThatPostsItselfAgainIsLeftToTheNextCall) {
    constexpr int kRounds = 1000;
    int ran = 0;
    std::function<void()> again = [&] {
        if (++ran < kRounds)
            reactor->Post(again);
    };
    RunDuringEvents(again);
    const int firstCall = ran;
    EXPECT_GT(firstCall, 1);
    EXPECT_LT(firstCall, kRounds);
    ASSERT_TRUE(Readable(reactor->Fd(), 0)) << "the host must come back for the rest";
    for (int call = 0; call < kRounds && Readable(reactor->Fd(), 0); ++call)
        reactor->ProcessEvents();
    EXPECT_EQ(ran, kRounds);
}

} // namespace
} // namespace tvn
