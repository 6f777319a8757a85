// SPDX-License-Identifier: MIT
// A transfer worker that runs out of memory ends its transfer as failed; the session and the
// process live on. The allocation is made to fail by replacing the global operator new of this
// test program, which the daemon linked into it uses too.
#include "daemon_limits.h"
#include "ftp_harness.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

namespace {
// The size of the one allocation that is to fail next; 0 when none is.
std::atomic<size_t> failingSize{0};

void* Allocate(size_t size) {
    size_t armed = size;
    if (failingSize.load(std::memory_order_relaxed) == size &&
        failingSize.compare_exchange_strong(armed, 0))
        throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
} // namespace

void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, size_t) noexcept {
    std::free(memory);
}

using namespace tvn::test;

TEST(WorkerFailure, ADownloadWithoutMemoryFailsAndTheSessionGoesOn) {
    TempFolder root;
    root.Write("text.txt", "one\ntwo\n");
    TestHost host(root.Path());
    Client client(host);
    client.ReadLine();
    client.Command("USER bob");
    ASSERT_EQ(client.Command("PASS pw"), "230 Login OK");
    client.Command("TYPE A");
    {
        DataListener data(host);
        client.Command(data.PortCommand());
        // An ASCII download takes a buffer of this size once its data connection is open.
        failingSize = tvn::kReceiveBuffer;
        ASSERT_TRUE(client.Command("RETR text.txt").starts_with("150 "));
        EXPECT_EQ(data.ReadAll(), "");
        EXPECT_EQ(client.ReadLine(), "550 Transfer failed");
        EXPECT_EQ(failingSize, 0u);
    }
    EXPECT_EQ(client.Command("NOOP"), "200 OK");
    DataListener data(host);
    client.Command(data.PortCommand());
    ASSERT_TRUE(client.Command("RETR text.txt").starts_with("150 "));
    EXPECT_EQ(data.ReadAll(), "one\r\ntwo\r\n");
    EXPECT_EQ(client.ReadLine(), "226 Transfer complete");
}
