/*
 * Feeds physical and injected key events through the hook handler and checks which hotkey action
 * follows. LiveHarness.key marks each event with the held modifiers, then handle_hook_event
 * updates the engine, so the tests read results from engine state, toasts and thread labels. The
 * run thread stays held until a test releases it, which keeps active_run set after a start and
 * lets later keys act on a running macro. Pending captures take keys before dispatch does. Toasts
 * are drained by reading, so a test discards earlier ones before checking a later step.
 */
#include <gtest/gtest.h>

#include "engine/live.h"
#include "engine/live_harness.h"
#include "input/key_names.h"

namespace tav {
namespace {

using test::key_step;
using test::LiveHarness;

// One row drives a fresh harness holding macro A at index 0 and macro B at index 1. macro1_hotkey
// goes to B, select_first selects A, and an empty runs means that no run may be active at the end.
struct HotkeyCase {
    std::string name;
    std::vector<std::pair<std::string, bool>> keys;  // name, down (physical)
    std::optional<std::string> macro1_hotkey;
    bool select_first = true;
    std::optional<std::string> runs;  // the macro a run was started for
    std::size_t run_starts = 0;
};

// Each row presses its keys in order and then compares both the active run and the number of run
// threads started. The two rows where B's hotkey equals ctrl+alt+1 show that the run key wins: A
// runs when it is selected, and nothing runs when no macro is selected, so B is not used as a
// fallback.
TEST(HotkeyDispatch, KeySequencesGiveTheirActions) {
    const std::vector<HotkeyCase> cases = {
        {"run key", {{"ctrl_l", true}, {"alt_l", true}, {"1", true}, {"1", false}}, {}, true, "A", 1},
        {"auto-repeat fires once",
         {{"ctrl_l", true}, {"alt_l", true}, {"1", true}, {"1", true}, {"1", true}},
         {},
         true,
         "A",
         1},
        {"a lone modifier does nothing", {{"shift", true}, {"shift", false}, {"ctrl_l", true}}, {}, true, {}, 0},
        {"macro hotkey of its own", {{"f5", true}}, "f5", true, "B", 1},
        {"macro hotkey equal to the run key runs the selected macro",
         {{"ctrl_l", true}, {"alt_l", true}, {"1", true}},
         "ctrl+alt+1",
         true,
         "A",
         1},
        {"macro hotkey equal to the run key never runs its macro",
         {{"ctrl_l", true}, {"alt_l", true}, {"1", true}},
         "ctrl+alt+1",
         false,
         {},
         0},
        {"both ctrl keys, one released: ctrl still held",
         {{"ctrl_l", true}, {"ctrl_r", true}, {"ctrl_r", false}, {"alt_l", true}, {"1", true}},
         {},
         true,
         "A",
         1},
        {"the key alone is no combo", {{"1", true}}, {}, true, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveHarness h;
        h.add_macro("A", {key_step("a", "tap")});
        Json props = Json::object();
        if (c.macro1_hotkey) props["hotkey"] = *c.macro1_hotkey;
        h.add_macro("B", {key_step("b", "tap")}, props);
        if (c.select_first) h.engine.selected_macro = 0;
        for (const auto& [name, down] : c.keys) h.key(name, down);
        if (c.runs) {
            ASSERT_TRUE(h.engine.active_run);
            EXPECT_EQ(h.engine.active_run->name, *c.runs);
            // The run key also stops a running macro, so a repeated press wrongly taken as a new
            // one would set stop here. In the auto-repeat row "1" goes down three times and the
            // flag must still be clear.
            EXPECT_FALSE(h.engine.run_context->stop.load());
        } else {
            EXPECT_FALSE(h.engine.active_run);
        }
        std::size_t starts = 0;
        // Counting labels catches a second start that active_run alone would hide, since it holds
        // just one run.
        for (const auto& label : h.platform->fake_threads.labels()) starts += label == "tavrune-run" ? 1 : 0;
        EXPECT_EQ(starts, c.run_starts);
    }
}

TEST(HotkeyDispatch, WithoutASelectedMacroTheRunKeySaysSo) {
    LiveHarness h;
    h.add_macro("A", {key_step("a", "tap")});
    h.chord({"ctrl_l", "alt_l", "1"});
    EXPECT_FALSE(h.engine.active_run);
    EXPECT_EQ(h.toasts(), std::vector<std::string>{"실행할 매크로를 선택하세요"});
}

// The third argument marks the keys as injected. The same three keys pressed physically would
// start A, so the empty held sets matter too: a synthesised Ctrl left in them would combine with
// the user's next key.
TEST(HotkeyDispatch, InjectedKeysNeverActAndNeverCountAsHeld) {
    LiveHarness h;
    h.add_macro("A", {key_step("a", "tap")});
    h.engine.selected_macro = 0;
    for (const char* k : {"ctrl_l", "alt_l", "1"}) h.key(k, true, true);
    EXPECT_FALSE(h.engine.active_run);
    EXPECT_TRUE(h.engine.held_keys.empty());
    EXPECT_TRUE(h.engine.held_modifier_groups.empty());
}

TEST(HotkeyDispatch, RunKeyWhileRunningStopsTheRun) {
    LiveHarness h;
    h.add_macro("A", {key_step("a", "tap")});
    h.engine.selected_macro = 0;
    h.chord({"ctrl_l", "alt_l", "1"});
    ASSERT_TRUE(h.engine.active_run);
    // Drops the toasts of the start so that the comparison below sees only what the stop key
    // produced.
    h.toasts();
    // scroll_lock is the default of run_key2, a second run key beside ctrl+alt+1. Stopping is a
    // request: the flag is set while the run thread is still held and active_run is not yet
    // cleared.
    h.chord({"scroll_lock"});
    EXPECT_TRUE(h.engine.run_context->stop.load());
    EXPECT_EQ(h.toasts(), std::vector<std::string>{"중지되었습니다"});
}

// The same combo is pressed three times: first with nothing running, where it gives no toast, then
// to set pause, then to clear it. Each chord releases its keys, otherwise the next press would
// count as a repeat.
TEST(HotkeyDispatch, PauseKeyFlipsPauseOnlyWhileAMacroRuns) {
    LiveHarness h;
    h.add_macro("A", {key_step("a", "tap")});
    h.engine.selected_macro = 0;
    h.chord({"ctrl_l", "alt_l", "2"});
    EXPECT_TRUE(h.toasts().empty()) << "nothing runs: nothing happens";

    h.chord({"ctrl_l", "alt_l", "1"});
    h.toasts();
    h.chord({"ctrl_l", "alt_l", "2"});
    EXPECT_TRUE(h.engine.run_context->pause.load());
    h.chord({"ctrl_l", "alt_l", "2"});
    EXPECT_FALSE(h.engine.run_context->pause.load());
    EXPECT_EQ(h.toasts(), (std::vector<std::string>{"일시정지. 다시 누르면 이어서 실행합니다", "재개했습니다"}));
    const auto& lines = h.engine.run_log;
    // Guards the index below, because size() - 2 would wrap around on a shorter log.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[lines.size() - 2].ends_with("⏸ 일시정지"));
    EXPECT_TRUE(lines.back().ends_with("▶ 재개"));
}

// With nothing to stop, the key only reports that. In the second block auto-fire is on and pause
// is set though no macro runs: the counter goes from 77 back to seq_start, 40, stop is set and
// pause is cleared. The auto-fire toast comes before the general one.
TEST(HotkeyDispatch, EmergencyStopResetsTheSequenceAndTurnsAutoFireOff) {
    {
        LiveHarness h;
        h.chord({"pause"});
        EXPECT_EQ(h.toasts(), std::vector<std::string>{"실행 중인 것이 없습니다"});
    }
    {
        LiveHarness h;
        h.engine.settings["turbo_on"] = true;
        h.engine.settings["seq_start"] = json_uint(40);
        h.engine.sequence_counter = 77;
        h.engine.run_context->pause = true;
        h.chord({"pause"});
        EXPECT_EQ(h.toasts(), (std::vector<std::string>{"연타 꺼짐", "모두 멈췄습니다"}));
        EXPECT_EQ(h.engine.settings["turbo_on"], false);
        EXPECT_EQ(h.engine.sequence_counter, 40);
        EXPECT_TRUE(h.engine.sequence_reset);
        EXPECT_TRUE(h.engine.run_context->stop.load());
        EXPECT_FALSE(h.engine.run_context->pause.load());
    }
}

// Run key, macro hotkey, auto-fire switch and auto-fire key are all set up so that each would act
// outside a recording. None does while the recorder exists; the pause key, however, ends the
// recording instead of pausing.
TEST(HotkeyDispatch, WhileRecordingOnlyTheStopKeysActOthersAreRecorded) {
    LiveHarness h;
    h.add_macro("A", {key_step("a", "tap")}, Json{{"hotkey", "f5"}});
    h.engine.selected_macro = 0;
    h.engine.settings["turbo_on"] = true;
    h.engine.settings["turbo_keyboard_key"] = "f";
    h.chord({"ctrl_l", "alt_l", "r"});
    ASSERT_TRUE(h.engine.recorder);
    h.chord({"ctrl_l", "alt_l", "1"});  // run key
    h.chord({"f5"});                    // macro hotkey
    h.chord({"ctrl_l", "alt_l", "3"});  // auto-fire switch
    h.chord({"f"});                     // auto-fire key
    EXPECT_FALSE(h.engine.active_run);
    EXPECT_EQ(h.engine.settings["turbo_on"], true);
    EXPECT_TRUE(h.live->fired.empty());
    h.chord({"ctrl_l", "alt_l", "2"});  // pause key ends the recording
    EXPECT_FALSE(h.engine.recorder);
    // A plus the recorded macro. The search for f5 in the latter shows that a suppressed hotkey is
    // stored as an ordinary key step.
    ASSERT_EQ(h.engine.macros.size(), 2u);
    bool saw_f5 = false;
    for (const auto& step : h.engine.macros[1].steps) saw_f5 |= json_get_str(step, "key") == "f5";
    EXPECT_TRUE(saw_f5);
}

// The stored combo uses side-less group names in a fixed order, not the order of pressing: shift,
// ctrl_l, f7 becomes "ctrl+shift+f7". The capture ends with the first key that is not a modifier.
TEST(HotkeyCapture, SettingHotkeyTakesTheComboAndModifiersAloneWait) {
    LiveHarness h;
    h.engine.capture_target = capture_target::SettingHotkey{"run_key"};
    h.key("shift", true);
    EXPECT_TRUE(h.engine.capture_target) << "a modifier alone leaves the capture pending";
    h.key("ctrl_l", true);
    h.key("f7", true);
    EXPECT_FALSE(h.engine.capture_target);
    EXPECT_EQ(h.engine.settings["run_key"], "ctrl+shift+f7");
    ASSERT_TRUE(h.engine.hotkey_capture_feedback);
    EXPECT_EQ(std::get<hotkey_feedback::Done>(*h.engine.hotkey_capture_feedback),
              (hotkey_feedback::Done{"run_key", format_key_combo_label("ctrl+shift+f7")}));
}

// This setting holds a single key, so a modifier fails at once here, where for run_key it would
// keep the capture waiting. The failure also ends the capture, so it has to be armed again for the
// second attempt.
TEST(HotkeyCapture, TurboKeyStoresTheBareNameAndRefusesAModifier) {
    LiveHarness h;
    h.engine.capture_target = capture_target::SettingHotkey{"turbo_keyboard_key"};
    h.key("ctrl_l", true);
    EXPECT_FALSE(h.engine.capture_target);
    ASSERT_TRUE(h.engine.hotkey_capture_feedback);
    EXPECT_EQ(std::get<hotkey_feedback::Failed>(*h.engine.hotkey_capture_feedback).message,
              "연타 키에는 Ctrl·Alt·Shift 대신 문자 키나 기능 키 하나를 지정하세요.");

    h.engine.capture_target = capture_target::SettingHotkey{"turbo_keyboard_key"};
    // ctrl_l is still held from the first attempt, yet "f" is stored without it.
    h.key("f", true);
    EXPECT_EQ(h.engine.settings["turbo_keyboard_key"], "f");
}

// ctrl+alt+r already starts recording, so it is refused for run_key2, which keeps its default
// scroll_lock. The capture consumes the key even when it refuses it; otherwise the same press
// would also start a recording.
TEST(HotkeyCapture, ConflictIsRefusedAndNothingStored) {
    LiveHarness h;
    h.engine.capture_target = capture_target::SettingHotkey{"run_key2"};
    h.chord({"ctrl_l", "alt_l", "r"});
    EXPECT_EQ(h.engine.settings["run_key2"], "scroll_lock");
    ASSERT_TRUE(h.engine.hotkey_capture_feedback);
    EXPECT_TRUE(std::holds_alternative<hotkey_feedback::Failed>(*h.engine.hotkey_capture_feedback));
    EXPECT_FALSE(h.engine.recorder) << "the captured key is not dispatched";
}

// Runs the three kinds of capture through the same key. Cancelling leaves no feedback, unlike a
// refusal, and changes neither the setting nor the macro's properties.
TEST(HotkeyCapture, BareEscapeCancelsEveryCaptureInsteadOfBecomingAHotkey) {
    for (const CaptureTarget& target :
         {CaptureTarget{capture_target::SettingHotkey{"run_key"}}, CaptureTarget{capture_target::MacroHotkey{0}},
          CaptureTarget{capture_target::PointCapture{false, false}}}) {
        LiveHarness h;
        h.add_macro("A", {key_step("a", "tap")});
        h.engine.capture_target = target;
        h.key("esc", true);
        EXPECT_FALSE(h.engine.capture_target);
        EXPECT_FALSE(h.engine.hotkey_capture_feedback);
        EXPECT_EQ(h.engine.settings["run_key"], "ctrl+alt+1");
        EXPECT_FALSE(h.engine.macros[0].properties.contains("hotkey"));
    }
}

// f6 belongs to B, so giving it to A yields one toast and no property. f8 is free and is stored as
// a single labelled undo entry that marks the document dirty; the stack size of 1 also shows that
// the refused try left no entry.
TEST(HotkeyCapture, MacroHotkeyIsOneUndoableEditOrAConflictToast) {
    LiveHarness h;
    h.add_macro("A", {key_step("a", "tap")});
    h.add_macro("B", {key_step("b", "tap")}, Json{{"hotkey", "f6"}});
    h.engine.capture_target = capture_target::MacroHotkey{0};
    h.key("f6", true);
    EXPECT_FALSE(h.engine.macros[0].properties.contains("hotkey"));
    EXPECT_EQ(h.toasts().size(), 1u);
    h.key("f6", false);

    h.engine.capture_target = capture_target::MacroHotkey{0};
    h.key("f8", true);
    EXPECT_EQ(h.engine.macros[0].properties["hotkey"], "f8");
    ASSERT_EQ(h.engine.undo_stack.size(), 1u);
    EXPECT_EQ(h.engine.undo_stack[0].label, "매크로 단축키");
    EXPECT_TRUE(h.engine.dirty);

    // Index 9 is beyond the two macros, as when the macro was deleted while its capture was
    // pending. The key must end the capture without touching any macro or adding an undo entry.
    h.engine.capture_target = capture_target::MacroHotkey{9};
    h.key("f9", true);
    EXPECT_FALSE(h.engine.capture_target) << "a macro that is gone drops the capture silently";
    EXPECT_EQ(h.engine.undo_stack.size(), 1u);
}

// The fake returns no colour for a point missing from its pixel map, which stands for a cursor off
// the screen. That attempt asks for another point and keeps the capture armed, so a second press
// can finish it.
TEST(PointCapture, ReadsPointColourAndWindowAndRetriesOffScreen) {
    LiveHarness h;
    h.engine.capture_target = capture_target::PointCapture{true, true};
    h.live->cursor = {5000, 5000};
    h.chord({"ctrl_l", "alt_l", "c"});
    EXPECT_TRUE(h.engine.capture_target) << "no pixel there: the capture stays armed";
    EXPECT_EQ(h.toasts(), std::vector<std::string>{"커서를 화면 안의 다른 지점에 놓고 캡처 키를 다시 누르세요."});

    h.live->cursor = {110, 220};
    h.live->pixels[{110, 220}] = Rgb{0x0a, 0xb0, 0xff};
    h.live->window_title = "메모장";
    h.live->window_origin = {100, 200};
    h.key("x", true);
    EXPECT_TRUE(h.engine.capture_target) << "other keys leave it pending";
    h.chord({"ctrl_l", "alt_l", "c"});
    EXPECT_FALSE(h.engine.capture_target);
    // The point is relative to the window origin: 110 - 100 = 10 and 220 - 200 = 20. The colour is
    // written as two hex digits per channel, so 0x0a keeps its leading zero.
    EXPECT_EQ(h.engine.point_capture_result, (PointCaptureResult{"메모장", "#0ab0ff", 10, 20}));
}

// The window title is unset, so the lookup finds no window and the cursor position 7, 8 is kept as
// it is. Colour is not requested here, so the missing pixel does not block the capture and the
// colour stays empty.
TEST(PointCapture, NoWindowFallsBackToScreenCoordinates) {
    LiveHarness h;
    h.engine.capture_target = capture_target::PointCapture{true, false};
    h.live->cursor = {7, 8};
    h.chord({"ctrl_l", "alt_l", "c"});
    EXPECT_EQ(h.engine.point_capture_result, (PointCaptureResult{"", "", 7, 8}));
    EXPECT_EQ(h.toasts(), std::vector<std::string>{"그 지점에서 창을 찾지 못했습니다. 화면 좌표로 기록합니다."});
}

TEST(HeldKeys, MissedModifierReleaseIsRepairedFromTheKeyboardState) {
    // Ctrl went up while another program held the focus.
    LiveHarness h;
    h.add_macro("A", {key_step("a", "tap")});
    h.engine.selected_macro = 0;
    // Without Ctrl in the combo, a Ctrl wrongly kept as held would turn the keys into ctrl+alt+1
    // and nothing would start.
    h.engine.settings["run_key"] = "alt+1";
    h.key("ctrl_l", true);
    h.keyboard_down.clear();  // the key-up went to the other program
    h.key("alt_l", true);
    h.key("1", true);
    EXPECT_TRUE(h.engine.active_run);
    EXPECT_FALSE(h.engine.held_keys.contains("ctrl_l"));
}

// A plain key stays in the held set until its release arrives, so a second down counts as
// auto-repeat and starts nothing. Only a real release followed by a press acts again.
TEST(HeldKeys, AMissedKeyUpMakesTheNextPressARepeatUntilReleased) {
    LiveHarness h;
    h.add_macro("A", {key_step("a", "tap")});
    h.engine.selected_macro = 0;
    h.engine.settings["run_key"] = "f4";
    h.key("f4", true);
    ASSERT_TRUE(h.engine.active_run);
    // The first run has to be over, or the repeated press could not be told apart from one acting
    // on a running macro.
    h.finish_run();
    h.key("f4", true);  // its key-up was missed: a repeat
    EXPECT_FALSE(h.engine.active_run);
    h.key("f4", false);
    h.key("f4", true);
    EXPECT_TRUE(h.engine.active_run);
}

// A running macro that presses or releases modifiers changes what the
// keyboard reports, not what the user holds: the user's hotkey still matches.
TEST(HeldKeys, SynthesisedModifiersNeverChangeTheUsersHeldGroups) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> injected;  // what the macro sends while the user holds Ctrl+Alt
    };
    const std::vector<Case> cases = {
        {"the macro releases Ctrl", {{"ctrl_l", false}}},
        {"the macro taps Ctrl", {{"ctrl_l", true}, {"ctrl_l", false}}},
        {"the macro releases both", {{"alt_l", false}, {"ctrl_r", false}, {"ctrl_l", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveHarness h;
        h.add_macro("A", {key_step("a", "tap")});
        h.engine.selected_macro = 0;
        h.engine.settings["run_key"] = "ctrl+alt+1";
        h.key("ctrl_l", true);
        h.key("alt_l", true);
        h.key("1", true);
        ASSERT_TRUE(h.engine.active_run) << "the run key starts the macro";
        h.key("1", false);
        // The harness applies these injected events to keyboard_down as well, so the reported
        // keyboard state really loses Ctrl or Alt while the user's fingers have not moved. Held
        // groups taken straight from that state would no longer match the hotkey.
        for (const auto& [name, down] : c.injected) h.key(name, down, true);
        // Pressed after its own release, so it is a new press and not a repeat. It matches
        // ctrl+alt+1 only if both groups survived the injected events.
        h.key("1", true);
        EXPECT_TRUE(h.engine.run_context->stop.load()) << "the same keys stop it";
        EXPECT_EQ(h.engine.held_modifier_groups, (std::set<std::string>{"alt", "ctrl"}));
    }
}

}  // namespace
}  // namespace tav
