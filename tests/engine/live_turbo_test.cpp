/*
 * Checks auto-fire from input event to fire thread. Each engine test writes turbo settings
 * straight into a LiveHarness engine, feeds it button and key events, then reads `fired` to see
 * what was started and `firing()` to see what is still running. The mouse trigger either fires
 * while held or, with `turbo_lock`, latches until a second press; `latched_turbo_button` carries
 * that latch across events. The remaining tests cover the rate conversion, the on/off switch with
 * its sync and save marks, and the run text sent to the overlay.
 */
#include <gtest/gtest.h>

#include "engine/live_harness.h"

namespace tav {
namespace {

using test::LiveHarness;

// Writes both settings, so a test gets hold mode unless it asks for the latch.
void turbo_on(LiveHarness& h, bool lock = false) {
    h.engine.settings["turbo_on"] = true;
    h.engine.settings["turbo_lock"] = lock;
}

TEST(AutoFire, ModeOffStartsNothingButAReleaseStillStopsAHoldThread) {
    LiveHarness h;
    h.button("left", true);
    EXPECT_TRUE(h.live->fired.empty());

    turbo_on(h);
    h.button("left", true);
    ASSERT_EQ(h.live->firing(), std::vector<std::string>{"mouse left"});
    // The mode goes off while the thread is running and the button is still down. The release must
    // be handled all the same, or the thread would go on firing with nothing held.
    h.engine.settings["turbo_on"] = false;
    h.button("left", false);
    EXPECT_TRUE(h.live->firing().empty());
}

TEST(AutoFire, HoldModeFiresWhileTheButtonIsDownAtTheSetRate) {
    LiveHarness h;
    turbo_on(h);
    h.engine.settings["turbo_cps"] = json_uint(20);
    h.button("right", true);
    EXPECT_TRUE(h.live->fired.empty()) << "not the trigger button";
    h.button("left", true);
    h.button("left", true);  // a second press while firing starts nothing more
    ASSERT_EQ(h.live->fired.size(), 1u);
    EXPECT_EQ(h.live->fired[0].rate, 20);
    h.button("left", false);
    EXPECT_TRUE(h.live->firing().empty());
    EXPECT_FALSE(h.engine.turbo_mouse_flag);
}

TEST(AutoFire, LatchModeStartsOnTheFirstPressAndStopsOnTheSecond) {
    LiveHarness h;
    turbo_on(h, true);
    h.button("left", true);
    // In latch mode this release must not end the firing, unlike in hold mode.
    h.button("left", false);
    EXPECT_EQ(h.live->firing(), std::vector<std::string>{"mouse left"});
    EXPECT_EQ(h.toasts(), std::vector<std::string>{"자동 연타를 시작했습니다. 한 번 더 누르거나 비상 정지 키로 멈춥니다."});
    h.button("middle", true);
    EXPECT_EQ(h.live->firing().size(), 1u) << "another button does nothing";
    h.button("left", true);
    EXPECT_TRUE(h.live->firing().empty());
    EXPECT_FALSE(h.engine.latched_turbo_button);
    // Only the stop message is left, because the earlier `toasts()` call already took the start
    // message.
    EXPECT_EQ(h.toasts(), std::vector<std::string>{"자동 연타를 멈췄습니다"});
}

TEST(AutoFire, OwnWindowStopsEveryThreadAndOnlyTheLatchComesBack) {
    LiveHarness h;
    turbo_on(h, true);
    h.button("left", true);
    // The latch setting is on for both triggers here, yet only the mouse button is remembered in
    // `latched_turbo_button`. That is why the key thread stays stopped when the focus leaves the
    // own window.
    h.engine.settings["turbo_keyboard_key"] = "f";
    h.key("f", true);
    EXPECT_EQ(h.live->firing().size(), 2u);

    apply_turbo_focus_rule(h.engine, true);
    EXPECT_TRUE(h.live->firing().empty());
    EXPECT_EQ(h.engine.latched_turbo_button, "left");

    apply_turbo_focus_rule(h.engine, false);
    EXPECT_EQ(h.live->firing(), std::vector<std::string>{"mouse left"}) << "the key thread waits for a new press";

    // Without this flag the next press would count as the second press of the latch and clear it.
    h.platform->own_window = true;
    h.button("left", true);
    EXPECT_EQ(h.engine.latched_turbo_button, "left") << "presses over the own window do nothing";
}

TEST(AutoFire, EmergencyStopEndsTheLatchAndTheMode) {
    LiveHarness h;
    turbo_on(h, true);
    h.button("left", true);
    h.chord({"pause"});
    EXPECT_TRUE(h.live->firing().empty());
    EXPECT_FALSE(h.engine.latched_turbo_button);
    // The mode has to go off too, or the next press would start firing again.
    EXPECT_EQ(h.engine.settings["turbo_on"], false);
}

TEST(AutoFire, InjectedInputNeverTriggers) {
    LiveHarness h;
    turbo_on(h);
    h.engine.settings["turbo_keyboard_key"] = "f";
    // The last argument marks the event as injected. Both triggers are set up, so the mark alone
    // keeps them from firing.
    h.button("left", true, 0, 0, true);
    h.key("f", true, true);
    EXPECT_TRUE(h.live->fired.empty());
}

TEST(AutoFire, KeyboardTriggerIgnoresHeldModifiersButNotRecordingOrHotkeys) {
    LiveHarness h;
    turbo_on(h);
    h.engine.settings["turbo_keyboard_key"] = "f";
    h.key("ctrl_l", true);
    h.key("f", true);
    EXPECT_EQ(h.live->firing(), std::vector<std::string>{"key f"});
    h.key("f", false);
    h.key("ctrl_l", false);
    EXPECT_TRUE(h.live->firing().empty());

    // The same keys that fired above now form the run hotkey, which takes the press first.
    h.engine.settings["run_key"] = "ctrl+f";
    h.key("ctrl_l", true);
    h.key("f", true);
    EXPECT_TRUE(h.live->firing().empty()) << "a key a hotkey took does not fire";
    h.key("f", false);
    h.key("ctrl_l", false);

    // Ctrl is up again, so `f` alone is no hotkey and would fire; the active recorder is what
    // prevents it.
    h.engine.recorder = Recorder{};
    h.key("f", true);
    EXPECT_TRUE(h.live->firing().empty());
}

TEST(AutoFire, RateIsWholeFrom1To50) {
    struct Case {
        std::optional<Json> cps;
        std::int64_t rate;
    };
    // Values are clamped to 1 to 50, so 0 and -3 give 1 and 80 gives 50. Fractions are cut, not
    // rounded: 12.9 gives 12. A missing value and the text "9" both fall back to 1.
    for (const auto& c : {Case{json_uint(0), 1}, Case{json_int(-3), 1}, Case{std::nullopt, 1},
                          Case{json_uint(80), 50}, Case{json_float(12.9), 12}, Case{Json("9"), 1}}) {
        Settings s = default_settings();
        if (c.cps) {
            s["turbo_cps"] = *c.cps;
        } else {
            s.erase("turbo_cps");
        }
        EXPECT_EQ(turbo_cps_setting(s), c.rate);
    }
}

TEST(AutoFire, ToggleTurboChangesOnlyWhatDiffers) {
    LiveHarness h;
    // With a token present, the change also schedules a sync, two seconds after the platform
    // clock's current time.
    h.engine.cloud.token = "t";
    toggle_turbo(h.engine, TurboMode::Toggle);
    EXPECT_EQ(h.engine.settings["turbo_on"], true);
    EXPECT_TRUE(h.engine.dirty);
    EXPECT_EQ(h.engine.next_sync_at, h.platform->now() + std::chrono::seconds(2));
    EXPECT_EQ(h.toasts(), std::vector<std::string>{"연타 켜짐"});

    // Cleared by hand, so that a needless change by the next call would show.
    h.engine.dirty = false;
    toggle_turbo(h.engine, TurboMode::On);
    EXPECT_FALSE(h.engine.dirty);
    EXPECT_TRUE(h.toasts().empty());

    h.engine.settings.erase("turbo_on");
    toggle_turbo(h.engine, TurboMode::Off);
    EXPECT_FALSE(h.engine.dirty) << "absent counts as off";
    toggle_turbo(h.engine, TurboMode::Toggle);
    EXPECT_EQ(h.engine.settings["turbo_on"], true);
}

TEST(Indicators, OverlayGetsTheRunTextOnlyWhenItChanges) {
    LiveHarness h;
    auto overlay = h.attach_overlay();
    h.start_fake_run("보고서", 0, {});
    refresh_indicators(h.engine);
    h.engine.published_position = CurrentStep{"키 a", 3, 1};
    refresh_indicators(h.engine);
    // Four refreshes give three texts: this one finds the same run and step as the one before and
    // sends nothing.
    refresh_indicators(h.engine);
    h.engine.run_context->pause = true;
    h.engine.published_position.reset();
    refresh_indicators(h.engine);
    std::vector<std::optional<std::string>> texts;
    for (auto& m : test::drain(overlay)) {
        // The overlay channel can carry other kinds of message; only the texts are compared.
        if (auto* t = std::get_if<overlay_msg::Text>(&m)) texts.push_back(t->text);
    }
    EXPECT_EQ(texts, (std::vector<std::optional<std::string>>{"실행 중 · 보고서", "실행 중 · 보고서\n3. 키 a",
                                                              "일시정지 · 보고서"}));
}

}  // namespace
}  // namespace tav
