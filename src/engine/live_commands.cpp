/*
 * Carries out the commands on the macro list, the bulk changes to steps and the partial runs, and
 * fills the engine's table of operations. A command checks its index, rows or numbers first and
 * hands back a text for the user when they do not fit. An edit pushes its undo entry before it
 * touches the macros, then sets the selection and marks the engine dirty. A run goes through
 * precheck_run, and only a request that passed reaches start_run. Deleting takes two steps, a
 * question and a later answer, so the list can change in between.
 */
#include <algorithm>
#include <string>
#include <utility>

#include "core/overloaded.h"
#include "core/text.h"
#include "engine/live.h"
#include "engine/live_record.h"
#include "engine/step_edit.h"
#include "engine/undo.h"
#include "steps/blocks.h"

namespace tav {

namespace {

constexpr std::string_view kPickMacro = "매크로를 선택하세요";
constexpr std::string_view kPickSteps = "실행할 동작을 선택하세요";

bool is_kind(const Step& step, std::string_view kind) { return json_get_str(step, "type") == kind; }

// A list of steps whose blocks fit together and are all closed.
bool whole_blocks(std::span<const Step> steps) {
    // Fails in two ways: the pairing check reports an error, or it succeeds but still lists blocks
    // left open at the end.
    const auto open = check_block_pairs(steps);
    return open && open->empty();
}

// Shared end of the partial runs: not a single pass and no start delay. Callers give either a
// selection of the macro's own step indices or a replacement list of steps. When the check
// refuses, its text goes back unchanged and nothing starts.
LiveMessage start_partial_run(Engine& engine, std::size_t macro_index, std::optional<std::vector<std::size_t>> selection,
                              std::optional<std::vector<Step>> replacement) {
    auto request = precheck_run(engine, macro_index, std::move(selection), false, std::move(replacement));
    if (!request) return std::move(request.error());
    return start_run(engine, std::move(*request), false);
}

}  // namespace

// --- Macro list commands.

std::string unique_macro_name(const std::vector<Macro>& macros, std::string_view wanted) {
    const auto taken = [&](std::string_view name) {
        return std::ranges::any_of(macros, [&](const Macro& m) { return m.name == name; });
    };
    if (!taken(wanted)) return std::string(wanted);
    // Numbering starts at 2, the wanted name being the first of its kind: with "A" and "A (2)"
    // taken the result is "A (3)". The loop ends because the list holds finitely many names.
    for (std::uint64_t n = 2;; ++n) {
        std::string candidate = fmt("{} ({})", wanted, n);
        if (!taken(candidate)) return candidate;
    }
}

LiveMessage duplicate_macro_command(Engine& engine, std::size_t macro_index) {
    if (macro_index >= engine.macros.size()) return std::string(kPickMacro);
    Macro copy = engine.macros[macro_index];
    copy.name = fmt("{} - 복사", copy.name);
    // dispatch_hotkey stops at the first macro whose hotkey matches, so a copy with the same
    // hotkey, sitting behind its original, would not be reached.
    copy.properties.erase("hotkey");
    push_undo(engine, "매크로 복제");
    engine.macros.insert(engine.macros.begin() + static_cast<std::ptrdiff_t>(macro_index) + 1, std::move(copy));
    set_selection(engine, macro_index + 1, {});
    mark_dirty(engine);
    return std::nullopt;
}

LiveMessage move_macro_command(Engine& engine, std::size_t macro_index, MoveDirection direction) {
    const std::size_t n = engine.macros.size();
    if (macro_index >= n) return std::string(kPickMacro);
    std::size_t target = macro_index;
    if (direction == MoveDirection::Up && macro_index > 0) target = macro_index - 1;
    if (direction == MoveDirection::Down && macro_index + 1 < n) target = macro_index + 1;
    // At either end of the list the target stays the macro's own index: with three macros, Down on
    // index 2 keeps 2. Such a call only selects the macro and leaves no undo entry or dirty mark.
    if (target != macro_index) {
        push_undo(engine, "매크로 순서 변경");
        std::swap(engine.macros[macro_index], engine.macros[target]);
        set_selection(engine, target, {});
        mark_dirty(engine);
    }
    set_selection(engine, target, {});
    return std::nullopt;
}

LiveMessage run_macro_command(Engine& engine, std::size_t macro_index) {
    auto request = precheck_run(engine, macro_index, std::nullopt, true, std::nullopt);
    if (!request) return std::move(request.error());
    // "모의 실행" promises a dry run: this pass sends no real input, and the
    // user's own dry-run switch stays as it was for later runs.
    return start_run(engine, std::move(*request), true, RunInput::DryPass);
}

LiveMessage ask_delete_macro(Engine& engine, std::size_t macro_index) {
    if (macro_index >= engine.macros.size()) return std::string(kPickMacro);
    // Copied out of the list because the callback runs later, when the macro may have been moved,
    // renamed or removed.
    std::string name = engine.macros[macro_index].name;
    app_event::Ask question{
        .title = "매크로 삭제",
        .text = fmt("'{}' 매크로를 지울까요?", name),
        .buttons = {"삭제", "취소"},
        .initial_input = std::nullopt,
        .question_id = 0,
        .danger = true,
    };
    ask_question(engine, std::move(question),
                 [name = std::move(name), macro_index](Engine& e, const QuestionAnswer& answer) {
                     delete_macro_answer(name, macro_index, e, answer);
                 });
    return std::nullopt;
}

void delete_macro_answer(const std::string& name, std::size_t macro_index, Engine& engine,
                         const QuestionAnswer& answer) {
    const auto* button = std::get_if<question_answer::Button>(&answer);
    // Index 0 is the delete button of the question; cancel and any other kind of answer leave the
    // list alone.
    if (!button || button->index != 0) return;
    // Both place and name must still match. If index 2 was "A" when asked and is "B" now, nothing
    // is deleted.
    if (macro_index >= engine.macros.size() || engine.macros[macro_index].name != name) return;
    push_undo(engine, "매크로 삭제");
    engine.macros.erase(engine.macros.begin() + static_cast<std::ptrdiff_t>(macro_index));
    const std::size_t count = engine.macros.size();
    // The selection stays at the same place, which now holds the following macro, or moves to the
    // new last one: deleting index 2 of 3 gives min(2, 1) = 1. An emptied list has no selection.
    set_selection(engine, count == 0 ? std::nullopt : std::optional(std::min(macro_index, count - 1)), {});
    mark_dirty(engine);
}

// --- Bulk changes.

LiveMessage apply_bulk_retry_command(Engine& engine, std::vector<std::size_t> rows, std::size_t macro_index,
                                     std::int64_t retry_count, std::int64_t retry_wait_ms) {
    if (retry_count < 0 || retry_count > 20 || retry_wait_ms < 0) {
        return std::string("재시도 횟수에 0부터 20까지, 대기 시간에 0 이상의 값을 입력하세요.");
    }
    auto checked = check_step_selection(engine.macros, macro_index, std::move(rows));
    if (!checked) return checked.error().message;
    // No rows is a success without effect, so it returns before an undo entry is made.
    if (checked->empty()) return std::nullopt;
    push_undo(engine, "재시도 지정");
    std::vector<Step>& steps = engine.macros[macro_index].steps;
    for (const std::size_t row : *checked) {
        Step& step = steps[row];
        // Zero takes the retry keys out of the step instead of storing 0. The casts to unsigned
        // keep the values, since negative ones were refused above.
        if (retry_count > 0) {
            step["retry"] = json_uint(static_cast<std::uint64_t>(retry_count));
            step["retry_wait_ms"] = json_uint(static_cast<std::uint64_t>(retry_wait_ms));
        } else {
            step.erase("retry");
            step.erase("retry_wait_ms");
            step.erase("retry_wait");
        }
    }
    set_selection(engine, macro_index, *checked);
    mark_dirty(engine);
    return std::nullopt;
}

LiveMessage apply_bulk_delay_command(Engine& engine, std::vector<std::size_t> rows, std::size_t macro_index,
                                     std::int64_t delay_ms) {
    if (delay_ms < 0) return std::string("지연 시간에 0 이상의 숫자를 입력하세요.");
    auto checked = check_step_selection(engine.macros, macro_index, std::move(rows));
    if (!checked) return checked.error().message;
    std::vector<Step>& steps = engine.macros[macro_index].steps;
    std::vector<std::size_t> delays;
    // Rows of other kinds are passed over, so a mixed selection works as long as it holds one
    // delay; afterwards only the delay rows stay selected.
    for (const std::size_t row : *checked) {
        if (is_kind(steps[row], "delay")) delays.push_back(row);
    }
    if (delays.empty()) return std::string("동작 목록에서 지연 줄을 선택하세요.");
    push_undo(engine, "지연 일괄");
    // The step stores seconds: 1500 ms becomes 1.5.
    for (const std::size_t row : delays) steps[row]["sec"] = json_float(static_cast<double>(delay_ms) / 1000.0);
    set_selection(engine, macro_index, std::move(delays));
    mark_dirty(engine);
    return std::nullopt;
}

// --- Partial runs.

LiveMessage run_from_step_command(Engine& engine, std::size_t macro_index, std::size_t step_index) {
    if (macro_index >= engine.macros.size()) return std::string(kPickMacro);
    const std::vector<Step>& steps = engine.macros[macro_index].steps;
    if (step_index >= steps.size()) return std::string(kPickSteps);
    // Everything from the start step to the end must balance. With a loop opening at 0 and closing
    // at 2, starting at 1 is refused because the closing line has lost its opener, while 0 or 3
    // passes this test. The index check above keeps subspan within its bounds.
    if (!whole_blocks(std::span<const Step>(steps).subspan(step_index))) {
        return std::string("반복·조건·표 반복의 여는 줄부터 실행하세요.");
    }
    std::vector<std::size_t> run_list;
    for (std::size_t i = step_index; i < steps.size(); ++i) run_list.push_back(i);
    return start_partial_run(engine, macro_index, std::move(run_list), std::nullopt);
}

LiveMessage run_selected_steps_command(Engine& engine, std::vector<std::size_t> rows, std::size_t macro_index) {
    auto checked = check_step_selection(engine.macros, macro_index, std::move(rows));
    if (!checked) return checked.error().message;
    const std::vector<Step>& steps = engine.macros[macro_index].steps;
    std::vector<std::size_t> run_list;
    for (const std::size_t row : *checked) {
        // A row already covered by an earlier row's block is skipped, so no step is listed twice.
        // With a block from 2 to 5, rows 2, 3 and 7 give 2, 3, 4, 5, 7. This relies on the rows
        // being in ascending order.
        if (!run_list.empty() && row <= run_list.back()) continue;
        const std::size_t end = find_block_end(steps, row).value_or(row);
        for (std::size_t i = row; i <= end; ++i) run_list.push_back(i);
    }
    if (run_list.empty()) return std::string(kPickSteps);
    std::vector<Step> listed;
    for (const std::size_t i : run_list) listed.push_back(steps[i]);
    // Blocks are only extended forward from a row, so a closing line picked without its opener
    // still fails here.
    if (!whole_blocks(listed)) return std::string("블록의 여는 줄과 닫는 줄을 함께 선택하세요");
    return start_partial_run(engine, macro_index, std::move(run_list), std::nullopt);
}

LiveMessage rerun_failed_rows_command(Engine& engine) {
    if (!engine.last_table_run) {
        return std::string("표 반복 블록 하나를 선택해 실행한 뒤 실패한 행만 다시 실행하세요.");
    }
    const TableRunRecord& record = *engine.last_table_run;
    Json picked = Json::array();
    for (const RowResult& result : engine.run_context->row_results()) {
        // Result rows count from 1, so row 2 is record.rows[1]. The range test guards that
        // subtraction and drops results that do not fit the recorded table.
        if (result.ok || result.row < 1 || result.row > record.rows.size()) continue;
        Json row = Json::array();
        for (const auto& cell : record.rows[result.row - 1]) row.push_back(cell);
        picked.push_back(std::move(row));
    }
    if (picked.empty()) {
        return std::string("표 반복의 마지막 실행 결과에 실패한 행이 있을 때 다시 실행할 수 있습니다.");
    }
    std::vector<Step> block = record.block;
    // The failed rows replace the table in the first step of a copied block, so the loop goes over
    // them alone and the record itself keeps the full table.
    if (!block.empty()) block.front()["rows"] = std::move(picked);
    return start_partial_run(engine, record.macro_index, std::nullopt, std::move(block));
}

// --- The operations table.

void install_live_operations(EngineOperations& ops) {
    ops.handle_hook_event = [](Engine& engine, const HookEvent& event) { handle_hook_event(engine, event); };
    // Unlike run_macro_command this is a normal run: not limited to one pass, without the start
    // delay, and following the user's dry-run switch.
    ops.run_macro = [](Engine& engine, std::size_t macro_index) -> std::optional<std::string> {
        auto request = precheck_run(engine, macro_index, std::nullopt, false, std::nullopt);
        if (!request) return std::move(request.error());
        return start_run(engine, std::move(*request), false);
    };
    ops.toggle_turbo = [](Engine& engine, TurboMode mode) { toggle_turbo(engine, mode); };
    ops.refresh_indicators = [](Engine& engine) { refresh_indicators(engine); };
    ops.apply_turbo_focus_rule = [](Engine& engine, bool focused) { apply_turbo_focus_rule(engine, focused); };
    ops.finish_recording = [](Engine& engine) {
        // toggle_recording would begin a recording if none were going on, so it is called only
        // while a recorder exists.
        if (engine.recorder) toggle_recording(engine);
    };
}

}  // namespace tav
