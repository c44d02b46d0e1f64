// The general building blocks the engine stands on: the value inside its
// lock, one-shot functions, hand-shakes and thread handles.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/handshake.h"
#include "core/locked.h"
#include "core/once_function.h"
#include "core/thread.h"

#ifndef _WIN32
#include <pthread.h>
#endif

namespace tav {
namespace {

using namespace std::chrono_literals;

TEST(Locked, TheValueIsReachedOnlyThroughAGuardThatHoldsTheLock) {
    Locked<std::vector<int>> locked(std::vector<int>{1});
    {
        auto guard = locked.lock();
        guard->push_back(2);
        // The lock is not recursive: even the thread that holds the guard gets nothing from
        // try_lock. The second thread below must be refused as well.
        EXPECT_FALSE(locked.try_lock()) << "held by the guard";
        std::thread other([&] { EXPECT_FALSE(locked.try_lock()); });
        other.join();
    }
    auto again = locked.try_lock();
    ASSERT_TRUE(again);
    // The first star opens the optional, the second goes through the guard to the vector.
    EXPECT_EQ(**again, (std::vector<int>{1, 2}));
}

TEST(Locked, ConcurrentChangesAreSerialised) {
    Locked<int> counter(0);
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // The temporary guard lives until the end of the full expression, so reading, adding
            // and writing back all happen under one lock.
            for (int i = 0; i < 1000; ++i) ++*counter.lock();
        });
    }
    // Destroying the jthreads joins them, so all 4 * 1000 additions are done before the count is
    // read.
    threads.clear();
    EXPECT_EQ(*counter.lock(), 4000);
}

TEST(OnceFunction, RunsOnceReleasesItsCapturesAndMovesAlong) {
    auto token = std::make_shared<int>(5);
    // The unique_ptr makes this lambda move-only, so the wrapper must not need to copy it. The
    // shared token lets the test count when the captures die.
    OnceFunction<int(int)> f = [owned = std::make_unique<int>(2), token](int x) {
        return x * *owned + *token;
    };
    EXPECT_EQ(token.use_count(), 2);
    OnceFunction<int(int)> moved = std::move(f);
    EXPECT_FALSE(f);
    ASSERT_TRUE(moved);
    // The call is made on an rvalue because it uses the function up: 10 * 2 + 5 = 25, after which
    // the wrapper is empty and the token has one owner again.
    EXPECT_EQ(std::move(moved)(10), 25);
    EXPECT_FALSE(moved) << "spent";
    EXPECT_EQ(token.use_count(), 1) << "the captures went with the call";
}

TEST(Handshake, DeliversOneValueOrReportsThatTheOtherSideGaveUp) {
    auto [tx, rx] = make_handshake<std::uint32_t>();
    std::jthread reporter([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(tx.send(42));
        EXPECT_FALSE(tx.send(43)) << "one value only";
    });
    EXPECT_EQ(rx.wait(), 42u);

    auto [tx2, rx2] = make_handshake<std::uint32_t>();
    // Assigning an empty sender drops the real one without a value; the waiting side must wake
    // with nullopt instead of hanging.
    std::jthread silent([tx = std::move(tx2)]() mutable { tx = {}; });
    EXPECT_EQ(rx2.wait(), std::nullopt);

    auto [tx3, rx3] = make_handshake<int>();
    // With the receiver gone, send reports failure, so the sender learns that its value went
    // nowhere.
    rx3 = {};
    EXPECT_FALSE(tx3.send(1)) << "nobody waits any more";
}

TEST(JoinHandle, ToldFinishedWithoutBlockingAndGivesTheResult) {
    std::atomic<bool> release{false};
    auto handle = spawn_thread(system_thread_starter(), "tavrune-test", [&] {
        while (!release.load()) std::this_thread::sleep_for(1ms);
        return 7;
    });
    ASSERT_TRUE(handle);
    EXPECT_FALSE(handle->finished());
    // Until this store the thread can't end, which makes the unfinished check above certain and
    // not a matter of timing.
    release = true;
    while (!handle->finished()) std::this_thread::sleep_for(1ms);
    const auto result = handle->join();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 7);
    EXPECT_FALSE(*handle) << "empty after the join";
}

