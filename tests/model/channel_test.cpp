/*
 * Exercises a channel from both ends: values sent through one or more senders, read back in order,
 * and the errors each end sees once the other has gone. Later tests cover a bounded channel, whose
 * sender waits for room, and waits over several receivers at once, made through a free function
 * and through a reusable Waiter. Timing checks use a steady clock, with short sleeps in helper
 * threads to make a value or a close arrive during a wait.
 */
#include "core/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tav {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Channel, DeliversInOrderAndClosesAfterDrainWhenSendersAreGone) {
    auto [tx, rx] = make_channel<int>();
    // A copy is a second sender on the same channel, so resetting tx alone must not close it.
    Sender<int> tx2 = tx;
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(tx2.send(2));
    tx.reset();
    EXPECT_TRUE(tx2.send(3));
    tx2.reset();
    EXPECT_EQ(rx.recv().value(), 1);
    EXPECT_EQ(rx.recv().value(), 2);
    EXPECT_EQ(rx.try_recv().value(), 3);
    // Closed is reported only after the three queued values are out, although both senders went
    // before the first read.
    EXPECT_EQ(rx.recv().error(), RecvError::Closed);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Closed);
    EXPECT_TRUE(rx.is_closed());
}

TEST(Channel, SendFailsOnceTheReceiverIsGoneAndDropsQueuedValues) {
    auto [tx, rx] = make_channel<std::shared_ptr<int>>();
    auto value = std::make_shared<int>(7);
    EXPECT_TRUE(tx.send(value));
    // One owner is this test, the other the copy in the queue; the count shows when the queue lets
    // go of it.
    EXPECT_EQ(value.use_count(), 2);
    rx.close();
    EXPECT_EQ(value.use_count(), 1) << "queued values go with the receiver";
    EXPECT_FALSE(tx.send(value));
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(Sender<int>{}.send(1)) << "an empty sender sends nothing";
}

TEST(Channel, ReceiveWithDeadlineTimesOutThenGetsALateValue) {
    auto [tx, rx] = make_channel<std::string>();
    const auto start = Clock::now();
    EXPECT_EQ(rx.recv_for(30ms).error(), RecvError::Timeout);
    EXPECT_GE(Clock::now() - start, 30ms);
    // A timeout leaves the channel open, so the answer is Empty and not Closed.
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);

    std::jthread late([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        tx.send("late");
    });
    // The 5 s is only an upper limit; the value comes after about 20 ms and ends the wait.
    auto got = rx.recv_for(5s);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, "late");
}

TEST(Channel, ManyProducersLoseNothing) {
    auto [tx, rx] = make_channel<int>();
    constexpr int kThreads = 8;
    constexpr int kEach = 5000;
    {
        std::vector<std::jthread> producers;
        for (int t = 0; t < kThreads; ++t) {
            producers.emplace_back([tx, t]() mutable {
                // Each value carries its producer: 12003 is 2 * 5000 + 2003, so dividing by kEach
                // gives producer 2.
                for (int i = 0; i < kEach; ++i) tx.send(t * kEach + i);
            });
        }
        // Without this reset the channel would keep a live sender and the reading loop below would
        // never end. The closing brace then joins the producers, so everything is queued before
        // the first read; a bounded channel would deadlock here.
        tx.reset();
    }
    // Starts below zero because producer 0 sends 0 first.
    std::vector<int> last(kThreads, -1);
    int count = 0;
    while (auto v = rx.recv()) {
        const int t = *v / kEach;
        EXPECT_GT(*v, last[t]) << "one producer's values stay in order";
        last[t] = *v;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kEach);
}

