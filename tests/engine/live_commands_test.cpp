/*
 * Checks the engine commands that edit the macro list, change many steps at once, and run parts of
 * a macro. Each test builds an engine through LiveHarness, adds macros, calls commands on it, and
 * then reads the engine state directly: macros, selection, undo stack and last table run. The
 * commands return nullopt on success and a Korean message on refusal, so both outcomes are
 * compared in the same way. Partial-run tests must call finish_run before reading the key presses
 * recorded by the harness desktop.
 */
#include <gtest/gtest.h>

#include "engine/live_harness.h"
#include "core/text.h"
#include "engine/undo.h"

namespace tav {
namespace {

using test::delay_step;
using test::key_step;
using test::kind_step;
using test::LiveHarness;

std::vector<std::string> names(const Engine& e) {
    std::vector<std::string> out;
    for (const auto& m : e.macros) out.push_back(m.name);
    return out;
}

TEST(MacroList, DuplicateInsertsAnUnhotkeyedCopyAfterTheOriginal) {
    LiveHarness h;
    h.add_macro("보고서", {key_step("a", "tap")}, Json{{"hotkey", "f5"}, {"repeat", json_uint(3)}});
    h.add_macro("끝", {});
    EXPECT_EQ(duplicate_macro_command(h.engine, 0), std::nullopt);
    // Row 0 is duplicated again, so the new copy goes in at index 1 and pushes the first copy to
    // index 2. Both keep the same name, because duplicating does not add a number to make it
    // unique.
    EXPECT_EQ(duplicate_macro_command(h.engine, 0), std::nullopt);
    EXPECT_EQ(names(h.engine), (std::vector<std::string>{"보고서", "보고서 - 복사", "보고서 - 복사", "끝"}));
    EXPECT_FALSE(h.engine.macros[1].properties.contains("hotkey"));
    EXPECT_EQ(h.engine.macros[1].properties["repeat"], json_uint(3));
    EXPECT_EQ(h.engine.selected_macro, 1u);
    EXPECT_EQ(duplicate_macro_command(h.engine, 4), "매크로를 선택하세요");
    // One undo step takes back one duplicate, so four macros become three. The refused call for
    // row 4 left nothing on the stack to undo first.
    ASSERT_TRUE(undo_or_redo(h.engine, true));
    EXPECT_EQ(h.engine.macros.size(), 3u);
}

TEST(MacroList, MoveSwapsNeighboursAndAtTheEdgesOnlySelects) {
    LiveHarness h;
    for (const char* n : {"A", "B", "C"}) h.add_macro(n, {});
    EXPECT_EQ(move_macro_command(h.engine, 1, MoveDirection::Down), std::nullopt);
    EXPECT_EQ(names(h.engine), (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(h.engine.selected_macro, 2u);
    EXPECT_EQ(h.engine.undo_stack.size(), 1u);
    // Row 0 has no neighbour above and row 2 none below. Neither call may reorder the list or push
    // an undo entry, so the stack stays at the single entry from the real move.
    move_macro_command(h.engine, 0, MoveDirection::Up);
    move_macro_command(h.engine, 2, MoveDirection::Down);
    EXPECT_EQ(names(h.engine), (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(h.engine.undo_stack.size(), 1u);
    EXPECT_EQ(h.engine.selected_macro, 2u);
    EXPECT_EQ(move_macro_command(h.engine, 3, MoveDirection::Up), "매크로를 선택하세요");
}

TEST(MacroList, DeleteAsksThenDeletesOnlyTheSameMacro) {
    LiveHarness h;
    for (const char* n : {"A", "B", "C"}) h.add_macro(n, {});
    EXPECT_EQ(ask_delete_macro(h.engine, 2), std::nullopt);
    auto asks = h.take_events_of<app_event::Ask>();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].title, "매크로 삭제");
    EXPECT_EQ(asks[0].text, "'C' 매크로를 지울까요?");
    EXPECT_EQ(asks[0].buttons, (std::vector<std::string>{"삭제", "취소"}));
    EXPECT_TRUE(asks[0].danger);
    EXPECT_EQ(h.engine.macros.size(), 3u);

    // Button numbers index the buttons list of the question, so 0 is the delete button and 1 is
    // cancel. Deleting the last row moves the selection back to the new last row, 1.
    answer_engine_question(h.engine, asks[0].question_id, question_answer::Button{0});
    EXPECT_EQ(names(h.engine), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(h.engine.selected_macro, 1u);
    EXPECT_EQ(h.engine.undo_stack.back().label, "매크로 삭제");

    // None of these three may delete: a cancelled question, the cancel button, and a name that
    // differs from the macro now at that index. The name check protects against the list changing
    // while the question is open.
    delete_macro_answer("A", 0, h.engine, question_answer::Cancelled{});
    delete_macro_answer("A", 0, h.engine, question_answer::Button{1});
    delete_macro_answer("X", 0, h.engine, question_answer::Button{0});
    EXPECT_EQ(h.engine.macros.size(), 2u);

    delete_macro_answer("A", 0, h.engine, question_answer::Button{0});
    // Index 0 again, because deleting A moved B to the front.
    delete_macro_answer("B", 0, h.engine, question_answer::Button{0});
    EXPECT_TRUE(h.engine.macros.empty());
    EXPECT_FALSE(h.engine.selected_macro);
    EXPECT_EQ(ask_delete_macro(h.engine, 0), "매크로를 선택하세요");
}

// Numbering starts at 2, since the bare name counts as the first. With the bare name and (2) both
// taken, the next free one is (3).
TEST(MacroList, UniqueNameAddsTheSmallestFreeNumber) {
    std::vector<Macro> macros;
    EXPECT_EQ(unique_macro_name(macros, "이름"), "이름");
    macros.push_back(new_macro("이름", {}));
    EXPECT_EQ(unique_macro_name(macros, "이름"), "이름 (2)");
    macros.push_back(new_macro("이름 (2)", {}));
    EXPECT_EQ(unique_macro_name(macros, "이름"), "이름 (3)");
}

TEST(Bulk, RetryCountAndWaitOnEveryStepOrOff) {
    LiveHarness h;
    Step old = key_step("a", "tap");
    // This step also carries the separate key retry_wait, so the test can show that switching
    // retry off leaves none of the three retry keys behind.
    old["retry_wait"] = json_uint(9);
    h.add_macro("A", {delay_step(1.0), old, key_step("b", "tap")});
    // Rows are passed as 1, 0 but are selected afterwards in ascending order. The last two
    // arguments are the retry count and the wait in milliseconds.
    EXPECT_EQ(apply_bulk_retry_command(h.engine, {1, 0}, 0, 20, 300), std::nullopt);
    for (const std::size_t i : {0u, 1u}) {
        EXPECT_EQ(h.engine.macros[0].steps[i]["retry"], json_uint(20));
        EXPECT_EQ(h.engine.macros[0].steps[i]["retry_wait_ms"], json_uint(300));
    }
    EXPECT_FALSE(h.engine.macros[0].steps[2].contains("retry"));
    EXPECT_EQ(h.engine.selected_rows, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(h.engine.undo_stack.back().label, "재시도 지정");

    EXPECT_EQ(apply_bulk_retry_command(h.engine, {1}, 0, 0, 0), std::nullopt);
    EXPECT_FALSE(h.engine.macros[0].steps[1].contains("retry"));
    EXPECT_FALSE(h.engine.macros[0].steps[1].contains("retry_wait_ms"));
    EXPECT_FALSE(h.engine.macros[0].steps[1].contains("retry_wait"));

    // Refused calls and the empty row list below must leave the undo stack at this size. An empty
    // list counts as success here, not as an error.
    const std::size_t undo = h.engine.undo_stack.size();
    // Values just outside the limits: 21 is one above the maximum count, and -1 is one below zero
    // for the count and then for the wait.
    for (const auto& [count, wait] : {std::pair{21, 0}, std::pair{-1, 0}, std::pair{3, -1}}) {
        EXPECT_EQ(apply_bulk_retry_command(h.engine, {0}, 0, count, wait),
                  "재시도 횟수에 0부터 20까지, 대기 시간에 0 이상의 값을 입력하세요.");
    }
    EXPECT_EQ(apply_bulk_retry_command(h.engine, {7}, 0, 1, 0), "동작 번호를 확인하세요");
    EXPECT_EQ(apply_bulk_retry_command(h.engine, {}, 0, 1, 0), std::nullopt);
    EXPECT_EQ(h.engine.undo_stack.size(), undo);
}

TEST(Bulk, DelayChangesOnlyDelayStepsAndSelectsThem) {
    LiveHarness h;
    h.add_macro("A", {key_step("a", "tap"), delay_step(1.0), delay_step(2.0)});
    // The delay is given in milliseconds and stored in seconds, so 1500 becomes 1.5. Row 0 is a
    // key step, so it gets no sec field and drops out of the selection.
    EXPECT_EQ(apply_bulk_delay_command(h.engine, {0, 1, 2}, 0, 1500), std::nullopt);
    EXPECT_EQ(json_write(h.engine.macros[0].steps[1]["sec"]), "1.5");
    EXPECT_EQ(json_write(h.engine.macros[0].steps[2]["sec"]), "1.5");
    EXPECT_FALSE(h.engine.macros[0].steps[0].contains("sec"));
    EXPECT_EQ(h.engine.selected_rows, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(h.engine.undo_stack.back().label, "지연 일괄");
    EXPECT_EQ(apply_bulk_delay_command(h.engine, {2}, 0, 0), std::nullopt);
    EXPECT_EQ(json_write(h.engine.macros[0].steps[2]["sec"]), "0.0");

    // A selection without any delay step is refused just like an empty one, unlike the retry
    // command, which accepts an empty list.
    EXPECT_EQ(apply_bulk_delay_command(h.engine, {0}, 0, 10), "동작 목록에서 지연 줄을 선택하세요.");
    EXPECT_EQ(apply_bulk_delay_command(h.engine, {}, 0, 10), "동작 목록에서 지연 줄을 선택하세요.");
    EXPECT_EQ(apply_bulk_delay_command(h.engine, {1}, 0, -1), "지연 시간에 0 이상의 숫자를 입력하세요.");
    EXPECT_EQ(apply_bulk_delay_command(h.engine, {1}, 5, 10), "매크로를 선택하세요");
}

// a, b, loop(d, e), f
std::vector<Step> looped() {
    // Indexes matter to the tests below: 2 opens the loop, 3 and 4 are its body, 5 closes it and 6
    // is f. Start and stop are both 1, so d and e are pressed once.
    return {key_step("a", "tap"),
            key_step("b", "tap"),
            Step{{"type", "loop_start"}, {"start", json_uint(1)}, {"stop", json_uint(1)}},
            key_step("d", "tap"),
            key_step("e", "tap"),
            kind_step("loop_end"),
            key_step("f", "tap")};
}

std::vector<std::string> keys_pressed(LiveHarness& h) {
    std::vector<std::string> out;
    for (const auto& e : h.live->desktop->event_texts()) {
        // The 9 is the length of "key " plus " down", so "key d down" yields "d". Counting only
        // the down events lists a tap once.
        if (e.starts_with("key ") && e.ends_with(" down")) out.push_back(e.substr(4, e.size() - 9));
    }
    return out;
}

TEST(PartialRuns, FromAStepRunsOnceWithoutCountdownAndRefusesInsideABlock) {
    LiveHarness h;
    h.add_macro("A", looped(), Json{{"repeat", json_uint(3)}});
    h.engine.settings["start_delay"] = json_uint(5);
    // Step 3 lies inside the loop, step 7 is past the last index 6, and macro 1 does not exist.
    // Step 2 is accepted below because it opens the block.
    EXPECT_EQ(run_from_step_command(h.engine, 0, 3), "반복·조건·표 반복의 여는 줄부터 실행하세요.");
    EXPECT_EQ(run_from_step_command(h.engine, 0, 7), "실행할 동작을 선택하세요");
    EXPECT_EQ(run_from_step_command(h.engine, 1, 0), "매크로를 선택하세요");
    EXPECT_EQ(run_from_step_command(h.engine, 0, 2), std::nullopt);
    h.finish_run();
    // One pass from the loop start to the end of the macro, although repeat is 3. The start_delay
    // of 5 is skipped too, as the empty inbox shows.
    EXPECT_EQ(keys_pressed(h), (std::vector<std::string>{"d", "e", "f"}));
    EXPECT_TRUE(test::drain(h.engine.inbox_rx).empty()) << "no countdown";
}

TEST(PartialRuns, SelectedStepsAreWidenedToWholeBlocks) {
    struct Case {
        std::vector<std::size_t> rows;
        std::optional<std::string> refusal;
        std::vector<std::string> keys;
    };
    // Choosing the opening row 2 brings in the whole loop, so {0, 2, 3} presses a, d, e. {6, 1, 1}
    // runs in macro order with the duplicate dropped. The closing row 5 alone is refused, and
    // refused cases press nothing.
    const std::vector<Case> cases = {
        {{0, 2, 3}, std::nullopt, {"a", "d", "e"}},
        {{2}, std::nullopt, {"d", "e"}},
        {{6, 1, 1}, std::nullopt, {"b", "f"}},
        {{5}, "블록의 여는 줄과 닫는 줄을 함께 선택하세요", {}},
        {{9}, "동작 번호를 확인하세요", {}},
        {{}, "실행할 동작을 선택하세요", {}},
    };
    for (const auto& c : cases) {
        // A new harness for each case keeps key events of one run out of the next comparison.
        LiveHarness h;
        h.add_macro("A", looped());
        EXPECT_EQ(run_selected_steps_command(h.engine, c.rows, 0), c.refusal);
        h.finish_run();
        EXPECT_EQ(keys_pressed(h), c.keys);
    }
}

TEST(PartialRuns, FailedRowsRunAgainAndNarrowEachTime) {
    LiveHarness h;
    Json rows = Json::array();
    for (int i = 1; i <= 5; ++i) rows.push_back(Json::array({fmt("r{}", i), json_uint(static_cast<std::uint64_t>(i))}));
    h.add_macro("표", {key_step("a", "tap"),
                      Step{{"type", "data_start"}, {"header", Json::array({"이름", "번호"})}, {"rows", rows}},
                      key_step("b", "tap"), kind_step("data_end")});
    EXPECT_EQ(rerun_failed_rows_command(h.engine), "표 반복 블록 하나를 선택해 실행한 뒤 실패한 행만 다시 실행하세요.");
    auto request = precheck_run(h.engine, 0, std::nullopt, false, std::nullopt);
    ASSERT_EQ(start_run(h.engine, std::move(*request), false), std::nullopt);
    ASSERT_TRUE(h.engine.last_table_run);
    h.finish_run();
    // Results are cleared and then pushed by hand, so which rows count as failed does not depend
    // on what the run itself recorded.
    h.engine.run_context->clear_groups();
    EXPECT_EQ(rerun_failed_rows_command(h.engine),
              "표 반복의 마지막 실행 결과에 실패한 행이 있을 때 다시 실행할 수 있습니다.");
    // Row numbers start at 1, and rows 2 and 4 are the failures. The extra failure for row 9 lies
    // beyond the five rows and must be ignored.
    for (std::uint64_t r = 1; r <= 5; ++r) h.engine.run_context->push_row_result({r, r != 2 && r != 4, "x"});
    h.engine.run_context->push_row_result({9, false, "out of range"});

    EXPECT_EQ(rerun_failed_rows_command(h.engine), std::nullopt);
    ASSERT_TRUE(h.engine.last_table_run);
    EXPECT_EQ(h.engine.last_table_run->rows, (std::vector<std::vector<std::string>>{{"r2", "2"}, {"r4", "4"}}))
        << "numbers come back as cell texts";
    h.finish_run();
    h.engine.run_context->clear_groups();
    h.engine.run_context->push_row_result({1, true, ""});
    // Row 2 now counts within the narrowed table of r2 and r4, not the original five rows, so the
    // next rerun holds r4 alone.
    h.engine.run_context->push_row_result({2, false, "again"});
    EXPECT_EQ(rerun_failed_rows_command(h.engine), std::nullopt);
    EXPECT_EQ(h.engine.last_table_run->rows, (std::vector<std::vector<std::string>>{{"r4", "4"}}));
    EXPECT_EQ(h.engine.last_table_run->header, (std::vector<std::string>{"이름", "번호"}));
}

}  // namespace
}  // namespace tav
