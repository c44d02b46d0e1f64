/*
 * Records fake input and compares the steps that come out. The record helper toggles recording on,
 * lets a test send keys, buttons, moves or wheel turns while advancing the fake clock, toggles it
 * off and hands back the steps of the macro that was added. Timing decides much of the result:
 * short pauses vanish, longer ones become delay steps, and a press and its release merge into one
 * tap or click when nothing separates them. Steps are compared as JSON text, so every field counts
 * and a mismatch is readable.
 */
#include <gtest/gtest.h>

#include "engine/live_harness.h"
#include "engine/live_record.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using test::delay_step;
using test::key_step;
using test::LiveHarness;

// Builds an expected mouse step without a window name, so x and y are screen coordinates. A move
// is expected as button "none" with action "click".
Step mouse(std::int32_t x, std::int32_t y, std::string button, std::string action) {
    return Step{{"type", "mouse"}, {"x", json_int(x)}, {"y", json_int(y)}, {"button", button}, {"action", action}};
}

std::string text(const std::vector<Step>& steps) {
    std::string out;
    for (const auto& s : steps) out += json_write(s) + "\n";
    return out;
}

// Starts a recording, lets `body` feed it, stops it with the record button,
// and returns the recorded macro's steps (empty when none was made).
template <class F>
std::vector<Step> record(LiveHarness& h, F body) {
    toggle_recording(h.engine);
    body();
    // Counted before the second toggle, because stopping is what appends the macro. If the count
    // is unchanged nothing was recorded, and back() would return an unrelated macro or read an
    // empty list.
    const std::size_t before = h.engine.macros.size();
    toggle_recording(h.engine);
    if (h.engine.macros.size() == before) return {};
    return h.engine.macros.back().steps;
}

// Ctrl stays a separate press and release because "c" comes between them, while "c" itself merges
// into a tap. The 100 ms pause and 20 ms hold are too short to keep; the 600 ms before the release
// becomes a 0.6 s delay.
TEST(Recording, CtrlCBecomesPressTapRelease) {
    LiveHarness h;
    const auto steps = record(h, [&] {
        h.key("ctrl_l", true);
        h.advance(100ms);
        h.key("c", true);
        h.advance(20ms);
        h.key("c", false);
        h.advance(600ms);
        h.key("ctrl_l", false);
    });
    EXPECT_EQ(text(steps), text({key_step("ctrl_l", "press"), key_step("c", "tap"), delay_step(0.6),
                                 key_step("ctrl_l", "release")}));
}

// A tap carries a hold only from 50 ms on, so 30 ms leaves the field out altogether. Values are
// rounded to two decimals: 734 ms gives 0.73, and 125 ms, exactly halfway, goes to the even 0.12.
TEST(Recording, HoldIsKeptToHundredthsFrom50Ms) {
    struct Case {
        std::chrono::milliseconds held;
        std::optional<double> hold;
    };
    for (const Case c : {Case{734ms, 0.73}, Case{30ms, std::nullopt}, Case{50ms, 0.05}, Case{125ms, 0.12}}) {
        LiveHarness h;
        const auto steps = record(h, [&] {
            h.key("a", true);
            h.advance(c.held);
            h.key("a", false);
        });
        Step expected = key_step("a", "tap");
        if (c.hold) expected["hold"] = json_float(*c.hold);
        EXPECT_EQ(text(steps), text({expected})) << c.held.count();
    }
}

// A pause counts from 500 ms, inclusive, and is kept to one decimal. The tie at 1250 ms goes down
// to the even 1.2, while 1350 ms gives 1.4; 490 ms leaves no step.
TEST(Recording, PausesBecomeDelaysRoundedHalfToEven) {
    struct Case {
        std::chrono::milliseconds pause;
        std::optional<double> sec;
    };
    for (const Case c : {Case{490ms, std::nullopt}, Case{500ms, 0.5}, Case{1250ms, 1.2}, Case{1350ms, 1.4},
                         Case{2000ms, 2.0}}) {
        LiveHarness h;
        const auto steps = record(h, [&] {
            h.advance(c.pause);  // the start counts as the first event
            h.key("a", true);
            h.advance(10ms);
            h.key("a", false);
        });
        std::vector<Step> expected;
        if (c.sec) expected.push_back(delay_step(*c.sec));
        expected.push_back(key_step("a", "tap"));
        EXPECT_EQ(text(steps), text(expected)) << c.pause.count();
    }
}

