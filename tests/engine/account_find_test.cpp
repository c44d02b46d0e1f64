/*
 * Checks account, hotkey and search functions of the engine by calling them directly. The two
 * command tests fill the fields of a harness engine, run one command and then look at every place
 * it may have left a trace: the engine's fields, its queued events, the state file on disk or the
 * counted operations. The other tests need no engine and compare plain results. Lower-casing has
 * its own test because the step search depends on it to match text whatever its case.
 */
#include <gtest/gtest.h>

#include "engine/account_commands.h"
#include "engine/editing_support.h"
#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "engine/state_io.h"
#include "input/key_names.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using test::EngineHarness;
using test::steps_of;

// Everything tied to the account is filled first, so each cleared field shows a real change. The
// macros, the selection and the open file must survive, since they belong to the computer and not
// to the account.
TEST(Logout, ForgetsTheAccountAndKeepsTheMacros) {
    EngineHarness h;
    h.engine.macros = {test::numbered_macro("m", 2)};
    h.engine.selected_macro = 0;
    h.engine.current_file = h.folder / "내 매크로.tvr";
    h.engine.cloud = Cloud{"a@example.invalid", "token"};
    h.engine.cloud_sent = {{"내 매크로.tvr", "hash"}};
    h.engine.cloud_rev = {{"내 매크로.tvr", 7}};
    h.engine.last_sync_ms = 123;
    h.engine.current_file_synced = true;

    logout_command(h.engine);
    EXPECT_TRUE(h.engine.cloud.email.empty());
    EXPECT_TRUE(h.engine.cloud.token.empty());
    EXPECT_TRUE(h.engine.cloud_sent.empty());
    EXPECT_TRUE(h.engine.cloud_rev.empty());
    EXPECT_EQ(h.engine.last_sync_ms, 0u);
    EXPECT_FALSE(h.engine.current_file_synced);
    EXPECT_EQ(h.engine.macros.size(), 1u);
    EXPECT_EQ(h.engine.selected_macro, 0u);
    EXPECT_TRUE(h.engine.current_file.has_value());
    // Logging out is not an edit, so it must not leave unsaved changes behind.
    EXPECT_FALSE(h.engine.dirty);

    auto events = h.take_events();
    EXPECT_EQ(h.take<app_event::Toast>(events),
              (std::vector<app_event::Toast>{{"로그아웃했습니다. 이 PC 의 매크로는 그대로 남습니다", 1800}}));
    EXPECT_EQ(h.take<app_event::Refresh>(events).size(), 1u);

    // The file is read back from disk because clearing memory alone would bring the account back
    // at the next start.
    const auto text = test::read_file(state_file_path(h.engine));
    auto parsed = json_parse(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    const Json* cloud = json_find(*parsed, "cloud");
    // A missing or null "cloud" is as good as one with empty fields; what counts is that no email
    // or token remains. The two maps below are treated the same way.
    if (cloud && !cloud->is_null()) {
        EXPECT_EQ(json_get_str(*cloud, "email"), "") << text;
        EXPECT_EQ(json_get_str(*cloud, "token"), "") << text;
    }
    for (const char* key : {"cloud_sent", "cloud_rev"}) {
        const Json* map = json_find(*parsed, key);
        EXPECT_TRUE(map == nullptr || map->empty()) << key << ": " << text;
    }
}

TEST(RestoreDefaultHotkeys, PutsEveryHotkeyBackEndsCapturesAndSchedulesASync) {
    EngineHarness h;
    h.engine.settings["run_key"] = "f5";
    h.engine.settings["run_key2"] = "f6";
    h.engine.settings["turbo_keyboard_key"] = "x";
    // Not a hotkey, so the reset has to leave the 7 alone.
    h.engine.settings["start_delay"] = json_uint(7);
    // A capture still under way could write its key over a restored default, so the capture
    // target, its feedback and the latched button are all cleared by the reset.
    h.engine.capture_target = capture_target::SettingHotkey{"pause_key"};
    h.engine.hotkey_capture_feedback = hotkey_feedback::Failed{"x"};
    h.engine.latched_turbo_button = "left";
    h.engine.cloud.token = "t";

    restore_default_hotkeys_command(h.engine);
    const Settings defaults = default_settings();
    for (const char* key : {"run_key", "run_key2", "turbo_key", "pause_key", "toggle_key", "record_key",
                            "capture_key", "turbo_keyboard_key"}) {
        EXPECT_TRUE(json_equal(h.engine.settings[key], defaults[key])) << key;
    }
    EXPECT_EQ(json_get_str(h.engine.settings, "run_key"), "ctrl+alt+1");
    EXPECT_EQ(json_get_str(h.engine.settings, "run_key2"), "scroll_lock");
    EXPECT_EQ(json_get_str(h.engine.settings, "turbo_keyboard_key"), "");
    EXPECT_EQ(json_get_i64(h.engine.settings, "start_delay"), 7) << "other settings keep their value";
    EXPECT_EQ(h.engine.capture_target, std::nullopt);
    EXPECT_EQ(h.engine.hotkey_capture_feedback, std::nullopt);
    EXPECT_EQ(h.engine.latched_turbo_button, std::nullopt);
    EXPECT_TRUE(h.engine.dirty);
    // The reset marks the engine dirty but adds no undo step.
    EXPECT_TRUE(h.engine.undo_stack.empty());
    // The sync is due two seconds after the command. Exact equality works because the harness
    // clock does not move between the command and this check.
    EXPECT_EQ(h.engine.next_sync_at, h.platform->now() + 2s);
    EXPECT_EQ(h.ops.count("refresh_indicators"), 1u);
    // The status line ends with the label of the restored run key, not with its raw setting text.
    EXPECT_TRUE(h.engine.status_text.ends_with(format_key_combo_label("ctrl+alt+1")));
}

TEST(LowerCase, IsFullUnicodeLowerCasing) {
    EXPECT_EQ(lower_case_text("ABC Ünïcode ÀÉ"), "abc ünïcode àé");
    // Lowering can lengthen the text: this one character of two bytes becomes two characters of
    // three bytes, so byte offsets in the original don't carry over to the result.
    EXPECT_EQ(lower_case_text("İ"), "i\xCC\x87") << "capital I with dot lowers to i and a combining dot";
    // The same capital sigma gives two results: ς at the end of the first word and σ at the start
    // of the second. Mapping characters one by one without their neighbours would miss this.
    EXPECT_EQ(lower_case_text("ΟΔΟΣ ΣΑ"), "οδος σα") << "final sigma at the end of a word";
    EXPECT_EQ(lower_case_text("ＡＢＣ 한글 Ⅻ"), "ａｂｃ 한글 ⅻ");
}

TEST(FindMatch, SearchesTheDescriptionAndTheTextMemo) {
    // The third step has a number as its memo, to show that a memo of the wrong type is passed
    // over and does not stop the search.
    const std::vector<Step> steps = steps_of(R"([
        {"type":"delay","sec":1.5,"memo":"Ünïcode ABC"},
        {"type":"text","text":"Hello WORLD"},
        {"type":"delay","sec":2.0,"memo":42},
        {"type":"divider","text":"ΟΔΟΣ"}
    ])");
    struct Case {
        std::string query;
        std::size_t index;
        bool match;
    };
    // Every query is in lower case before the call, as the second case shows by lowering its own.
    // "οδος" finds "ΟΔΟΣ" because both end in the final sigma after lowering.
    const std::vector<Case> cases = {
        {"abc", 0, true},  // memo, both sides lower-cased
        {lower_case_text("ÜNÏCODE"), 0, true},
        {"hello world", 1, true},  // description
        {"42", 2, false},          // a number memo is not searched
        {"abc", 1, false},
        {"οδος", 3, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(step_matches_query(steps, c.query, c.index), c.match) << c.query << " @" << c.index;
    }
}

TEST(HotkeyCaptureResult, KeepsTheKeyAndShowsTheLabel) {
    const auto done = hotkey_capture_result("run_key", "ctrl+alt+f5");
    EXPECT_EQ(done.setting_key, "run_key");
    // The label is the formatted form for display, while setting_key passes through unchanged and
    // tells which setting was captured.
    EXPECT_EQ(done.label, format_key_combo_label("ctrl+alt+f5"));
}

}  // namespace
}  // namespace tav
