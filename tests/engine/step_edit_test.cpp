/*
 * Checks the functions that read and change steps by row; they return either a value or an error
 * with the text for the user. Checking a selection and reading a step work on a plain list of
 * macros and need no engine. add_or_edit_step and insert_steps work on the engine: a change
 * selects the rows concerned and records one undo entry, while a refusal records none. Add{row}
 * places a step after that row, Add{} places it at the end, and Edit{row} replaces the step there.
 */
#include "engine/step_edit.h"

#include <gtest/gtest.h>

#include "engine/editing_support.h"
#include "engine/engine.h"
#include "engine/engine_harness.h"

namespace tav {
namespace {

using test::EngineHarness;
using test::kinds;
using test::macro_of;
using test::numbered_macro;
using test::steps_of;
using test::undo_labels;

TEST(StepSelection, IsSortedDeduplicatedAndChecked) {
    const std::vector<Macro> macros = {numbered_macro("six", 6)};
    EXPECT_EQ(check_step_selection(macros, 0, {5, 2, 2}).value(), (std::vector<std::size_t>{2, 5}));
    // An empty selection is valid and gives an empty list, so callers must handle it themselves.
    EXPECT_EQ(check_step_selection(macros, 0, {}).value(), std::vector<std::size_t>{});
    EXPECT_EQ(check_step_selection(macros, 0, {5, 2, 2, 9}).error().message, "동작 번호를 확인하세요");
    // The macro index is checked even when no rows are given, so a bad index is not hidden by an
    // empty selection.
    EXPECT_EQ(check_step_selection(macros, 1, {}).error().message, "매크로를 선택하세요");
}

// The editor uses "down" and "up" where the stored steps use "press" and "release". The change
// applies to key and mouse steps; a text step with the same word keeps it, and so does a click.
TEST(StepCopyForEditor, PressAndReleaseOfKeyAndMouseStepsReadAsDownAndUp) {
    const std::vector<Macro> macros = {macro_of("m", R"([
        {"type": "mouse", "action": "release", "button": "left"},
        {"type": "mouse", "action": "click"},
        {"type": "key", "key": "a", "action": "press"},
        {"type": "text", "action": "press"}
    ])")};
    const std::vector<std::string> want = {"up", "click", "down", "press"};
    for (std::size_t row = 0; row < want.size(); ++row) {
        EXPECT_EQ(json_get_str(step_copy_for_editor(macros, 0, row).value(), "action"), want[row]) << row;
    }
    // The renaming happens in a copy. Writing it back into the macro would leave stored steps with
    // the editor's words.
    EXPECT_EQ(json_get_str(macros[0].steps[0], "action"), "release") << "the stored step is untouched";
    EXPECT_EQ(step_copy_for_editor(macros, 0, 4).error().message, "동작 번호를 확인하세요");
    EXPECT_EQ(read_step(macros, 3, 0).error().message, "매크로를 선택하세요");
}

TEST(AddStep, LoopStartAfterRowThreeGetsItsEndRightAfterItUnderOneUndoEntry) {
    EngineHarness h;
    h.engine.macros = {numbered_macro("m", 5)};
    // The opening line lands on row 4 and its closing line on row 5. The returned row is that of
    // the opening line.
    const auto row = add_or_edit_step(h.engine, 0, step_target::Add{3}, Json{{"type", "loop_start"}});
    ASSERT_EQ(row.value(), 4u);
    const auto& steps = h.engine.macros[0].steps;
    EXPECT_EQ(kinds(steps), (std::vector<std::string>{"delay", "delay", "delay", "delay", "loop_start",
                                                      "loop_end", "delay"}));
    EXPECT_TRUE(json_equal(steps[5], Json{{"type", "loop_end"}})) << "the closing step is bare";
    // Both lines share one entry, so a single undo removes the pair and cannot leave a loop
    // without its end.
    EXPECT_EQ(undo_labels(h.engine), std::vector<std::string>{"동작 추가"});
    EXPECT_EQ(h.engine.selected_rows, (std::vector<std::size_t>{4, 5}));
    EXPECT_TRUE(h.engine.dirty);
}

// The macro has three steps, so giving no row and giving row 2 both lead to row 3. Dividers are
// added in the same way but get their own undo label.
TEST(AddStep, PlacesAtTheEndAndLabelsDividers) {
    struct Case {
        std::optional<std::size_t> after;
        std::string kind;
        std::size_t want_row;
        std::string want_label;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "delay", 3, "동작 추가"},
        {2, "delay", 3, "동작 추가"},
        {0, "divider", 1, "구분선 추가"},
        {std::nullopt, "if_start", 3, "동작 추가"},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        h.engine.macros = {numbered_macro("m", 3)};
        Json step{{"type", c.kind}};
        // This kind is given a condition with a title; the other kinds in the table are accepted
        // with just a type.
        if (c.kind == "if_start") step = Json{{"type", "if_start"}, {"cond", "window"}, {"title", "메모장"}};
        const auto row = add_or_edit_step(h.engine, 0, step_target::Add{c.after}, step);
        // Stops here on a refusal, because the lines below read the row out of the result.
        ASSERT_TRUE(row.has_value()) << c.kind << ": " << row.error().message;
        EXPECT_EQ(*row, c.want_row);
        EXPECT_EQ(step_kind(h.engine.macros[0].steps[c.want_row]), c.kind);
        EXPECT_EQ(undo_labels(h.engine), std::vector<std::string>{c.want_label});
    }
}

// The first three rows name macro 7, which does not exist, so their messages reveal the order of
// the checks: the kind first, then the fields, then the macro. The call rows show that a macro may
// not call itself and that names are case-sensitive, as "Other" does not match "other". The last
// row tries to put a delay over a key step, and an edit may not change the kind.
TEST(AddStep, RefusalsComeInOrderAndChangeNothing) {
    struct Case {
        std::string name;
        std::size_t macro;
        StepTarget target;
        Json step;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"kind without editor", 7, step_target::Add{}, Json{{"type", "if_end"}}, "편집할 수 없는 동작입니다"},
        {"bad field first", 7, step_target::Add{}, Json{{"type", "key"}}, "키를 눌러 지정하세요"},
        {"no macro", 7, step_target::Add{}, Json{{"type", "delay"}}, "매크로를 선택하세요"},
        {"after past end", 0, step_target::Add{3}, Json{{"type", "delay"}}, "동작 번호를 확인하세요"},
        {"edit past end", 0, step_target::Edit{3}, Json{{"type", "delay"}}, "동작 번호를 확인하세요"},
        {"call itself", 0, step_target::Add{}, Json{{"type", "call"}, {"name", "main"}},
         "호출할 다른 매크로를 선택하세요"},
        {"call unknown", 0, step_target::Add{}, Json{{"type", "call"}, {"name", "Other"}},
         "호출할 다른 매크로를 선택하세요"},
        {"other kind", 0, step_target::Edit{1}, Json{{"type", "delay"}},
         "현재 편집 창을 닫고 수정할 동작을 다시 여세요."},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        h.engine.macros = {
            macro_of("main", R"([{"type":"delay","sec":1.0},{"type":"key","key":"a","action":"tap"},
                                              {"type":"delay","sec":2.0}])"),
            numbered_macro("other", 0)};
        // Taken after both macros are in place, so a refused call step is also shown to have left
        // its target alone.
        const Json before = test::macros_json(h.engine.macros);
        const auto result = add_or_edit_step(h.engine, c.macro, c.target, c.step);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().message, c.message) << c.name;
        EXPECT_TRUE(json_equal(test::macros_json(h.engine.macros), before)) << c.name;
        EXPECT_TRUE(h.engine.undo_stack.empty()) << c.name;
        EXPECT_FALSE(h.engine.dirty) << c.name;
    }
}

