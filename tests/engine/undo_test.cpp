/*
 * Tests the undo and redo stacks, the selection they carry and the memory they share. push_undo
 * records the state before an edit, so it has to be called before the macros are changed;
 * append_macro and add_or_edit_step do this themselves. undo_or_redo then moves an entry between
 * the stacks and swaps in the recorded state, with true for undo and false for redo. Several tests
 * compare object addresses, since equal content would not show whether entries share their macros
 * and steps or hold copies.
 */
#include "engine/undo.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "engine/editing_support.h"
#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "engine/step_edit.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using test::EngineHarness;
using test::macros_json;
using test::numbered_macro;

TEST(Undo, FiftyOneEditsKeepFiftyAndTheFirstCanNoLongerBeUndone) {
    EngineHarness h;
    for (int i = 0; i < 51; ++i)
        append_macro(h.engine, numbered_macro("m" + std::to_string(i), 1), "매크로 추가");
    EXPECT_EQ(h.engine.undo_stack.size(), kUndoLimit);
    // The macros are m0 to m50, and the entry dropped by the limit is the one recording the empty
    // list. Fifty undos therefore stop at the list with m0 alone.
    for (std::size_t i = 0; i < kUndoLimit; ++i) ASSERT_TRUE(undo_or_redo(h.engine, true).has_value()) << i;
    ASSERT_EQ(h.engine.macros.size(), 1u) << "the state before the first edit is gone";
    EXPECT_EQ(h.engine.macros[0].name, "m0");
    const auto refused = undo_or_redo(h.engine, true);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "되돌릴 것이 없습니다");
    EXPECT_EQ(h.engine.redo_stack.size(), kUndoLimit) << "entries only move between the stacks";
}