// Recording starts while ctrl, alt and r are still down. The release of r is dropped, as it
// belongs to the hotkey, but the two modifier releases are kept. At the end neither the stop
// combo's modifier presses nor the 900 ms pause before them remain.
TEST(Recording, RecordHotkeyReleaseIsDroppedAndTheStopComboLeavesNoTrail) {
    LiveHarness h;
    h.key("ctrl_l", true);
    h.key("alt_l", true);
    h.key("r", true);
    ASSERT_TRUE(h.engine.recorder);
    h.key("r", false);
    h.key("alt_l", false);
    h.key("ctrl_l", false);
    h.advance(700ms);
    h.key("a", true);
    h.key("a", false);
    h.advance(900ms);
    h.key("ctrl_l", true);
    h.key("alt_l", true);
    h.key("r", true);
    EXPECT_FALSE(h.engine.recorder);
    ASSERT_EQ(h.engine.macros.size(), 1u);
    EXPECT_EQ(text(h.engine.macros[0].steps), text({key_step("alt_l", "release"), key_step("ctrl_l", "release"),
                                                     delay_step(0.7), key_step("a", "tap")}));
    EXPECT_EQ(h.engine.macros[0].name, "기록 1");
}

// Recording is started by the toggle call and not by the hotkey, so no release of r is waiting to
// be dropped. The second r overlaps with x, which keeps both as separate presses and releases
// instead of taps.
TEST(Recording, TheRecordKeysMainKeyTypedDuringTheRecordingKeepsItsRelease) {
    LiveHarness h;
    const auto steps = record(h, [&] {
        h.key("r", true);
        h.advance(10ms);
        h.key("r", false);
        h.key("shift", true);
        h.key("r", true);
        h.key("x", true);
        h.key("r", false);
        h.key("x", false);
        h.key("shift", false);
    });
    EXPECT_EQ(text(steps), text({key_step("r", "tap"), key_step("shift", "press"), key_step("r", "press"),
                                 key_step("x", "press"), key_step("r", "release"), key_step("x", "release"),
                                 key_step("shift", "release")}));
}

TEST(Recording, AutoRepeatOfTheLastPressIsNotRecorded) {
    LiveHarness h;
    const auto steps = record(h, [&] {
        h.key("a", true);
        h.key("a", true);
        h.key("a", true);
        h.key("a", false);
    });
    EXPECT_EQ(text(steps), text({key_step("a", "tap")}));
}