// The counterpart of the refused calls above: the target has no steps, yet it exists and is a
// different macro, which is enough.
TEST(AddStep, CallToAnotherExistingMacroIsAccepted) {
    EngineHarness h;
    h.engine.macros = {numbered_macro("main", 1), numbered_macro("other", 0)};
    EXPECT_EQ(
        add_or_edit_step(h.engine, 0, step_target::Add{}, Json{{"type", "call"}, {"name", "other"}}).value(),
        1u);
}

// Steps of the given kinds, nothing else in them.
std::vector<Step> kinds_list(std::initializer_list<std::string_view> list) {
    std::vector<Step> out;
    for (auto k : list) out.push_back(Json{{"type", std::string(k)}});
    return out;
}

// An else is allowed when the innermost block open at that place is an if that has an end and no
// other else. In the loop example, Add{1} lands after the loop's opening line, so the loop is
// innermost and the else is refused. Add{3} lands after the loop has closed, so the if is
// innermost again and the else is accepted. When editing, the edited line itself is not counted:
// the only else passes, but a second one still meets the first.
TEST(AddStep, ElseStandsOnlyAloneInsideAnOpenIf) {
    struct Case {
        std::string name;
        std::vector<Step> steps;
        StepTarget target;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"inside if", kinds_list({"if_start", "delay", "if_end"}), step_target::Add{0}, true},
        {"if already has else", kinds_list({"if_start", "delay", "else", "delay", "if_end"}),
         step_target::Add{0}, false},
        {"after the else", kinds_list({"if_start", "else", "delay", "if_end"}), step_target::Add{2}, false},
        {"if without end", kinds_list({"if_start", "delay"}), step_target::Add{0}, false},
        {"outside any if", kinds_list({"delay", "delay"}), step_target::Add{0}, false},
        {"at the end", kinds_list({"if_start", "if_end"}), step_target::Add{}, false},
        {"inside a loop inside the if", kinds_list({"if_start", "loop_start", "delay", "loop_end", "if_end"}),
         step_target::Add{1}, false},
        {"after a closed loop inside the if",
         kinds_list({"if_start", "loop_start", "delay", "loop_end", "if_end"}), step_target::Add{3}, true},
        {"editing the only else", kinds_list({"if_start", "else", "delay", "if_end"}), step_target::Edit{1},
         true},
        {"editing a second else", kinds_list({"if_start", "else", "else", "if_end"}), step_target::Edit{2},
         false},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        // The macro is built directly from the list, which allows layouts such as an if without an
        // end or with two else lines.
        h.engine.macros = {new_macro("m", c.steps)};
        const auto result = add_or_edit_step(h.engine, 0, c.target, Json{{"type", "else"}});
        EXPECT_EQ(result.has_value(), c.allowed) << c.name;
        if (!c.allowed) {
            EXPECT_EQ(result.error().message, "‘만약’과 ‘조건 끝’ 사이에 ‘아니면’을 한 번만 넣으세요.")
                << c.name;
            EXPECT_TRUE(h.engine.undo_stack.empty()) << c.name;
        }
    }
}

