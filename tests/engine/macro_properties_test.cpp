/*
 * Checks how edits to a macro's properties and its hotkey reach the engine.
 * `apply_macro_properties` converts a JSON value to its stored form, compares it with the current
 * one, and only for a real change records an undo entry and marks the engine dirty; repeated edits
 * of one field share an entry. `begin_or_clear_macro_hotkey` either arms `capture_target` for the
 * next key press or removes the hotkey. The tests therefore look at the undo stack and the dirty
 * flag as well as at the stored values.
 */
#include "engine/macro_properties.h"

#include <gtest/gtest.h>

#include "engine/editing_support.h"
#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "engine/undo.h"

namespace tav {
namespace {

using test::EngineHarness;
using test::json_of;
using test::numbered_macro;
using test::undo_labels;

TEST(MacroProperties, ValuesAreCheckedAndStoredInTheirStoredForm) {
    struct Case {
        std::string key;
        std::string value;   // JSON text
        std::string stored;  // JSON text of the stored value, or empty when refused
        std::string message;
    };
    // Numbers may come as text with spaces around them, so " 1.5 " is stored as 1.5, but "1.5초"
    // and "inf" are refused. Values that are too small are raised, not refused: a gap of -2
    // becomes 0.0 and a repeat of -3 becomes 1. A repeat of 2.5 or true is an error. `infinite`
    // accepts any of these kinds of value, with 0, null and an empty list counting as false.
    // `hotkey` is refused here, as it is no property this call can set.
    const std::vector<Case> cases = {
        {"name", R"("  새 이름 ")", R"("새 이름")", ""},
        {"name", R"(" \t ")", "", "매크로 이름을 입력하세요."},
        {"name", "5", "", "매크로 이름을 입력하세요."},
        {"gap", R"(" 1.5 ")", "1.5", ""},
        {"gap", "2", "2.0", ""},
        {"gap", "-2", "0.0", ""},
        {"gap", "null", "", "반복 간격을 초 단위 숫자로 입력하세요."},
        {"gap", R"("abc")", "", "반복 간격을 초 단위 숫자로 입력하세요."},
        {"gap", R"("inf")", "", "반복 간격을 초 단위 숫자로 입력하세요."},
        {"gap", R"("1.5초")", "", "반복 간격을 초 단위 숫자로 입력하세요."},
        {"repeat", "0", "1", ""},
        {"repeat", "-3", "1", ""},
        {"repeat", R"(" 7 ")", "7", ""},
        {"repeat", "2.5", "", "반복 횟수에 1 이상의 정수를 입력하세요."},
        {"repeat", "true", "", "반복 횟수에 1 이상의 정수를 입력하세요."},
        {"infinite", "0", "false", ""},
        {"infinite", R"("예")", "true", ""},
        {"infinite", "null", "false", ""},
        {"infinite", "[]", "false", ""},
        {"on_error", R"("skip")", R"("skip")", ""},
        {"on_error", R"("STOP")", "", "매크로를 다시 선택한 뒤 오른쪽 속성에서 값을 변경하세요."},
        {"hotkey", R"("ctrl+a")", "", "매크로를 다시 선택한 뒤 오른쪽 속성에서 값을 변경하세요."},
    };
    for (const auto& c : cases) {
        // A new engine for each case, since an undo entry or dirty flag left by an earlier one
        // would spoil the checks on refused values.
        EngineHarness h;
        h.engine.macros = {numbered_macro("m", 1)};
        const auto result = apply_macro_properties(h.engine, 0, c.key, json_of(c.value));
        const std::string what = c.key + " " + c.value;
        // A refusal must leave no trace: no undo entry to step through and nothing to save.
        if (c.stored.empty()) {
            ASSERT_FALSE(result.has_value()) << what;
            EXPECT_EQ(result.error().message, c.message) << what;
            EXPECT_TRUE(h.engine.undo_stack.empty()) << what;
            EXPECT_FALSE(h.engine.dirty) << what;
            continue;
        }
        ASSERT_TRUE(result.has_value()) << what << ": " << result.error().message;
        const Macro& m = h.engine.macros[0];
        // The stored place differs from the key passed in: the name is a field of the macro, and
        // "gap" is kept under "repeat_gap".
        const Json got = c.key == "name"  ? Json(m.name)
                         : c.key == "gap" ? m.properties["repeat_gap"]
                                          : m.properties[c.key];
        EXPECT_TRUE(json_equal(got, json_of(c.stored))) << what << " stored " << json_write(got);
    }
}

TEST(MacroProperties, EqualValuesRecordNothing) {
    EngineHarness h;
    h.engine.macros = {numbered_macro("m", 1)};
    // Equality is judged after conversion: " m " is trimmed to the present name and the text "1"
    // becomes the present count.
    ASSERT_TRUE(apply_macro_properties(h.engine, 0, "name", Json(" m ")));
    ASSERT_TRUE(apply_macro_properties(h.engine, 0, "repeat", Json("1")));
    ASSERT_TRUE(apply_macro_properties(h.engine, 0, "infinite", Json(false)));
    EXPECT_TRUE(h.engine.undo_stack.empty());
    EXPECT_FALSE(h.engine.dirty);
    // There is one macro, so index 1 is just past the end and gives an error, not an access out of
    // range.
    EXPECT_EQ(apply_macro_properties(h.engine, 1, "name", Json("x")).error().message, "매크로를 선택하세요");
}

TEST(MacroProperties, ADragOnOneFieldIsOneUndoStep) {
    EngineHarness h;
    h.engine.macros = {numbered_macro("a", 1), numbered_macro("b", 1)};
    // These 58 calls, for 2 up to 59, change the value each time but leave a single undo entry.
    for (int i = 2; i < 60; ++i) ASSERT_TRUE(apply_macro_properties(h.engine, 0, "repeat", json_int(i)));
    EXPECT_EQ(undo_labels(h.engine), std::vector<std::string>{"속성 변경"});
    // Entries merge only for the same macro and the same key, so this call adds a second entry and
    // the next one, on the other macro, a third.
    ASSERT_TRUE(apply_macro_properties(h.engine, 0, "gap", json_float(1.0)));
    ASSERT_TRUE(apply_macro_properties(h.engine, 1, "gap", json_float(1.0)));
    EXPECT_EQ(h.engine.undo_stack.size(), 3u) << "another key or another macro starts a new entry";

    ASSERT_TRUE(undo_or_redo(h.engine, true));
    ASSERT_TRUE(undo_or_redo(h.engine, true));
    ASSERT_TRUE(undo_or_redo(h.engine, true));
    // The third undo goes straight from 59 back to 1, past every value in between.
    EXPECT_EQ(macro_repeat_count(h.engine.macros[0].properties), 1) << "one undo takes back the whole drag";

    // After an undo the next change is a new step, and redo is gone.
    ASSERT_TRUE(undo_or_redo(h.engine, false));
    // The redo put the drag back as the only undo entry. This edit has the same macro and key, yet
    // must not merge into it, so the stack grows to 2 and the two remaining redo entries are
    // dropped.
    ASSERT_TRUE(apply_macro_properties(h.engine, 0, "repeat", json_int(3)));
    EXPECT_EQ(h.engine.undo_stack.size(), 2u);
    EXPECT_TRUE(h.engine.redo_stack.empty());
}

TEST(MacroHotkey, BeginArmsTheCaptureAndClearRemovesTheHotkeyOnce) {
    EngineHarness h;
    h.engine.macros = {numbered_macro("a", 1), numbered_macro("b", 1), numbered_macro("c", 1),
                       numbered_macro("d", 1)};
    // An older capture is pending, so arming the new one has to replace it.
    h.engine.capture_target = capture_target::SettingHotkey{"run_key"};
    ASSERT_TRUE(begin_or_clear_macro_hotkey(h.engine, 3, true));
    EXPECT_EQ(h.engine.capture_target, CaptureTarget(capture_target::MacroHotkey{3}));
    EXPECT_EQ(h.engine.status_text, "매크로 전용 단축키를 누르세요");
    // Arming changes no macro yet, so there is nothing to undo.
    EXPECT_TRUE(h.engine.undo_stack.empty());

    ASSERT_TRUE(begin_or_clear_macro_hotkey(h.engine, 0, false));
    EXPECT_TRUE(h.engine.undo_stack.empty()) << "no hotkey, nothing to clear";
    EXPECT_FALSE(h.engine.dirty);

    // Set directly on the macro, which records nothing, so the undo entry checked below can only
    // come from the clearing.
    set_macro_property(h.engine.macros[0], "hotkey", Json("ctrl+alt+5"));
    ASSERT_TRUE(begin_or_clear_macro_hotkey(h.engine, 0, false));
    // The property is removed altogether, not left behind as null or empty text.
    EXPECT_EQ(json_find(h.engine.macros[0].properties, "hotkey"), nullptr);
    EXPECT_EQ(undo_labels(h.engine), std::vector<std::string>{"매크로 단축키"});
    EXPECT_TRUE(h.engine.dirty);
    // The four macros have indexes 0 to 3, so 4 is the first invalid one.
    EXPECT_EQ(begin_or_clear_macro_hotkey(h.engine, 4, true).error().message, "매크로를 선택하세요");
}

TEST(MacroHotkey, BeginningACaptureCancelsEveryOtherPendingCaptureAndOutcome) {
    struct Case {
        const char* what;
        // Puts the engine into the state that is pending before the new capture begins.
        std::function<void(Engine&)> pending;
    };
    const std::vector<Case> cases = {
        {"a point capture of the step editor",
         [](Engine& e) {
             e.capture_target = capture_target::PointCapture{true, true};
         }},
        {"a point not yet taken by the step editor",
         [](Engine& e) {
             e.point_capture_result = PointCaptureResult{"메모장", "#ffffff", 1, 2};
         }},
        {"a settings capture's failure not yet shown",
         [](Engine& e) {
             e.capture_target = capture_target::SettingHotkey{"run_key"};
             e.hotkey_capture_feedback = hotkey_feedback::Failed{"이미 쓰는 단축키입니다"};
         }},
        {"another macro's capture", [](Engine& e) { e.capture_target = capture_target::MacroHotkey{0}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        h.engine.macros = {numbered_macro("a", 1), numbered_macro("b", 1)};
        c.pending(h.engine);
        // Macro 1 is used because the last case already has macro 0 armed; the target must move to
        // the new macro.
        ASSERT_TRUE(begin_or_clear_macro_hotkey(h.engine, 1, true));
        EXPECT_EQ(h.engine.capture_target, CaptureTarget(capture_target::MacroHotkey{1}));
        // An old failure or point left in place could be taken for the outcome of the capture that
        // has just begun.
        EXPECT_FALSE(h.engine.hotkey_capture_feedback);
        EXPECT_FALSE(h.engine.point_capture_result);
        EXPECT_EQ(h.engine.status_text, "매크로 전용 단축키를 누르세요");
    }
}

}  // namespace
}  // namespace tav