TEST(Undo, UndoTwiceRedoTwiceRestoresMacrosAndSelection) {
    EngineHarness h;
    h.engine.macros = {numbered_macro("a", 3)};
    set_selection(h.engine, 0, {1});
    const Json before = macros_json(h.engine.macros);

    // The edit below changes the engine directly, so the state has to be recorded first. The entry
    // also keeps the selection of row 1, which the second undo brings back.
    push_undo(h.engine, "동작 삭제");
    h.engine.macros[0].steps.erase(h.engine.macros[0].steps.begin());
    set_selection(h.engine, 0, {0});
    append_macro(h.engine, numbered_macro("b", 4), "새 매크로");
    // Changed after append_macro recorded its entry. Redo has to return to these rows, so the
    // selection must be taken at the moment of the undo, not at the time of the edit.
    set_selection(h.engine, 1, {3, 2});
    const Json after = macros_json(h.engine.macros);

    EXPECT_EQ(undo_or_redo(h.engine, true).value(), "새 매크로");
    EXPECT_EQ(undo_or_redo(h.engine, true).value(), "동작 삭제");
    EXPECT_TRUE(json_equal(macros_json(h.engine.macros), before));
    EXPECT_EQ(h.engine.selected_macro, 0u);
    EXPECT_EQ(h.engine.selected_rows, (std::vector<std::size_t>{1}));

    EXPECT_EQ(undo_or_redo(h.engine, false).value(), "동작 삭제");
    EXPECT_EQ(undo_or_redo(h.engine, false).value(), "새 매크로");
    EXPECT_TRUE(json_equal(macros_json(h.engine.macros), after));
    EXPECT_EQ(h.engine.selected_macro, 1u);
    EXPECT_EQ(h.engine.selected_rows, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(h.engine.undo_stack.size(), 2u);
    EXPECT_TRUE(h.engine.redo_stack.empty());
}

// Distinct macro objects held by all undo and redo entries together.
std::size_t held_macro_copies(const Engine& engine) {
    std::set<const HeldMacro*> seen;
    for (const auto* stack : {&engine.undo_stack, &engine.redo_stack})
        for (const UndoEntry& entry : *stack)
            for (const auto& macro : entry.macros) seen.insert(macro.get());
    return seen.size();
}

TEST(Undo, UnchangedMacrosAreHeldOnceAcrossEntries) {
    // A large table macro beside a small one that is edited fifty times: the
    // large one is held once, not fifty times.
    EngineHarness h;
    h.engine.macros = {numbered_macro("표", 2000), numbered_macro("작은", 1)};
    for (int i = 0; i < 50; ++i) {
        push_undo(h.engine, "동작 추가");
        // Appending an element of the same vector is valid even if the vector has to grow, so no
        // separate copy is needed first.
        h.engine.macros[1].steps.push_back(h.engine.macros[1].steps.front());
    }
    ASSERT_EQ(h.engine.undo_stack.size(), 50u);
    // A plain pointer does not keep the macro alive. It stays usable to the end of the test
    // because some entry goes on holding the same object, even after the oldest ones are pushed
    // out.
    const HeldMacro* big = h.engine.undo_stack.front().macros[0].get();
    for (const UndoEntry& entry : h.engine.undo_stack) EXPECT_EQ(entry.macros[0].get(), big);
    // One copy of the large macro and one of each state of the small one.
    EXPECT_EQ(held_macro_copies(h.engine), 1u + 50u);

    // Undo and redo move the entries and restore exactly what was there.
    const Json now = macros_json(h.engine.macros);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(undo_or_redo(h.engine, true).has_value());
    EXPECT_EQ(h.engine.macros[1].steps.size(), 1u);
    // The undo entries held the small macro with 1 to 50 steps. The redo entries now hold it with
    // 2 to 51 steps, so there are again fifty states beside the single large macro.
    EXPECT_EQ(held_macro_copies(h.engine), 1u + 50u) << "redo entries share with what they restore";
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(undo_or_redo(h.engine, false).has_value());
    EXPECT_TRUE(json_equal(macros_json(h.engine.macros), now));

    // A macro inserted at the front shifts the others: they are still shared.
    push_undo(h.engine, "매크로 추가");
    h.engine.macros.insert(h.engine.macros.begin(), numbered_macro("새", 1));
    push_undo(h.engine, "이름 바꾸기");
    // The new macro takes index 0, so the large one is now at index 1. Sharing must therefore not
    // depend on a macro keeping its index.
    EXPECT_EQ(h.engine.undo_stack.back().macros[1].get(), big);

    // Editing the restored macro does not reach into the entries.
    ASSERT_TRUE(undo_or_redo(h.engine, true).has_value());
    h.engine.macros[1].steps.clear();
    EXPECT_EQ(big->steps.size(), 2000u);
}

// Distinct step objects held by all undo and redo entries together.
std::size_t held_step_copies(const Engine& engine) {
    std::set<const Step*> seen;
    for (const auto* stack : {&engine.undo_stack, &engine.redo_stack})
        for (const UndoEntry& entry : *stack)
            for (const auto& macro : entry.macros)
                for (const auto& step : macro->steps) seen.insert(step.get());
    return seen.size();
}

TEST(Undo, EditsInsideALongMacroHoldOnlyTheChangedStepsAnew) {
    constexpr std::size_t kSteps = 1000;
    EngineHarness h;
    h.engine.macros = {numbered_macro("녹화", kSteps)};
    std::vector<Json> states{macros_json(h.engine.macros)};
    using Edit = std::function<void(std::vector<Step>&)>;
    // Covers a change in the middle, an insertion, an erasure, changes at both ends and an erasure
    // of two steps at the front. Insertions and erasures shift the later steps, which must still
    // be recognised as unchanged.
    const Edit edits[] = {
        [](std::vector<Step>& s) { s[10]["memo"] = "하나"; },
        [](std::vector<Step>& s) {
            s.insert(s.begin() + 500, Json{{"type", "delay"}, {"sec", 1.0}});
        },
        [](std::vector<Step>& s) { s.erase(s.begin() + 3); },
        [](std::vector<Step>& s) { s.back()["memo"] = "끝"; },
        [](std::vector<Step>& s) { s.front()["off"] = true; },
        [](std::vector<Step>& s) { s.erase(s.begin(), s.begin() + 2); },
    };
    for (const Edit& edit : edits) {
        push_undo(h.engine, "동작 편집");
        edit(h.engine.macros[0].steps);
        states.push_back(macros_json(h.engine.macros));
    }
    // The first entry holds the whole macro; each later one at most the step it changed.
    EXPECT_LE(held_step_copies(h.engine), kSteps + std::size(edits));

    // Undo and redo go through every state exactly, and a fresh edit does not reach
    // into the entries.
    for (std::size_t i = states.size() - 1; i-- > 0;) {
        ASSERT_TRUE(undo_or_redo(h.engine, true).has_value());
        ASSERT_TRUE(json_equal(macros_json(h.engine.macros), states[i])) << i;
    }
    // Done without push_undo, so the redo entries survive. The first redo must still give
    // states[1] exactly, without this memo.
    h.engine.macros[0].steps[0]["memo"] = "딴";
    for (std::size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(undo_or_redo(h.engine, false).has_value());
        ASSERT_TRUE(json_equal(macros_json(h.engine.macros), states[i])) << i;
    }
    // Each move between the stacks holds at most the step that differs anew.
    EXPECT_LE(held_step_copies(h.engine), kSteps + 3 * std::size(edits));
}

// Editing a step moves the replaced step into the undo entry as it is: a table step of
// millions of cells is neither copied nor compared while the engine lock is held. The
// steps around it stay shared with the entry before.
TEST(Undo, AnEditedStepMovesIntoItsEntryWithoutACopy) {
    const auto table = [](std::string_view cell) {
        return Json{{"type", "data_start"},
                    {"header", Json::array({"열"})},
                    {"rows", Json::array({Json::array({std::string(cell)}), Json::array({"둘"})})},
                    {"path", ""}};
    };
    EngineHarness h;
    h.engine.macros = {numbered_macro("표", 5)};
    h.engine.macros[0].steps[2] = table("하나");
    push_undo(h.engine, "처음");
    // A full copy made before the edit, because the edit moves the live step away. It is compared
    // with the restored step after the undo.
    const Json before = h.engine.macros[0].steps[2];
    // The address of the rows array. Moving a JSON value keeps its array where it is, while a copy
    // would allocate a new one, so finding the same address in the entry proves the move.
    const auto* rows_held = json_find(h.engine.macros[0].steps[2], "rows")->get_ptr<const Json::array_t*>();

    ASSERT_TRUE(add_or_edit_step(h.engine, 0, step_target::Edit{2}, table("바뀜")));
    ASSERT_EQ(h.engine.undo_stack.size(), 2U);
    const HeldMacro& entry = *h.engine.undo_stack.back().macros[0];
    const HeldMacro& first = *h.engine.undo_stack.front().macros[0];
    EXPECT_EQ(json_find(*entry.steps[2], "rows")->get_ptr<const Json::array_t*>(), rows_held);
    // The entries hold pointers to steps, so this asks for the same object and not just equal
    // content. Step 2 is left out because it is the one that was replaced.
    for (const std::size_t i : {0U, 1U, 3U, 4U}) EXPECT_EQ(entry.steps[i], first.steps[i]) << i;

    ASSERT_TRUE(undo_or_redo(h.engine, true));
    EXPECT_TRUE(json_equal(h.engine.macros[0].steps[2], before));
    ASSERT_TRUE(undo_or_redo(h.engine, false));
    EXPECT_EQ(h.engine.macros[0].steps[2]["rows"][0][0], "바뀜");
}

TEST(Undo, NewEditAfterUndoLeavesNothingToRedo) {
    EngineHarness h;
    append_macro(h.engine, numbered_macro("a", 1), "새 매크로");
    ASSERT_TRUE(undo_or_redo(h.engine, true));
    // This edit has to clear the redo entry left by the undo above, otherwise redo would bring
    // back "a" over the list that now holds "b".
    append_macro(h.engine, numbered_macro("b", 1), "새 매크로");
    const auto redo = undo_or_redo(h.engine, false);
    ASSERT_FALSE(redo);
    EXPECT_EQ(redo.error().message, "다시 실행할 것이 없습니다");
    EXPECT_EQ(h.engine.macros.size(), 1u);
}

TEST(Undo, RestoredSelectionPastTheRestoredListIsDropped) {
    EngineHarness h;
    h.engine.macros = {numbered_macro("a", 2)};
    push_undo(h.engine, "매크로 추가");
    // The recorded selection names a macro the recorded list does not have.
    h.engine.undo_stack.back().selected_macro = 4;
    h.engine.undo_stack.back().selected_rows = {0, 1};
    ASSERT_TRUE(undo_or_redo(h.engine, true));
    EXPECT_EQ(h.engine.selected_macro, std::nullopt);
    EXPECT_TRUE(h.engine.selected_rows.empty());
}

TEST(Undo, UndoMarksTheChangeLogsAndShowsTheLabel) {
    EngineHarness h;
    h.engine.macros = {numbered_macro("a", 1)};
    push_undo(h.engine, "속성 변경");
    h.engine.macros[0].name = "b";
    h.engine.failed_step = StepPosition{0, 0};
    // Moves the clock so that last_change can equal the current time only if the undo itself sets
    // it.
    h.platform->advance(5s);
    (void)h.take_events();

    ASSERT_TRUE(undo_or_redo(h.engine, true));
    EXPECT_EQ(h.engine.macros[0].name, "a");
    EXPECT_TRUE(h.engine.dirty);
    EXPECT_EQ(h.engine.last_change, h.platform->now());
    EXPECT_EQ(h.engine.failed_step, std::nullopt);
    ASSERT_FALSE(h.engine.run_log.empty());
    EXPECT_TRUE(h.engine.run_log.back().ends_with("  되돌림: 속성 변경"));
    auto events = h.take_events();
    EXPECT_EQ(h.take<app_event::Refresh>(events).size(), 1u);
    EXPECT_EQ(h.take<app_event::Toast>(events), (std::vector<app_event::Toast>{{"되돌림: 속성 변경", 1100}}));

    ASSERT_TRUE(undo_or_redo(h.engine, false));
    EXPECT_TRUE(h.engine.run_log.back().ends_with("  다시 실행: 속성 변경"));
}

TEST(Undo, EmptyStacksChangeNothing) {
    EngineHarness h;
    // Assigned directly, which does not mark the engine dirty, so the check for dirty below
    // reflects the two refused calls alone.
    h.engine.macros = {numbered_macro("a", 1)};
    EXPECT_EQ(undo_or_redo(h.engine, true).error().message, "되돌릴 것이 없습니다");
    EXPECT_EQ(undo_or_redo(h.engine, false).error().message, "다시 실행할 것이 없습니다");
    EXPECT_FALSE(h.engine.dirty);
    EXPECT_TRUE(h.take_events().empty());
}

TEST(Selection, RowsAreSortedDeduplicatedAndKeptInsideTheMacro) {
    struct Case {
        std::optional<std::size_t> macro;
        std::vector<std::size_t> rows;
        std::optional<std::size_t> want_macro;
        std::vector<std::size_t> want_rows;
    };
    // In the first row the macro has six steps: the repeated 2 is merged, 9 is out of range, and
    // the rest is sorted to {2, 5}. The third row names macro 2 where the indexes end at 1, so the
    // whole selection is dropped.
    const std::vector<Case> cases = {
        {0, {5, 2, 2, 9}, 0, {2, 5}},
        {1, {0, 1}, 1, {}},  // an empty macro keeps no rows
        {2, {0}, std::nullopt, {}},
        {std::nullopt, {1}, std::nullopt, {}},
        {0, {}, 0, {}},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        h.engine.macros = {numbered_macro("six", 6), numbered_macro("empty", 0)};
        set_selection(h.engine, c.macro, c.rows);
        EXPECT_EQ(h.engine.selected_macro, c.want_macro);
        EXPECT_EQ(h.engine.selected_rows, c.want_rows);
        EXPECT_TRUE(h.take_events().empty()) << "selection sends nothing";
    }
}

TEST(AppendMacro, IsOneUndoableEditThatSelectsTheNewMacro) {
    EngineHarness h;
    h.engine.macros = {numbered_macro("a", 2)};
    set_selection(h.engine, 0, {1});
    const std::size_t index = append_macro(h.engine, numbered_macro("b", 3), "기록 추가");
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(h.engine.selected_macro, 1u);
    EXPECT_TRUE(h.engine.selected_rows.empty());
    EXPECT_TRUE(h.engine.dirty);
    EXPECT_EQ(test::undo_labels(h.engine), std::vector<std::string>{"기록 추가"});
    ASSERT_TRUE(undo_or_redo(h.engine, true));
    EXPECT_EQ(h.engine.macros.size(), 1u);
    // Row 1 was selected before the append, so undo has to restore the selection along with the
    // list.
    EXPECT_EQ(h.engine.selected_rows, std::vector<std::size_t>{1});
}

}  // namespace
}  // namespace tav
