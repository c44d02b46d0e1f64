/*
 * Checks step edits against the macro around them and carries them out. add_or_edit_step
 * normalises a step and hands it to place_step, which either replaces a stored step itself or
 * passes an addition to insert_steps, the function that pasting uses too. Every check comes before
 * the undo entry and the first change, so a refusal leaves the macros, the undo stack and the
 * selection alone. The selection check and the editor copy work on a const macro list and never
 * alter the engine.
 */
#include "engine/step_edit.h"

#include <algorithm>
#include <span>
#include <utility>

#include "engine/engine.h"
#include "engine/undo.h"
#include "steps/blocks.h"
#include "steps/normalize.h"

namespace tav {

namespace {

constexpr std::string_view kSelectMacro = "매크로를 선택하세요";
constexpr std::string_view kCheckRow = "동작 번호를 확인하세요";

// What an edit keeps of the step it replaces, in this order.
constexpr std::string_view kStepExtras[] = {"off", "memo", "retry", "retry_wait_ms", "retry_wait"};

// Gives the kind of the line that must accompany a new block start, or nothing for a kind that
// opens no block. "else" has none, since it sits inside an existing "if" block.
std::optional<std::string_view> closing_kind(std::string_view kind) {
    if (kind == "loop_start") return "loop_end";
    if (kind == "data_start") return "data_end";
    if (kind == "if_start") return "if_end";
    return std::nullopt;
}

// Macros are matched by name, not by index, so a step that calls this macro's own name is refused
// even if a second macro bears the same name. The index must already be checked.
bool names_other_macro(const std::vector<Macro>& macros, std::size_t macro_index, const Step& step) {
    const std::string name = json_get_str(step, "name");
    if (name == macros[macro_index].name) return false;
    return std::any_of(macros.begin(), macros.end(), [&](const Macro& m) { return m.name == name; });
}

// Whether an edit leaves the stored step's meaning as it was, so the step is kept
// byte for byte in whatever form it was written ("down" for "press", a whole number of
// seconds). A table is not compared: stored tables are already in the normalised form,
// and comparing every cell would hold the engine for the length of the table.
bool same_as_stored(const Step& stored, const Step& edited) {
    if (step_kind(stored) == "data_start") return false;
    auto normalized = normalize_step(stored);
    // A stored step that cannot be normalised counts as different, so the edit replaces it.
    if (!normalized) return false;
    // place_step has already copied these extras into the edited step. They are put on the
    // normalised form as well, so that a difference in them alone does not make the two unequal.
    for (const std::string_view key : kStepExtras) {
        if (const Json* value = json_find(stored, key)) (*normalized)[std::string(key)] = *value;
    }
    return json_equal(*normalized, edited);
}

}  // namespace

Result<std::vector<std::size_t>> check_step_selection(const std::vector<Macro>& macros,
                                                      std::size_t macro_index,
                                                      std::vector<std::size_t> rows) {
    if (macro_index >= macros.size()) return fail(std::string(kSelectMacro));
    // The sort has to come first, because std::unique removes only neighbouring duplicates. It
    // also puts the largest row last, so one range test covers them all: {4, 1, 4} becomes {1, 4}
    // and fails for a macro of 4 steps.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (!rows.empty() && rows.back() >= macros[macro_index].steps.size()) return fail(std::string(kCheckRow));
    return rows;
}

Result<Step> step_copy_for_editor(const std::vector<Macro>& macros, std::size_t macro_index,
                                  std::size_t row) {
    if (macro_index >= macros.size()) return fail(std::string(kSelectMacro));
    if (row >= macros[macro_index].steps.size()) return fail(std::string(kCheckRow));
    Step copy = macros[macro_index].steps[row];
    const std::string_view kind = step_kind(copy);
    // Steps of other kinds, and actions that none of the cases below names, are returned as
    // stored.
    if (kind == "key" || kind == "mouse") {
        if (Json* action = json_find(copy, "action")) {
            const auto text = json_as_str(*action);
            if (text == "press") {
                *action = "down";
            } else if (text == "release") {
                *action = "up";
            } else if (kind == "mouse" && text == "click" && json_get_str(copy, "button") == "none") {
                // A move is stored as a click of no button.
                *action = "move";
            }
        }
    }
    return copy;
}

Result<Step> read_step(const std::vector<Macro>& macros, std::size_t macro_index, std::size_t row) {
    return step_copy_for_editor(macros, macro_index, row);
}

Result<std::size_t> add_or_edit_step(Engine& engine, std::size_t macro_index, const StepTarget& target,
                                     const Step& step) {
    auto normalized = normalize_step(step);
    if (!normalized) return std::unexpected(std::move(normalized.error()));
    return place_step(engine, macro_index, target, std::move(*normalized));
}

Result<std::size_t> place_step(Engine& engine, std::size_t macro_index, const StepTarget& target,
                               Step&& step) {
    if (macro_index >= engine.macros.size()) return fail(std::string(kSelectMacro));
    const std::vector<Step>& steps = engine.macros[macro_index].steps;

    const auto* edit = std::get_if<step_target::Edit>(&target);
    const auto* add = std::get_if<step_target::Add>(&target);
    // The position is where the step will end up: the end of the list by default, row 3 when
    // adding after row 2, or the edited row itself.
    std::size_t position = steps.size();
    if (edit) {
        if (edit->row >= steps.size()) return fail(std::string(kCheckRow));
        position = edit->row;
    } else if (add->after) {
        if (*add->after >= steps.size()) return fail(std::string(kCheckRow));
        position = *add->after + 1;
    }

    // Kept as a string of its own because the kind is still needed after the step has been moved
    // away.
    const std::string kind(step_kind(step));
    if (kind == "call" && !names_other_macro(engine.macros, macro_index, step)) {
        return fail("호출할 다른 매크로를 선택하세요");
    }
    // The last argument is 1 for an edit, where one stored step at the position gives way, and 0
    // for an insertion.
    if (kind == "else" && !can_insert_else(std::span<const Step>(steps), position, edit ? 1 : 0)) {
        return fail("‘만약’과 ‘조건 끝’ 사이에 ‘아니면’을 한 번만 넣으세요.");
    }

    // A block start and its closing line go in with a single call, so one undo removes both. A
    // "loop_start" added after row 2 becomes row 3 with its "loop_end" at row 4, and row 3 is
    // returned.
    if (add) {
        std::vector<Step> to_insert;
        to_insert.push_back(std::move(step));
        if (auto closing = closing_kind(kind)) to_insert.push_back(Json{{"type", std::string(*closing)}});
        return insert_steps(engine, macro_index, add->after, std::move(to_insert),
                            kind == "divider" ? "구분선 추가" : "동작 추가");
    }

    const Step& stored = steps[position];
    // An edit cannot change the kind of a step. This catches a row that has come to hold something
    // else, and it keeps a block start matched with its closing line.
    if (step_kind(stored) != kind) return fail("현재 편집 창을 닫고 수정할 동작을 다시 여세요.");
    Step new_step = std::move(step);
    // A stored extra wins over the value in the edited step; one that the stored step lacks is
    // left as the edit gave it.
    for (const std::string_view key : kStepExtras) {
        if (const Json* value = json_find(stored, key)) new_step[std::string(key)] = *value;
    }
    // An edit that changes nothing only selects the row, without an undo entry or a dirty mark.
    if (same_as_stored(stored, new_step)) {
        set_selection(engine, macro_index, {position});
        return position;
    }
    // This moves the stored step into the undo entry, so "stored" must not be read from here on.
    // The extras and the comparison therefore come earlier, and the next line has to fill the row
    // again.
    push_undo_before_replacing(engine, "동작 편집", macro_index, position);
    engine.macros[macro_index].steps[position] = std::move(new_step);
    set_selection(engine, macro_index, {position});
    mark_dirty(engine);
    return position;
}

Result<std::size_t> insert_steps(Engine& engine, std::size_t macro_index, std::optional<std::size_t> after,
                                 std::vector<Step> steps, std::string label) {
    if (macro_index >= engine.macros.size()) return fail(std::string(kSelectMacro));
    std::vector<Step>& list = engine.macros[macro_index].steps;
    std::size_t position = list.size();
    if (after) {
        if (*after >= list.size()) return fail(std::string(kCheckRow));
        position = *after + 1;
    }
    // Tested after the index checks, so a wrong macro or row is reported even when there is
    // nothing to insert.
    if (steps.empty()) return position;

    push_undo(engine, std::move(label));
    const std::size_t count = steps.size();
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), std::make_move_iterator(steps.begin()),
                std::make_move_iterator(steps.end()));
    // The new steps form one unbroken range: three steps inserted after row 1 select rows 2, 3 and
    // 4.
    std::vector<std::size_t> rows(count);
    for (std::size_t i = 0; i < count; ++i) rows[i] = position + i;
    set_selection(engine, macro_index, std::move(rows));
    mark_dirty(engine);
    return position;
}

}  // namespace tav
