#pragma once
// Adding and editing one step of a macro (block starts get their closing
// step, per-step extras survive an edit, the rules only the surrounding macro
// can decide), inserting step lists, and the checks every step command makes
// first. Engine lock held (UI jobs, the step editor).
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "steps/macro.h"
#include "steps/step.h"

namespace tav {

struct Engine;

namespace step_target {
// After the row, or at the end of the macro without one.
struct Add {
    std::optional<std::size_t> after;
};
// In place of the step at the row.
struct Edit {
    std::size_t row = 0;
};
}  // namespace step_target

using StepTarget = std::variant<step_target::Add, step_target::Edit>;

// The rows sorted ascending without duplicates; "매크로를 선택하세요" for a
// macro index outside the list, "동작 번호를 확인하세요" for a row outside
// its steps. An empty list passes. Changes nothing.
Result<std::vector<std::size_t>> check_step_selection(const std::vector<Macro>& macros,
                                                      std::size_t macro_index, std::vector<std::size_t> rows);

// A copy of the stored step in the editor's form: a key or mouse step's
// action "press" reads "down" and "release" reads "up", and a mouse click of
// button "none" (a stored move) reads "move". Changes nothing.
Result<Step> step_copy_for_editor(const std::vector<Macro>& macros, std::size_t macro_index, std::size_t row);
// The same copy, for commands that only need the step or the check.
Result<Step> read_step(const std::vector<Macro>& macros, std::size_t macro_index, std::size_t row);

// Normalises the step and adds it (with its closing step for a block start)
// or replaces the stored one; the row of the new or edited step, or the
// message of the first refused check with nothing changed.
Result<std::size_t> add_or_edit_step(Engine& engine, std::size_t macro_index, const StepTarget& target,
                                     const Step& step);

// The same for a step already normalised (outside the lock: a table step's copy
// and checks take long), taken from `step` only when it is placed. A replaced
// step moves into the undo entry as it is, neither copied nor compared.
Result<std::size_t> place_step(Engine& engine, std::size_t macro_index, const StepTarget& target,
                               Step&& step);

// Inserts the steps, as they are, after the row (or at the end) under one
// undo entry with the label and selects them; the first inserted row. An
// empty list changes nothing and returns the position.
Result<std::size_t> insert_steps(Engine& engine, std::size_t macro_index, std::optional<std::size_t> after,
                                 std::vector<Step> steps, std::string label);

}  // namespace tav
