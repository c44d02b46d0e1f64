/*
 * Applies the user's list commands to the steps of one macro, or copies them to the clipboard or a
 * snippet. A row selection first goes through checked_rows, which leaves it sorted, free of
 * duplicates and in range, and the later code relies on that. Memo, move, switch and delete then
 * follow a fixed order: push_undo records the state before the change, the steps are altered, and
 * finish_edit sets the selection and marks the engine dirty. Paste, duplicate and the added line
 * leave those three tasks to the step_edit functions. An empty result means there is nothing to
 * tell the user, which covers both success and a command that had nothing to do.
 */
#include "engine/step_commands.h"

#include <algorithm>
#include <map>
#include <span>
#include <utility>

#include "core/text.h"
#include "core/utf8.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/step_edit.h"
#include "engine/undo.h"
#include "steps/blocks.h"

namespace tav {

namespace {

constexpr std::uint64_t kCopiedToastMs = 700;
constexpr std::uint64_t kSnippetSavedToastMs = 1400;
constexpr std::uint64_t kDeleteNoticeMs = 4500;

// The selection, checked; an error message, or the rows (possibly empty).
Result<std::vector<std::size_t>> checked_rows(const Engine& engine, std::size_t macro_index,
                                              std::vector<std::size_t> rows) {
    return check_step_selection(engine.macros, macro_index, std::move(rows));
}

// Call this after the steps have changed: set_selection drops rows that lie beyond the current
// step count, so an earlier call would check them against the old list. It records no undo entry;
// the caller has to do that before its first change.
void finish_edit(Engine& engine, std::size_t macro_index, std::vector<std::size_t> rows) {
    set_selection(engine, macro_index, std::move(rows));
    mark_dirty(engine);
}

CommandMessage message_of(const Error& error) {
    return error.message;
}

// Only the two loop kinds count as markers here. The lines of other blocks, such as "if_start" or
// "data_end", can be switched like ordinary steps.
bool is_loop_marker(const Step& step) {
    const std::string_view kind = step_kind(step);
    return kind == "loop_start" || kind == "loop_end";
}

}  // namespace

CommandMessage set_step_memo_command(Engine& engine, std::vector<std::size_t> rows, const std::string& memo,
                                     std::size_t macro_index) {
    auto checked = checked_rows(engine, macro_index, std::move(rows));
    if (!checked) return message_of(checked.error());
    if (checked->empty()) return std::nullopt;
    // The entry is a snapshot of the current macros, so it has to be taken before the first memo
    // is written. An empty memo is stored as an empty string; the key is not removed.
    push_undo(engine, "메모");
    for (const std::size_t row : *checked) engine.macros[macro_index].steps[row]["memo"] = memo;
    finish_edit(engine, macro_index, std::move(*checked));
    return std::nullopt;
}

CommandMessage save_snippet_command(Engine& engine, std::vector<std::size_t> rows, const std::string& name,
                                    std::size_t macro_index) {
    // The trimmed text is also the key in the snippet map, so " a " and "a" name the same snippet,
    // and a name of blanks alone is refused.
    const std::string trimmed(trim_unicode(name));
    if (trimmed.empty()) return std::string("조각 이름을 입력하세요");
    auto checked = checked_rows(engine, macro_index, std::move(rows));
    if (!checked) return message_of(checked.error());
    if (checked->empty()) return std::string("저장할 동작을 선택하세요");

    std::vector<Step> steps;
    steps.reserve(checked->size());
    for (const std::size_t row : *checked) steps.push_back(engine.macros[macro_index].steps[row]);
    // The pairs are checked on the extracted list, not on the macro, because a snippet has to
    // stand by itself: a block whose closing line was left unselected is refused even though the
    // macro holds that line.
    const auto open = check_block_pairs(std::span<const Step>(steps));
    if (!open || !open->empty())
        return std::string("블록의 여는 줄부터 닫는 줄까지 함께 선택한 뒤 조각으로 저장하세요.");

    // The change is made on a copy of the map, so this function leaves engine.snippets as it was
    // when saving fails. A snippet already stored under the name is replaced.
    auto snippets = engine.snippets;
    snippets[trimmed] = std::move(steps);
    if (auto error = save_snippets(engine, std::move(snippets))) return error;
    show_toast(engine, fmt("조각 저장: {} ({}개 동작)", trimmed, checked->size()), kSnippetSavedToastMs);
    return std::nullopt;
}

CommandMessage move_steps_command(Engine& engine, std::size_t macro_index, std::size_t step_index,
                                  std::int32_t direction) {
    // Besides checking both indexes, this guarantees at least one step, so the subtraction on the
    // next line cannot wrap below zero.
    if (auto step = read_step(engine.macros, macro_index, step_index); !step) return message_of(step.error());
    const std::size_t last = engine.macros[macro_index].steps.size() - 1;
    std::size_t target = step_index;
    if (direction < 0 && step_index > 0) target = step_index - 1;
    if (direction > 0 && step_index < last) target = step_index + 1;
    // At either end the step has nowhere to go: with 5 steps, row 4 moved down keeps target 4. The
    // row is then only selected, with no undo entry and no dirty mark.
    if (target == step_index) {
        set_selection(engine, macro_index, {step_index});
        return std::nullopt;
    }
    push_undo(engine, "순서 변경");
    auto& steps = engine.macros[macro_index].steps;
    std::swap(steps[step_index], steps[target]);
    finish_edit(engine, macro_index, {target});
    return std::nullopt;
}

CommandMessage copy_steps(Engine& engine, std::size_t macro_index, std::vector<std::size_t> rows) {
    auto checked = checked_rows(engine, macro_index, std::move(rows));
    if (!checked) return message_of(checked.error());
    // An empty selection returns before the clipboard is touched, so what was copied earlier stays
    // available.
    if (checked->empty()) return std::nullopt;
    std::vector<Step> copied;
    copied.reserve(checked->size());
    for (const std::size_t row : *checked) copied.push_back(engine.macros[macro_index].steps[row]);
    engine.step_clipboard = std::move(copied);
    show_toast(engine, fmt("{}개 복사됨", engine.step_clipboard.size()), kCopiedToastMs);
    return std::nullopt;
}

CommandMessage copy_steps_command(Engine& engine, std::vector<std::size_t> rows, std::size_t macro_index) {
    return copy_steps(engine, macro_index, std::move(rows));
}

CommandMessage paste_steps_command(Engine& engine, std::optional<std::size_t> after,
                                   std::size_t macro_index) {
    if (engine.step_clipboard.empty()) return std::nullopt;
    // insert_steps takes its list by value, so it works on a copy and the clipboard can be pasted
    // again.
    auto inserted = insert_steps(engine, macro_index, after, engine.step_clipboard, "붙여넣기");
    if (!inserted) return message_of(inserted.error());
    return std::nullopt;
}

CommandMessage duplicate_steps_command(Engine& engine, std::vector<std::size_t> rows,
                                       std::size_t macro_index) {
    auto checked = checked_rows(engine, macro_index, std::move(rows));
    if (!checked) return message_of(checked.error());
    if (checked->empty()) return std::nullopt;
    // The rows are sorted, so the last one is the highest. Duplicating rows 1 and 3 inserts after
    // row 3, and the copies become rows 4 and 5.
    const std::size_t last_row = checked->back();
    // Duplicating goes through the clipboard: its former content is replaced and the copy toast
    // appears.
    if (auto message = copy_steps(engine, macro_index, *checked)) return message;
    auto inserted = insert_steps(engine, macro_index, last_row, engine.step_clipboard, "붙여넣기");
    if (!inserted) return message_of(inserted.error());
    return std::nullopt;
}

CommandMessage toggle_steps_enabled_command(Engine& engine, std::vector<std::size_t> rows,
                                            std::size_t macro_index) {
    auto checked = checked_rows(engine, macro_index, std::move(rows));
    if (!checked) return message_of(checked.error());
    if (checked->empty()) return std::nullopt;
    auto& steps = engine.macros[macro_index].steps;
    // Loop marker lines are never switched, so they must not decide the
    // direction either: an "off" selection holding one would never come
    // back on. A selection of loop markers alone switches nothing.
    bool all_off = true;
    bool any_switchable = false;
    for (const std::size_t row : *checked) {
        if (is_loop_marker(steps[row])) continue;
        any_switchable = true;
        // One switchable step that is on is enough to clear all_off. A mixed selection is
        // therefore switched off as a whole, and the next call switches all of it on again.
        if (!value_truthy(json_find(steps[row], "off"))) all_off = false;
    }
    if (!any_switchable) return std::nullopt;
    push_undo(engine, "사용/해제");
    for (const std::size_t row : *checked) {
        Step& step = steps[row];
        if (is_loop_marker(step)) continue;
        if (all_off) {
            // A step is on when it has no truthy "off" value, so switching on removes the key
            // instead of storing false.
            step.erase("off");
        } else {
            step["off"] = true;
        }
    }
    finish_edit(engine, macro_index, std::move(*checked));
    return std::nullopt;
}

CommandMessage delete_steps_command(Engine& engine, std::vector<std::size_t> rows, std::size_t macro_index) {
    // Read before the selection is checked, hence the guard against a macro index outside the
    // list.
    const std::size_t before =
        macro_index < engine.macros.size() ? engine.macros[macro_index].steps.size() : 0;
    auto checked = checked_rows(engine, macro_index, std::move(rows));
    if (!checked) return message_of(checked.error());
    if (checked->empty()) return std::nullopt;
    push_undo(engine, "동작 삭제");
    auto& steps = engine.macros[macro_index].steps;
    // Erasing from the highest row down keeps the remaining row numbers valid. With rows 1 and 3
    // of five steps, erasing row 1 first would shift the list, and row 3 would then hit the step
    // that was row 4.
    for (auto row = checked->rbegin(); row != checked->rend(); ++row) {
        steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(*row));
    }
    const std::size_t first = checked->front();
    // Selects the row above the first deleted one: deleting rows 2 and 3 selects row 1. Deleting
    // from the top selects row 0, which set_selection drops if no step is left.
    finish_edit(engine, macro_index, {first > 0 ? first - 1 : 0});
    const std::size_t after = steps.size();
    if (before > after) {
        notify(engine,
               app_event::Toast{fmt("동작 {}개를 지웠습니다 · {}", before - after, "Ctrl+Z 로 되돌리기"),
                                kDeleteNoticeMs, engine.undo_stack.size()});
    }
    return std::nullopt;
}

CommandMessage add_step_command(Engine& engine, std::optional<std::size_t> after, std::size_t macro_index) {
    // The line takes the same route as any added step, so place_step refuses it where
    // can_insert_else does not allow an "else" at that position.
    auto row = add_or_edit_step(engine, macro_index, step_target::Add{after}, Json{{"type", "else"}});
    if (!row) return message_of(row.error());
    set_selection(engine, macro_index, {*row});
    return std::nullopt;
}

}  // namespace tav
