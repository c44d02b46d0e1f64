/*
 * Runs the commands that edit a macro's steps and checks what they leave behind: steps, selected
 * rows, clipboard, undo entries, dirty flag and toasts. A command returns nullopt when it succeeds
 * or has nothing to do, and a message for the user when it refuses. Numbered macros hold their
 * original row in "sec", so a list of those values shows where the steps went. Two tables and the
 * empty-selection test cover the shared rules; the later tests look at single commands more
 * closely.
 */
#include "engine/step_commands.h"

#include <gtest/gtest.h>

#include "engine/editing_support.h"
#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "engine/undo.h"

namespace tav {
namespace {

using test::EngineHarness;
using test::kinds;
using test::macro_of;
using test::numbered_macro;
using test::undo_labels;

// A "sec" that is not a number reads as -1, which no numbered step holds, so a foreign step stands
// out in a comparison.
double sec(const Step& s) {
    return json_number_as_f64(s["sec"]).value_or(-1);
}

std::vector<double> secs(const std::vector<Step>& steps) {
    std::vector<double> out;
    for (const auto& s : steps) out.push_back(sec(s));
    return out;
}

// Every command that changes steps leaves exactly one undo entry, which
// brings the macro back whole.
TEST(StepCommands, EachChangeIsOneUndoEntryThatRestoresTheMacro) {
    // The label is the expected undo text. Duplicating shares its label with pasting, because it
    // is recorded as a paste.
    struct Case {
        std::string label;
        std::function<CommandMessage(Engine&)> run;
    };
    const std::vector<Case> cases = {
        {"메모",
         [](Engine& e) {
             return set_step_memo_command(e, {1, 3}, "메모", 0);
         }},
        {"순서 변경", [](Engine& e) { return move_steps_command(e, 0, 2, -1); }},
        {"붙여넣기",
         [](Engine& e) {
             // Every table row starts with a new engine, so the clipboard must be filled here;
             // with an empty one the paste would do nothing and leave no undo entry.
             e.step_clipboard = test::steps_of(R"([{"type":"divider"}])");
             return paste_steps_command(e, 1, 0);
         }},
        {"붙여넣기",
         [](Engine& e) {
             return duplicate_steps_command(e, {0, 3}, 0);
         }},
        {"사용/해제",
         [](Engine& e) {
             return toggle_steps_enabled_command(e, {0, 1}, 0);
         }},
        {"동작 삭제",
         [](Engine& e) {
             // The two rows are not adjacent, yet both deletions must come back with a single
             // undo.
             return delete_steps_command(e, {0, 4}, 0);
         }},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        h.engine.macros = {numbered_macro("m", 5)};
        // The snapshot covers the whole macro list as JSON, so a field lost on the way through
        // undo is noticed as well as a misplaced step.
        const Json before = test::macros_json(h.engine.macros);
        EXPECT_EQ(c.run(h.engine), std::nullopt) << c.label;
        EXPECT_EQ(undo_labels(h.engine), std::vector<std::string>{c.label});
        EXPECT_TRUE(h.engine.dirty) << c.label;
        // The argument true asks for undo rather than redo. The check stops the test on failure,
        // as the comparison below means nothing if no entry was undone.
        ASSERT_TRUE(undo_or_redo(h.engine, true)) << c.label;
        EXPECT_TRUE(json_equal(test::macros_json(h.engine.macros), before)) << c.label;
    }
}

// The macro has rows 0 to 2, so 3 is the first row out of range. One bad row refuses the whole
// selection: {0, 3} must not delete row 0 first. Saving a snippet has two refusals of its own, for
// a name made of blanks and for an empty selection.
TEST(StepCommands, BadSelectionsAreRefusedBeforeAnyChange) {
    struct Case {
        std::string name;
        std::function<CommandMessage(Engine&)> run;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"memo row",
         [](Engine& e) {
             return set_step_memo_command(e, {1, 9}, "x", 0);
         },
         "동작 번호를 확인하세요"},
        {"memo macro", [](Engine& e) { return set_step_memo_command(e, {0}, "x", 2); },
         "매크로를 선택하세요"},
        {"move", [](Engine& e) { return move_steps_command(e, 0, 3, 1); }, "동작 번호를 확인하세요"},
        {"copy", [](Engine& e) { return copy_steps_command(e, {3}, 0); }, "동작 번호를 확인하세요"},
        {"paste",
         [](Engine& e) {
             // The clipboard holds a step so that the refusal comes from the row; an empty
             // clipboard is the case that returns nullopt.
             e.step_clipboard = test::steps_of("[{}]");
             return paste_steps_command(e, 3, 0);
         },
         "동작 번호를 확인하세요"},
        {"duplicate", [](Engine& e) { return duplicate_steps_command(e, {0}, 1); }, "매크로를 선택하세요"},
        {"toggle", [](Engine& e) { return toggle_steps_enabled_command(e, {5}, 0); },
         "동작 번호를 확인하세요"},
        {"delete",
         [](Engine& e) {
             return delete_steps_command(e, {0, 3}, 0);
         },
         "동작 번호를 확인하세요"},
        {"snippet name", [](Engine& e) { return save_snippet_command(e, {0}, " \t", 0); },
         "조각 이름을 입력하세요"},
        {"snippet rows", [](Engine& e) { return save_snippet_command(e, {}, "a", 0); },
         "저장할 동작을 선택하세요"},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        h.engine.macros = {numbered_macro("m", 3)};
        // Taken before the command runs, to prove that a refusal left no partial edit behind.
        const Json before = test::macros_json(h.engine.macros);
        EXPECT_EQ(c.run(h.engine), c.message) << c.name;
        EXPECT_TRUE(json_equal(test::macros_json(h.engine.macros), before)) << c.name;
        EXPECT_TRUE(h.engine.undo_stack.empty()) << c.name;
        EXPECT_FALSE(h.engine.dirty) << c.name;
    }
}

// Saving a snippet is not listed here because it answers an empty selection with a message.
TEST(StepCommands, EmptySelectionsDoNothingAndSayNothing) {
    EngineHarness h;
    h.engine.macros = {numbered_macro("m", 3)};
    EXPECT_EQ(set_step_memo_command(h.engine, {}, "x", 0), std::nullopt);
    EXPECT_EQ(copy_steps_command(h.engine, {}, 0), std::nullopt);
    EXPECT_EQ(duplicate_steps_command(h.engine, {}, 0), std::nullopt);
    EXPECT_EQ(toggle_steps_enabled_command(h.engine, {}, 0), std::nullopt);
    EXPECT_EQ(delete_steps_command(h.engine, {}, 0), std::nullopt);
    EXPECT_EQ(paste_steps_command(h.engine, std::nullopt, 0), std::nullopt) << "empty clipboard";
    EXPECT_TRUE(h.engine.undo_stack.empty());
    EXPECT_FALSE(h.engine.dirty);
    // Even copying stays quiet, so the user sees no toast about zero copied steps.
    EXPECT_TRUE(h.take_events().empty());
}

TEST(MemoCommand, EmptyTextIsStoredOnEverySelectedStep) {
    EngineHarness h;
    h.engine.macros = {numbered_macro("m", 3)};
    // Row 2 is given twice and out of order. The command works on the cleaned selection {0, 2},
    // which is also what ends up selected.
    EXPECT_EQ(set_step_memo_command(h.engine, {2, 0, 2}, "", 0), std::nullopt);
    // An empty memo is stored as an empty string and does not remove the field. Row 1 was not
    // selected and must have no such field at all.
    EXPECT_TRUE(json_equal(h.engine.macros[0].steps[0]["memo"], Json("")));
    EXPECT_EQ(json_find(h.engine.macros[0].steps[1], "memo"), nullptr);
    EXPECT_TRUE(json_equal(h.engine.macros[0].steps[2]["memo"], Json("")));
    EXPECT_EQ(h.engine.selected_rows, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(undo_labels(h.engine), std::vector<std::string>{"메모"});
}

TEST(MoveCommand, SwapsOneStepAndStopsAtTheEnds) {
    EngineHarness h;
    h.engine.macros = {numbered_macro("m", 3)};
    // The arguments after the engine are macro, row and direction. Row 0 cannot go up and row 2
    // cannot go down, and neither counts as an error.
    EXPECT_EQ(move_steps_command(h.engine, 0, 0, -1), std::nullopt);
    EXPECT_EQ(move_steps_command(h.engine, 0, 2, 5), std::nullopt);
    EXPECT_TRUE(h.engine.undo_stack.empty()) << "nothing moved at either end";
    // A move that goes nowhere still selects the row it was asked to move.
    EXPECT_EQ(h.engine.selected_rows, std::vector<std::size_t>{2});

    // The size of the direction does not matter, just its sign: 7 moves row 0 down by one place,
    // giving 1, 0, 2.
    EXPECT_EQ(move_steps_command(h.engine, 0, 0, 7), std::nullopt);
    EXPECT_EQ(secs(h.engine.macros[0].steps), (std::vector<double>{1, 0, 2}));
    EXPECT_EQ(h.engine.selected_rows, std::vector<std::size_t>{1});
}

TEST(CopyPasteCommands, CopyTakesRowsInOrderAndPasteCanRepeat) {
    EngineHarness h;
    h.engine.macros = {numbered_macro("m", 6)};
    // The clipboard follows macro order without repeats, so {5, 2, 2} copies rows 2 and 5.
    EXPECT_EQ(copy_steps_command(h.engine, {5, 2, 2}, 0), std::nullopt);
    EXPECT_EQ(secs(h.engine.step_clipboard), (std::vector<double>{2, 5}));
    EXPECT_EQ(h.take_events_of<app_event::Toast>(), (std::vector<app_event::Toast>{{"2개 복사됨", 700}}));
    // Copying leaves the macro as it was, so it must neither record undo nor mark the engine
    // dirty.
    EXPECT_TRUE(h.engine.undo_stack.empty());
    EXPECT_FALSE(h.engine.dirty);

    // Without a row the steps go to the end, giving 0 1 2 3 4 5 2 5. The next paste goes after row
    // 0, so its copies land on rows 1 and 2, which become the selection.
    EXPECT_EQ(paste_steps_command(h.engine, std::nullopt, 0), std::nullopt);
    EXPECT_EQ(paste_steps_command(h.engine, 0, 0), std::nullopt);
    EXPECT_EQ(secs(h.engine.macros[0].steps), (std::vector<double>{0, 2, 5, 1, 2, 3, 4, 5, 2, 5}));
    EXPECT_EQ(h.engine.selected_rows, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(undo_labels(h.engine), (std::vector<std::string>{"붙여넣기", "붙여넣기"}));
    // Pasting leaves the clipboard filled, which is what allows the second paste.
    EXPECT_EQ(h.engine.step_clipboard.size(), 2u);
}

TEST(DuplicateCommand, CopiesLandAfterTheLastSelectedRowAndStayOnTheClipboard) {
    EngineHarness h;
    h.engine.macros = {numbered_macro("m", 6)};
    // Rows 1 and 4 are copied together and placed after row 4, the highest one selected, not each
    // after its own original. The copies therefore occupy rows 5 and 6. The former clipboard
    // content is replaced by them.
    EXPECT_EQ(duplicate_steps_command(h.engine, {4, 1}, 0), std::nullopt);
    EXPECT_EQ(secs(h.engine.macros[0].steps), (std::vector<double>{0, 1, 2, 3, 4, 1, 4, 5}));
    EXPECT_EQ(h.engine.selected_rows, (std::vector<std::size_t>{5, 6}));
    EXPECT_EQ(secs(h.engine.step_clipboard), (std::vector<double>{1, 4}));
    EXPECT_EQ(undo_labels(h.engine), std::vector<std::string>{"붙여넣기"});
}

// One step that is still on makes the whole selection go off; the steps go back on when all of
// them are off.
TEST(ToggleCommand, MixedTurnsAllOffThenAllOn) {
    EngineHarness h;
    h.engine.macros = {macro_of("m", R"([{"type":"delay","off":true},{"type":"delay"}])")};
    EXPECT_EQ(toggle_steps_enabled_command(h.engine, {0, 1}, 0), std::nullopt);
    for (const auto& s : h.engine.macros[0].steps) EXPECT_TRUE(json_equal(s["off"], Json(true)));
    EXPECT_EQ(toggle_steps_enabled_command(h.engine, {0, 1}, 0), std::nullopt);
    // Switching on removes the "off" field instead of storing false, so the step looks as if it
    // had never been switched.
    for (const auto& s : h.engine.macros[0].steps) EXPECT_EQ(json_find(s, "off"), nullptr);
    EXPECT_EQ(undo_labels(h.engine), (std::vector<std::string>{"사용/해제", "사용/해제"}));
}

// Loop lines are skipped both when switching and when deciding the direction. If they counted as
// on, a selection holding one would look mixed every time and could not be switched back on. The
// lines of an if block are switched like ordinary steps.
TEST(ToggleCommand, LoopLinesAreNeverSwitchedAndDoNotBlockSwitchingBackOn) {
    EngineHarness h;
    h.engine.macros = {macro_of("m", R"([{"type":"loop_start"},{"type":"delay"},{"type":"if_start"},
                                        {"type":"if_end"},{"type":"loop_end"}])")};
    const std::vector<std::size_t> all = {0, 1, 2, 3, 4};
    EXPECT_EQ(toggle_steps_enabled_command(h.engine, all, 0), std::nullopt);
    const auto& steps = h.engine.macros[0].steps;
    EXPECT_EQ(json_find(steps[0], "off"), nullptr);
    EXPECT_EQ(json_find(steps[4], "off"), nullptr);
    for (std::size_t row : {1, 2, 3}) EXPECT_TRUE(json_equal(steps[row]["off"], Json(true))) << row;

    // The same selection switches back on although its loop lines hold no "off".
    EXPECT_EQ(toggle_steps_enabled_command(h.engine, all, 0), std::nullopt);
    for (const auto& s : h.engine.macros[0].steps) EXPECT_EQ(json_find(s, "off"), nullptr);

    // Loop lines alone: nothing to switch, nothing recorded.
    const std::size_t entries = h.engine.undo_stack.size();
    EXPECT_EQ(toggle_steps_enabled_command(h.engine, {0, 4}, 0), std::nullopt);
    EXPECT_EQ(h.engine.undo_stack.size(), entries);
}

TEST(DeleteCommand, SelectsTheRowAboveAndSendsTheUndoNoticeToTheWindow) {
    EngineHarness h;
    (void)h.attach_overlay();  // the notice bypasses the overlay
    h.engine.macros = {numbered_macro("m", 3)};
    EXPECT_EQ(delete_steps_command(h.engine, {1, 0}, 0), std::nullopt);
    EXPECT_EQ(secs(h.engine.macros[0].steps), std::vector<double>{2});
    // There is no row above row 0, so the selection falls on the step that moved up into its
    // place.
    EXPECT_EQ(h.engine.selected_rows, std::vector<std::size_t>{0});
    EXPECT_EQ(h.take_events_of<app_event::Toast>(),
              (std::vector<app_event::Toast>{{"동작 2개를 지웠습니다 · Ctrl+Z 로 되돌리기", 4500, 1}}));

    // Deleting rows 3 and 4 leaves rows 0 to 2, and the row just above the first deleted one is 2.
    h.engine.macros = {numbered_macro("m", 5)};
    EXPECT_EQ(delete_steps_command(h.engine, {3, 4}, 0), std::nullopt);
    EXPECT_EQ(h.engine.selected_rows, std::vector<std::size_t>{2});

    h.engine.macros = {numbered_macro("m", 1)};
    EXPECT_EQ(delete_steps_command(h.engine, {0}, 0), std::nullopt);
    EXPECT_EQ(h.engine.selected_macro, 0u);
    EXPECT_TRUE(h.engine.selected_rows.empty()) << "an emptied macro keeps no row";
}

TEST(AddElseCommand, SelectsTheNewLineOrReturnsTheRefusal) {
    EngineHarness h;
    h.engine.macros = {macro_of("m", R"([{"type":"if_start","cond":"window","title":"a"},{"type":"delay"},
                                        {"type":"if_end"}])")};
    // The new line goes after row 1 and so becomes row 2, still before the closing line.
    EXPECT_EQ(add_step_command(h.engine, 1, 0), std::nullopt);
    EXPECT_EQ(kinds(h.engine.macros[0].steps),
              (std::vector<std::string>{"if_start", "delay", "else", "if_end"}));
    EXPECT_EQ(h.engine.selected_rows, std::vector<std::size_t>{2});
    EXPECT_EQ(undo_labels(h.engine), std::vector<std::string>{"동작 추가"});
    // The block now has its else, so a second request is refused even though row 0 is inside the
    // same block.
    EXPECT_EQ(add_step_command(h.engine, 0, 0), "‘만약’과 ‘조건 끝’ 사이에 ‘아니면’을 한 번만 넣으세요.");
}

TEST(SnippetCommand, SavesWholeBlocksOnlyAndRecordsNoUndo) {
    EngineHarness h;
    h.engine.macros = {macro_of("m", R"([{"type":"if_start","cond":"window","title":"a"},{"type":"delay"},
                                        {"type":"if_end"},{"type":"delay","sec":3.0}])")};
    // This selection opens a block without closing it, and the next closes one without opening it.
    // Either would make a snippet that breaks the block structure wherever it is inserted.
    EXPECT_EQ(save_snippet_command(h.engine, {0, 1}, "조각", 0),
              "블록의 여는 줄부터 닫는 줄까지 함께 선택한 뒤 조각으로 저장하세요.");
    EXPECT_EQ(save_snippet_command(h.engine, {2, 3}, "조각", 0),
              "블록의 여는 줄부터 닫는 줄까지 함께 선택한 뒤 조각으로 저장하세요.");
    EXPECT_TRUE(h.engine.snippets.empty());

    // An entry is planted under the same name so that replacing can be told from adding.
    h.engine.snippets["조각"] = test::steps_of(R"([{"type":"divider"}])");
    (void)h.take_events();
    // The rows come in reverse but are saved in macro order, and the blanks around the name are
    // trimmed before it is used as the key.
    EXPECT_EQ(save_snippet_command(h.engine, {3, 2, 1, 0}, "  조각 ", 0), std::nullopt);
    ASSERT_EQ(h.engine.snippets.count("조각"), 1u);
    EXPECT_EQ(kinds(h.engine.snippets["조각"]),
              (std::vector<std::string>{"if_start", "delay", "if_end", "delay"}))
        << "an existing snippet of that name is replaced";
    EXPECT_EQ(h.take_events_of<app_event::Toast>(),
              (std::vector<app_event::Toast>{{"조각 저장: 조각 (4개 동작)", 1400}}));
    // Snippets are kept apart from the macros: saving one writes their file during the command and
    // leaves the undo stack and dirty flag alone.
    EXPECT_TRUE(h.engine.undo_stack.empty());
    EXPECT_FALSE(h.engine.dirty);
    EXPECT_TRUE(std::filesystem::exists(h.folder / "tavrune_snippets.json"));
}

}  // namespace
}  // namespace tav
