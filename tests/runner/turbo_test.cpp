/*
 * Checks the arithmetic that turns a rate into press and wait times, the shared flag that stops
 * firing, and the mouse and key loops themselves. The loop tests run on the test's own thread with
 * a recording sink, whose on_sleep hook clears the flag at a chosen moment so that the loop
 * returns. Times are read from the sink, which lets them be compared exactly.
 */
#include "input/turbo.h"

#include <gtest/gtest.h>

#include <vector>

#include "runner/recording_input_sink.h"
#include "support/fake_keyboard_layout.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using testing::FakeKeyboardLayout;
using testing::RecordingInputSink;

TEST(TurboTiming, PeriodHoldAndWaitFollowTheRate) {
    struct Case {
        std::int64_t rate;
        std::chrono::milliseconds cap;
        std::chrono::nanoseconds period, hold;
        std::uint64_t hold_ms;
    };
    // The hold is half the period or the cap, whichever is shorter: 12 a second gives 83.3 ms,
    // whose half exceeds both caps, while 40 gives 25 ms, a 12.5 ms hold and 12 whole
    // milliseconds.
    const std::vector<Case> cases = {
        {12, kTurboMouseHoldCap, 83333333ns, 25ms, 25}, {12, kTurboKeyHoldCap, 83333333ns, 30ms, 30},
        {50, kTurboMouseHoldCap, 20ms, 10ms, 10},       {40, kTurboMouseHoldCap, 25ms, 12500us, 12},
        {1, kTurboMouseHoldCap, 1s, 25ms, 25},          {1, kTurboKeyHoldCap, 1s, 30ms, 30},
        {0, kTurboMouseHoldCap, 1s, 25ms, 25},          // 0 counts as 1
        {-7, kTurboMouseHoldCap, 1s, 25ms, 25},         // a stored negative rate never floods
        {1000000, kTurboMouseHoldCap, 20ms, 10ms, 10},  // nor a huge one
    };
    for (const auto& c : cases) {
        const TurboTiming t = turbo_timing(c.rate, c.cap);
        EXPECT_EQ(t.period, c.period) << c.rate;
        EXPECT_EQ(t.hold, c.hold) << c.rate;
        EXPECT_EQ(t.wait, c.period - c.hold) << c.rate;
        EXPECT_EQ(t.hold_ms, c.hold_ms) << c.rate;
        EXPECT_GT(t.wait, 0ns);
    }
}

TEST(TurboFlags, ClearingEmptiesTheSlotAndStopsTheOtherHolder) {
    TurboFlag slot = new_turbo_flag();
    // The copy stands for a firing thread's share, which must read false even though the slot has
    // let go of the flag.
    TurboFlag thread_copy = slot;
    EXPECT_TRUE(thread_copy->load());
    clear_turbo_flag(slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(thread_copy->load());
    EXPECT_EQ(thread_copy.use_count(), 1);
    clear_turbo_flag(slot);  // an empty slot stays empty
}

class TurboLoops : public ::testing::Test {
  protected:
    FakeKeyboardLayout keyboard = FakeKeyboardLayout::us();
    RecordingInputSink sink;
    InputDevices devices{sink, keyboard};
    std::atomic<bool> flag{true};
};

TEST_F(TurboLoops, MouseClicksEveryPeriodAndAlwaysReleasesAfterAClearDuringTheHold) {
    const TurboTiming t = turbo_timing(50, kTurboMouseHoldCap);
    // Clear the flag during the third click's hold.
    sink.on_sleep = [&](RecordingInputSink& s) {
        // Two full clicks make four calls, so five means the third press is down and its hold is
        // running.
        if (s.calls.size() == 5) flag = false;
    };
    turbo_mouse_loop(devices, "left", t, flag);
    ASSERT_EQ(sink.calls.size(), 6U) << "the press in progress is released";
    for (std::size_t i = 0; i < 6; i += 2) {
        EXPECT_EQ(sink.calls[i].records, (std::vector<InputRecord>{MouseRecord{0, 0, 0, kMouseLeftDown}}));
        EXPECT_EQ(sink.calls[i + 1].records, (std::vector<InputRecord>{MouseRecord{0, 0, 0, kMouseLeftUp}}));
        EXPECT_EQ(sink.calls[i + 1].at - sink.calls[i].at, 10ms);
        // The loop waits before it presses, so the presses fall at 10, 30 and 50 ms.
        EXPECT_EQ(sink.calls[i].at, 10ms + 20ms * static_cast<int>(i / 2));
    }
}

TEST_F(TurboLoops, ClearingDuringTheWaitFiresNoMore) {
    const TurboTiming t = turbo_timing(50, kTurboKeyHoldCap);
    sink.on_sleep = [&](RecordingInputSink& s) {
        if (s.calls.size() == 2) flag = false;  // during the second wait
    };
    turbo_key_loop(devices, "space", t, flag);
    EXPECT_EQ(sink.calls.size(), 2U);
    EXPECT_EQ(sink.records(), (std::vector<InputRecord>{KeyboardRecord{32, 0x39, kKeyScanCode},
                                                        KeyboardRecord{32, 0x39, kKeyScanCode | kKeyUp}}));
}

TEST_F(TurboLoops, UnknownTargetsStillKeepTheirTime) {
    const TurboTiming t = turbo_timing(10, kTurboMouseHoldCap);
    sink.on_sleep = [&](RecordingInputSink& s) {
        // The flag is cleared from a sleep, so a loop that skipped its waits for an unknown target
        // would never return.
        if (s.elapsed >= 1s) flag = false;
    };
    turbo_mouse_loop(devices, "none", t, flag);
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_GE(sink.elapsed, 1s);
    EXPECT_LT(sink.elapsed, 1s + t.period);
}

}  // namespace
}  // namespace tav