TEST(Channel, BoundedSenderWaitsForRoomAndIsReleasedWhenTheReceiverGoes) {
    auto [tx, rx] = make_bounded_channel<int>(1);
    EXPECT_TRUE(tx.send(1));
    EXPECT_FALSE(tx.try_send(2)) << "full";
    std::atomic<bool> sent{false};
    std::jthread blocked([&, tx]() mutable {
        tx.send(2);
        sent = true;
    });
    // Gives the thread time to reach its send. A send that did not wait for room would have set
    // the flag by now.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(sent.load());
    EXPECT_EQ(rx.recv().value(), 1);
    // Joining first makes sure the send has returned before the flag is read.
    blocked.join();
    EXPECT_TRUE(sent.load());
    EXPECT_EQ(rx.recv().value(), 2);

    EXPECT_TRUE(tx.send(3));
    // Starts true, so a false at the end can only come from the refused send.
    std::atomic<bool> result{true};
    std::jthread refused([&, tx]() mutable { result = tx.send(4); });
    std::this_thread::sleep_for(20ms);
    rx.close();
    refused.join();
    EXPECT_FALSE(result.load());
}

// The same waits through the free function and through one Waiter kept across
// them: a waker reused after a wake (with signals left over from the send) must
// still time out and still wake for the next send or close.
template <class Wait>
void check_wait_any(Wait wait) {
    auto [tx_a, rx_a] = make_channel<int>();
    auto [tx_b, rx_b] = make_channel<int>();

    auto start = Clock::now();
    EXPECT_FALSE(wait(Clock::now() + 40ms, rx_a, rx_b));
    EXPECT_GE(Clock::now() - start, 40ms);

    std::jthread sender([&] {
        std::this_thread::sleep_for(20ms);
        tx_b.send(5);
    });
    start = Clock::now();
    EXPECT_TRUE(wait(Clock::now() + 5s, rx_a, rx_b));
    // Far below the 5 s deadline, which shows that the send ended the wait.
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(rx_a.try_recv().error(), RecvError::Empty);
    EXPECT_EQ(rx_b.try_recv().value(), 5);
    sender.join();

    start = Clock::now();
    EXPECT_FALSE(wait(Clock::now() + 40ms, rx_a, rx_b));
    EXPECT_GE(Clock::now() - start, 40ms);

    // Closing also counts as ready: the wait returns true, and only try_recv tells that there is
    // no value. The thread uses tx_a by reference and is declared after it, so it is joined before
    // the channel ends go.
    std::jthread closer([&] {
        std::this_thread::sleep_for(20ms);
        tx_a.reset();
    });
    EXPECT_TRUE(wait(Clock::now() + 5s, rx_a, rx_b));
    EXPECT_EQ(rx_a.try_recv().error(), RecvError::Closed);
}

TEST(Channel, WaitAnyWakesForEitherChannelAndForClosingAndTimesOut) {
    check_wait_any([](Clock::time_point deadline, auto&... rx) { return wait_any(deadline, rx...); });
}

TEST(Channel, AReusedWaiterWaitsLikeWaitAny) {
    // One Waiter serves all four waits, while the test above makes a fresh call each time.
    Waiter waiter;
    check_wait_any([&](Clock::time_point deadline, auto&... rx) { return waiter.wait_any(deadline, rx...); });
}

// An empty receiver has no channel: nothing can arrive, so a wait over it
// must last until a real channel or the deadline ends it.
TEST(Channel, AnEmptyReceiverIsNeverReadyAndDoesNotEndAWait) {
    Receiver<int> never;
    EXPECT_FALSE(never.ready());
    EXPECT_TRUE(never.is_closed());
    // Closed here does not mean ready, unlike a real channel whose senders have gone, which does
    // end a wait.
    EXPECT_EQ(never.try_recv().error(), RecvError::Closed);

    auto [tx, rx] = make_channel<int>();
    Receiver<int> moved_from = std::move(rx);
    EXPECT_FALSE(rx.ready());  // NOLINT(bugprone-use-after-move): a moved-from receiver is empty

    auto start = Clock::now();
    // moved_from now holds the live channel but has no value yet, so none of the three can end the
    // wait early.
    EXPECT_FALSE(wait_any(Clock::now() + 40ms, never, rx, moved_from));
    EXPECT_GE(Clock::now() - start, 40ms);

    std::jthread sender([&] {
        std::this_thread::sleep_for(20ms);
        tx.send(7);
    });
    EXPECT_TRUE(wait_any(Clock::now() + 5s, never, moved_from));
    EXPECT_EQ(moved_from.try_recv().value(), 7);
}

}  // namespace
}  // namespace tav