TEST(EditStep, KeepsTheStoredExtrasAndRecordsOneEdit) {
    EngineHarness h;
    h.engine.macros = {macro_of("m", R"([{"type":"delay"},
        {"type":"key","key":"a","action":"tap","memo":"메모","off":true,"retry":3,"retry_wait":500}])")};
    // The editor sends its own word "down" and a different memo, to show which values are
    // translated and which are ignored in favour of the stored step.
    const auto row =
        add_or_edit_step(h.engine, 0, step_target::Edit{1},
                         Json{{"type", "key"}, {"key", "b"}, {"action", "down"}, {"memo", "새 메모"}});
    ASSERT_EQ(row.value(), 1u);
    const Step& edited = h.engine.macros[0].steps[1];
    EXPECT_EQ(json_get_str(edited, "key"), "b");
    // The way back from the editor: "down" is stored as "press", the reverse of what
    // step_copy_for_editor does.
    EXPECT_EQ(json_get_str(edited, "action"), "press");
    EXPECT_EQ(json_get_str(edited, "memo"), "메모") << "the stored memo wins over the editor's";
    EXPECT_TRUE(json_equal(edited["off"], Json(true)));
    EXPECT_EQ(json_get_i64(edited, "retry"), 3);
    EXPECT_EQ(json_get_i64(edited, "retry_wait"), 500);
    EXPECT_EQ(json_find(edited, "retry_wait_ms"), nullptr) << "only extras the stored step holds";
    EXPECT_EQ(undo_labels(h.engine), std::vector<std::string>{"동작 편집"});
    EXPECT_EQ(h.engine.selected_rows, std::vector<std::size_t>{1});

    // With a new step there are no stored extras to keep, so the memo and "off" sent along with it
    // are dropped.
    const auto added = add_or_edit_step(h.engine, 0, step_target::Add{},
                                        Json{{"type", "key"}, {"key", "c"}, {"memo", "x"}, {"off", true}});
    const Step& fresh = h.engine.macros[0].steps[*added];
    EXPECT_EQ(json_find(fresh, "memo"), nullptr);
    EXPECT_EQ(json_find(fresh, "off"), nullptr);
}

TEST(InsertSteps, EmptyListChangesNothingAndOthersAreOneEntry) {
    EngineHarness h;
    h.engine.macros = {numbered_macro("m", 2)};
    // Nothing is inserted, but the call still succeeds and returns the row after row 0, where the
    // steps would have gone.
    EXPECT_EQ(insert_steps(h.engine, 0, 0, {}, "붙여넣기").value(), 1u);
    EXPECT_TRUE(h.engine.undo_stack.empty());
    EXPECT_FALSE(h.engine.dirty);

    // Two steps join the end of a two-step macro, so the first lands on row 2. An unknown kind is
    // accepted here, unlike in add_or_edit_step, so callers are responsible for what they pass in.
    EXPECT_EQ(insert_steps(h.engine, 0, std::nullopt, steps_of(R"([{"type":"divider"},{"type":"bogus"}])"),
                           "조각 끼워넣기")
                  .value(),
              2u);
    EXPECT_EQ(kinds(h.engine.macros[0].steps),
              (std::vector<std::string>{"delay", "delay", "divider", "bogus"}))
        << "steps go in as they are";
    EXPECT_EQ(undo_labels(h.engine), std::vector<std::string>{"조각 끼워넣기"});
    EXPECT_EQ(h.engine.selected_rows, (std::vector<std::size_t>{2, 3}));
    // The macro now has four steps, which makes 4 the first row out of range.
    EXPECT_EQ(insert_steps(h.engine, 0, 4, steps_of("[{}]"), "x").error().message, "동작 번호를 확인하세요");
    EXPECT_EQ(insert_steps(h.engine, 1, 0, steps_of("[{}]"), "x").error().message, "매크로를 선택하세요");
}

}  // namespace
}  // namespace tav