TEST(JoinHandle, AnEscapingExceptionBecomesTheFault) {
    auto handle =
        spawn_thread(system_thread_starter(), "", []() -> int { throw std::runtime_error("부서짐"); });
    // An exception leaving a plain std::thread would end the whole process. Here it is caught on
    // the thread and its text comes back through join as the error.
    const auto result = handle->join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().what, "부서짐");
}

TEST(JoinHandle, DroppingLetsTheThreadGoWithoutWaiting) {
    // Shared ownership is needed because the thread outlives its handle; the flags have to live as
    // long as whichever side finishes last.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    {
        auto handle = spawn_thread(system_thread_starter(), "", [gate, done] {
            while (!gate->load()) std::this_thread::sleep_for(1ms);
            done->store(true);
        });
    }
    // The gate is still shut, so if dropping the handle joined the thread, the test would hang
    // before reaching this line.
    EXPECT_FALSE(done->load()) << "the drop did not wait";
    gate->store(true);
    while (!done->load()) std::this_thread::sleep_for(1ms);
}

TEST(JoinHandle, AWaitWithADeadlineJoinsAThreadThatEndsAndLeavesOneThatDoesNot) {
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto handle = spawn_thread(system_thread_starter(), "", [gate] {
        while (!gate->load()) std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(handle);
    const auto start = std::chrono::steady_clock::now();
    // A wait that runs out returns false and keeps the thread in the handle, so the same handle
    // can be waited on again below.
    EXPECT_FALSE(handle->join_until(start + 50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms) << "it waited until the deadline";
    EXPECT_TRUE(*handle) << "the handle still holds the thread";
    // Opens the gate 20 ms into the second wait, so join_until has to notice a thread that ends
    // while it is already waiting.
    std::thread opener([gate] {
        std::this_thread::sleep_for(20ms);
        gate->store(true);
    });
    EXPECT_TRUE(handle->join_until(std::chrono::steady_clock::now() + 10s));
    EXPECT_FALSE(*handle) << "joined and empty";
    opener.join();
    JoinHandle<void> empty;
    // An empty handle counts as joined, even with a deadline that has already arrived.
    EXPECT_TRUE(empty.join_until(std::chrono::steady_clock::now()));
}

TEST(JoinHandle, AnEmptyHandleIsFinishedAndHasNothingToJoin) {
    JoinHandle<void> empty;
    EXPECT_TRUE(empty.finished());
    // Unlike join_until, join on an empty handle reports failure, as it has no result to give.
    EXPECT_FALSE(empty.join());
}

// The engine lets go of a worker as soon as it sees it finished, that is while
// its thread is still on its way out, and lets go of others while they run.
// Every thread started after must still run its own body with its own captures.
TEST(JoinHandle, ThreadsLetGoAtAnyPointLeaveTheNextThreadsTheirOwnBodies) {
    constexpr int kThreads = 1500;
    std::atomic<int> ran{0};
    for (int i = 0; i < kThreads; ++i) {
        // The number is captured by value because the body may run after the loop has moved on.
        // The counter is captured by reference, so the test has to outlast the threads that use
        // it.
        auto handle = spawn_thread(system_thread_starter(), "", [i, &ran] {
            ran.fetch_add(1);
            return i;
        });
        ASSERT_TRUE(handle) << handle.error().message;
        // Even rounds let go of a thread that has just reported its end, odd rounds let go at
        // once, most likely while it still runs.
        if (i % 2 == 0) {
            while (!handle->finished()) std::this_thread::yield();
        }
        handle->detach();
    }
    // Detached threads can't be joined, so the counter is the only sign that they ran; the
    // deadline turns a lost body into a failed check instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (ran.load() < kThreads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(ran.load(), kThreads);
}

#ifndef _WIN32
TEST(SystemThreads, CarryTheirNameCutToTheSystemLimit) {
    std::string seen;
    auto handle = spawn_thread(system_thread_starter(), "tavrune-telemetry", [&] {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = name;
    });
    (void)handle->join();
    // Linux allows 16 bytes for a thread name including the terminator, so the 17 letters are cut
    // to 15. Setting the longer name uncut would be refused and leave the thread without it.
    EXPECT_EQ(seen, "tavrune-telemet");
}
#endif

}  // namespace
}  // namespace tav
