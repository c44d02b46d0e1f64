#pragma once
// Undo and redo of the macro list: whole-list snapshots taken before every
// edit (sharing every macro and step that did not change), the selection setter
// that keeps every edit's selection valid, and the edit that appends a whole
// macro. Engine lock held (UI jobs, engine loop).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "steps/macro.h"

namespace tav {

struct Engine;
struct UndoEntry;

// The current state under the label; changes nothing.
UndoEntry take_undo_snapshot(const Engine& engine, std::string label);

// Records the current state before an edit; drops the oldest entry at the
// limit and empties the redo stack.
void push_undo(Engine& engine, std::string label);

// The same before the step at the row of the macro is replaced: that step
// moves into the entry as it is, without a copy or a comparison (a table step
// may hold millions of cells), and is left empty for the caller to replace.
void push_undo_before_replacing(Engine& engine, std::string label, std::size_t macro_index, std::size_t row);

// Swaps the current state with the newest undo (or redo) entry, logs and shows
// "되돌림: {}" / "다시 실행: {}"; the label of the restored state, or
// "되돌릴 것이 없습니다" / "다시 실행할 것이 없습니다" with nothing changed.
Result<std::string> undo_or_redo(Engine& engine, bool undo);

// The selected macro when it exists (else none) and, for it, the rows below
// its step count in ascending order without duplicates. Sends nothing.
void set_selection(Engine& engine, std::optional<std::size_t> macro, std::vector<std::size_t> rows);

// Appends the macro as one undoable edit, selects it, marks the change;
// the new index.
std::size_t append_macro(Engine& engine, Macro macro, std::string label);

}  // namespace tav
