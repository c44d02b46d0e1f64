/*
 * Checks the status text and badges that the engine derives from its settings, recorder and
 * current run, and that repeats are not sent again. The status tests set engine fields directly,
 * call update_status_line, then read status_text or the queued Status events. The indicator tests
 * attach an overlay first, since publish_indicators does nothing without one, and then drain its
 * receiver. The table loops build a new harness per row, because the last text and badges stay on
 * the engine and would affect the next comparison.
 */
#include "engine/status.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "input/key_names.h"

namespace tav {
namespace {

using namespace std::chrono_literals;

using test::EngineHarness;

// Taking the events also removes them, so a later call returns just the texts sent since the
// previous one.
std::vector<std::string> statuses(EngineHarness& h) {
    std::vector<std::string> out;
    for (auto& s : h.take_events_of<app_event::Status>()) out.push_back(s.text);
    return out;
}

TEST(StatusLine, IdleNamesTheRunKeyAndIsSentOnlyWhenItChanges) {
    EngineHarness h;
    h.engine.settings["run_key"] = "ctrl+alt+1";
    update_status_line(h.engine);
    update_status_line(h.engine);
    const std::string expected = "대기 중  ·  실행 " + format_key_combo_label("ctrl+alt+1");
    EXPECT_EQ(h.engine.status_text, expected);
    EXPECT_EQ(statuses(h), std::vector<std::string>{expected}) << "the second call changed nothing";

    // A missing run_key is labelled like an empty one. The text differs from the last one sent, so
    // exactly one more event is due.
    h.engine.settings.erase("run_key");
    update_status_line(h.engine);
    EXPECT_EQ(h.engine.status_text, "대기 중  ·  실행 " + format_key_combo_label(""));
    EXPECT_EQ(statuses(h).size(), 1u);
}

TEST(StatusLine, PausedRunWithDryRunAndAutoFireShowsEveryPieceInOrder) {
    EngineHarness h;
    h.start_fake_run("A", 0, {});
    // Pause changes just the base text at the front; the dry-run and auto-fire pieces after it
    // stay the same in both states.
    h.engine.run_context->pause = true;
    h.engine.run_context->dry_run = true;
    h.engine.settings["turbo_on"] = true;
    h.engine.settings["turbo_button"] = "left";
    h.engine.settings["turbo_keyboard_key"] = "";
    h.engine.settings["turbo_cps"] = json_uint(12);
    update_status_line(h.engine);
    EXPECT_EQ(h.engine.status_text, "일시정지: A   ·   모의 실행   ·   연타 왼쪽 버튼 초당 12회");

    h.engine.run_context->pause = false;
    update_status_line(h.engine);
    EXPECT_EQ(h.engine.status_text, "실행 중: A   ·   모의 실행   ·   연타 왼쪽 버튼 초당 12회");
}

TEST(StatusLine, RecordingShowsItsOwnBaseText) {
    EngineHarness h;
    // A recorder that merely exists is enough to replace the idle base, including its run key
    // hint.
    h.engine.recorder = Recorder{};
    update_status_line(h.engine);
    EXPECT_EQ(h.engine.status_text, "기록 중");
}

// The rate is cut to a whole number and held within 1 to 50: 7.9 gives 7, 0 and -3 give 1, and 80
// gives 50. A string such as "12" is not read as a number and gives 1. An unknown or empty button
// counts as the left one, while "none" drops the button. With neither button nor key, the tail
// says there is no target and leaves the rate out.
TEST(StatusLine, AutoFireRateIsWholeAndClampedAndTargetsAreNamed) {
    struct Case {
        Json cps;
        std::string button;
        std::string key;
        std::string expected_tail;
    };
    const std::vector<Case> cases = {
        {json_int(0), "left", "", "   ·   연타 왼쪽 버튼 초당 1회"},
        {json_int(-3), "right", "", "   ·   연타 오른쪽 버튼 초당 1회"},
        {json_uint(80), "middle", "", "   ·   연타 가운데 버튼 초당 50회"},
        {json_float(7.9), "x", "", "   ·   연타 왼쪽 버튼 초당 7회"},
        {Json("12"), "", "", "   ·   연타 왼쪽 버튼 초당 1회"},
        {json_uint(5), "none", "f", "   ·   연타 " + format_key_combo_label("f") + " 키 초당 5회"},
        {json_uint(5), "left", "f",
         "   ·   연타 왼쪽 버튼 · " + format_key_combo_label("f") + " 키 초당 5회"},
        {json_uint(5), "none", "", "   ·   연타 켜짐 (대상 없음)"},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        // An empty run key fixes the base text, so the rows differ just in the tail.
        h.engine.settings["run_key"] = "";
        h.engine.settings["turbo_on"] = true;
        h.engine.settings["turbo_cps"] = c.cps;
        h.engine.settings["turbo_button"] = c.button;
        h.engine.settings["turbo_keyboard_key"] = c.key;
        update_status_line(h.engine);
        const std::string base = "대기 중  ·  실행 " + format_key_combo_label("");
        EXPECT_EQ(h.engine.status_text, base + c.expected_tail) << json_write(c.cps) << " " << c.button;
    }
}

TEST(StatusLine, AutoFireThatIsNotTheBooleanTrueAddsNothing) {
    // The string "true" and the number 1 do not switch auto-fire on; the setting must be a real
    // boolean.
    for (const Json& value : {Json(false), Json("true"), Json(1)}) {
        EngineHarness h;
        h.engine.settings["turbo_on"] = value;
        update_status_line(h.engine);
        EXPECT_EQ(h.engine.status_text.find("연타"), std::string::npos) << json_write(value);
    }
}

TEST(TurboTargetText, ButtonAndKeyParts) {
    Settings s = default_settings();
    s["turbo_button"] = "middle";
    s["turbo_keyboard_key"] = "";
    EXPECT_EQ(turbo_target_text(s), "가운데 버튼");
    // With "none" and no key the result is an empty string, which is how a caller can tell that
    // there is no target.
    s["turbo_button"] = "none";
    EXPECT_EQ(turbo_target_text(s), "");
    s.erase("turbo_button");
    EXPECT_EQ(turbo_target_text(s), "왼쪽 버튼") << "an absent button counts as the left one";
}

// Drains the overlay queue, skipping other kinds of message, and returns the newest badge map. The
// count starts again at zero on each call. It also tells "nothing was sent" from "an empty map was
// sent", as both return an empty map.
BadgeMap last_badges(Receiver<OverlayMessage>& rx, std::size_t& count) {
    BadgeMap last;
    count = 0;
    for (auto& m : test::drain(rx)) {
        if (auto* b = std::get_if<overlay_msg::Badges>(&m)) {
            last = b->badges;
            ++count;
        }
    }
    return last;
}

TEST(Indicators, BadgesAreSentOnlyWhenTheyChange) {
    EngineHarness h;
    auto overlay = h.attach_overlay();
    std::size_t sent = 0;

    publish_indicators(h.engine, false);
    last_badges(overlay, sent);
    EXPECT_EQ(sent, 0u) << "the empty map equals the initial one";

    // The first publish sends the new badge; the second finds the same map already sent and stays
    // silent, hence a count of one.
    h.engine.recorder = Recorder{};
    publish_indicators(h.engine, false);
    publish_indicators(h.engine, false);
    EXPECT_EQ(last_badges(overlay, sent), (BadgeMap{{"rec", "fire"}}));
    EXPECT_EQ(sent, 1u);

    h.engine.settings["turbo_on"] = true;
    publish_indicators(h.engine, false);
    // The message carries the whole map, so "rec" appears again although just "turbo" is new.
    EXPECT_EQ(last_badges(overlay, sent), (BadgeMap{{"rec", "fire"}, {"turbo", "on"}}));
}

// Without a running flag the state is "on", with one it is "fire", and focus turns a running one
// into "idle". The lock setting puts "auto_" in front of the same three states.
TEST(Indicators, TurboStateFollowsFocusFlagsAndLatchMode) {
    struct Case {
        bool focused;
        bool running;
        bool lock;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {false, false, false, "on"},     {false, true, false, "fire"},     {true, true, false, "idle"},
        {false, false, true, "auto_on"}, {false, true, true, "auto_fire"}, {true, true, true, "auto_idle"},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        auto overlay = h.attach_overlay();
        h.engine.settings["turbo_on"] = true;
        h.engine.settings["turbo_lock"] = c.lock;
        // The key flag alone counts as running; the mouse flag stays unset here.
        if (c.running) h.engine.turbo_key_flag = new_turbo_flag();
        publish_indicators(h.engine, c.focused);
        std::size_t sent = 0;
        EXPECT_EQ(last_badges(overlay, sent), (BadgeMap{{"turbo", c.expected}}));
    }
}

TEST(Indicators, WithoutOverlayNothingIsComputedOrKept) {
    EngineHarness h;
    h.engine.recorder = Recorder{};
    publish_indicators(h.engine, false);
    // The recorder would have produced a badge. Keeping it as sent would make a later overlay look
    // up to date when it had received nothing.
    EXPECT_TRUE(h.engine.badges_sent.empty());
}

TEST(StopAutoFire, ClearsEveryFlagAndForgetsTheLatchedButton) {
    EngineHarness h;
    // These copies still reach the flags after the engine drops its own. They show that stopping
    // stores false in the flags and does not just forget them, which is what another holder of a
    // copy depends on.
    const TurboFlag mouse = new_turbo_flag();
    const TurboFlag key = new_turbo_flag();
    const TurboFlag latched = new_turbo_flag();
    h.engine.turbo_mouse_flag = mouse;
    h.engine.turbo_key_flag = key;
    h.engine.turbo_latched_flag = latched;
    h.engine.latched_turbo_button = "left";
    stop_auto_fire(h.engine);
    EXPECT_FALSE(mouse->load());
    EXPECT_FALSE(key->load());
    EXPECT_FALSE(latched->load());
    EXPECT_FALSE(h.engine.turbo_mouse_flag || h.engine.turbo_key_flag || h.engine.turbo_latched_flag);
    EXPECT_FALSE(h.engine.latched_turbo_button);
}

}  // namespace
}  // namespace tav