// Two left clicks 120 ms apart merge into one double at the first click's position when they are 4
// px apart, but stay two clicks at 7 px. The last part releases the right button 5 px from its
// press, which is kept as press and release.
TEST(Recording, ClicksDoubleClicksByDistanceAndPressRelease) {
    struct Case {
        std::string name;
        std::int32_t second_x;
        std::vector<Step> expected;
    };
    const std::vector<Case> cases = {
        {"4 px apart: double", 104, {mouse(100, 50, "left", "double")}},
        {"7 px apart: two clicks", 107, {mouse(100, 50, "left", "click"), mouse(107, 50, "left", "click")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveHarness h;
        // Keeps the expected points in screen coordinates.
        h.engine.settings["record_relative"] = false;
        const auto steps = record(h, [&] {
            h.button("left", true, 100, 50);
            h.button("left", false, 100, 50);
            h.advance(120ms);
            h.button("left", true, c.second_x, 50);
            h.button("left", false, c.second_x, 50);
        });
        EXPECT_EQ(text(steps), text(c.expected));
    }

    LiveHarness h;
    const auto steps = record(h, [&] {
        h.button("right", true, 10, 10);
        h.button("right", false, 15, 10);
    });
    EXPECT_EQ(text(steps), text({mouse(10, 10, "right", "press"), mouse(15, 10, "right", "release")}));
}

// The second click lands on the same point, so only time can keep the two apart: 150 ms exceeds
// the limit. It is also too short to leave a delay step between them.
TEST(Recording, ASecondClickAfterTheDoubleClickTimeStaysAClick) {
    LiveHarness h;
    h.live->double_click = 40;  // counts as 100
    const auto steps = record(h, [&] {
        h.button("left", true, 1, 1);
        h.button("left", false, 1, 1);
        h.advance(150ms);
        h.button("left", true, 1, 1);
        h.button("left", false, 1, 1);
    });
    EXPECT_EQ(text(steps), text({mouse(1, 1, "left", "click"), mouse(1, 1, "left", "click")}));
}

// The first move of the drag is recorded at once. The one 20 ms later is skipped, and the next, 60
// ms after the recorded one, is kept. Three wheel turns of 60 make 180, which is one scroll step
// of 120 with 60 left over.
TEST(Recording, DragsRecordAMoveAtMostEvery50MsAndWheelKeepsItsRemainder) {
    LiveHarness h;
    const auto steps = record(h, [&] {
        h.move(1, 1);  // no button held: nothing
        h.button("left", true, 0, 0);
        h.move(5, 5);
        h.advance(20ms);
        h.move(6, 6);
        h.advance(40ms);
        h.move(7, 7);
        h.button("left", false, 30, 30);
        h.wheel(60, 2, 2);
        h.wheel(60, 2, 2);
        h.wheel(60, 2, 2);
    });
    Step scroll = mouse(2, 2, "none", "scroll");
    scroll["amount"] = json_int(1);
    EXPECT_EQ(text(steps), text({mouse(0, 0, "left", "press"), mouse(5, 5, "none", "click"),
                                 mouse(7, 7, "none", "click"), mouse(30, 30, "left", "release"), scroll}));
    EXPECT_FALSE(h.engine.recorder);
}

// The first two turns make one notch, and the third leaves 60. Adding -330 gives -270, which is
// cut toward zero to -2 notches with -30 remaining; a change of direction does not discard what
// was left over.
TEST(Recording, WheelRemainderAndNegativeTurns) {
    LiveHarness h;
    toggle_recording(h.engine);
    for (const int d : {60, 60, 60, -330}) h.wheel(d);
    // Read while recording is still on, because the remainder lives in the recorder, which is gone
    // after the stop.
    EXPECT_EQ(h.engine.recorder->wheel_remainder, -30);
    ASSERT_EQ(h.engine.recorder->steps.size(), 2u);
    EXPECT_EQ(h.engine.recorder->steps[1]["amount"], json_int(-2));
}

// No setting is changed, so relative recording is the default. The click at 110, 130 in a window
// at 100, 100 is stored as 10, 30 together with the window title.
TEST(Recording, RelativePointsNameTheWindowUnderThePoint) {
    LiveHarness h;
    h.live->window_title = "메모장";
    h.live->window_origin = {100, 100};
    const auto steps = record(h, [&] {
        h.button("left", true, 110, 130);
        h.button("left", false, 110, 130);
    });
    Step expected = mouse(10, 30, "left", "click");
    expected["win"] = "메모장";
    EXPECT_EQ(text(steps), text({expected}));
}

// Keys typed into the program's own window leave no steps, but the clock keeps running: the 800 ms
// spent there becomes the delay before b.
TEST(Recording, OwnWindowInputIsNotRecordedAndItsTimeCountsIntoTheNextDelay) {
    LiveHarness h;
    const auto steps = record(h, [&] {
        h.platform->own_window = true;
        h.key("a", true);
        h.key("a", false);
        h.advance(800ms);
        h.platform->own_window = false;
        h.key("b", true);
        h.key("b", false);
    });
    EXPECT_EQ(text(steps), text({delay_step(0.8), key_step("b", "tap")}));
}

// With only injected events the recording ends empty: a toast says so, and neither a macro nor an
// undo entry is added.
TEST(Recording, InjectedInputIsNeverRecorded) {
    LiveHarness h;
    const auto steps = record(h, [&] {
        h.key("a", true, true);
        h.key("a", false, true);
        h.button("left", true, 1, 1, true);
    });
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(h.toasts().back(), "기록된 동작이 없습니다");
    EXPECT_TRUE(h.engine.undo_stack.empty());
}

// The gap at number 2 is not filled: with three macros present the new one gets number 4, and
// since that name is taken it gets the suffix (2). The added macro is one undo entry and becomes
// the selected one, at index 3.
TEST(Recording, NameTakesTheFirstFreeNumber) {
    LiveHarness h;
    for (const char* name : {"기록 1", "기록 3", "기록 4"}) h.add_macro(name, {});
    record(h, [&] { h.chord({"a"}); });
    EXPECT_EQ(h.engine.macros.back().name, "기록 4 (2)");
    ASSERT_EQ(h.engine.undo_stack.size(), 1u);
    EXPECT_EQ(h.engine.undo_stack[0].label, "기록 추가");
    EXPECT_EQ(h.engine.selected_macro, 3u);
    EXPECT_EQ(h.toasts().back(), "1개 동작을 기록했습니다");
}

// The refusal must leave no recorder behind, since a run and a recording may not overlap when
// recording is the one being started.
TEST(Recording, CannotStartWhileAMacroRuns) {
    LiveHarness h;
    h.start_fake_run("A", 0, {});
    toggle_recording(h.engine);
    EXPECT_FALSE(h.engine.recorder);
    EXPECT_EQ(h.toasts(), std::vector<std::string>{"실행 중에는 기록할 수 없습니다"});
}

}  // namespace
}  // namespace tav
