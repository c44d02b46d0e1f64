#pragma once
// The selection rules of the main window's two lists, apart from drawing: clicks with
// and without Ctrl and Shift, the arrow, Home and End moves of the step list, the
// highlighted Shift range of the macro list, and where the run bar's controls wrap.
// Pure; any thread.
#include <cstddef>
#include <optional>
#include <vector>

namespace tav::ui {

struct StepSelection {
    std::vector<std::size_t> rows;  // ascending without duplicates once it holds two
    std::optional<std::size_t> anchor;
};

// A click (or keyboard activation) on `row` of the step list.
[[nodiscard]] StepSelection step_click_selection(std::vector<std::size_t> rows,
                                                 std::optional<std::size_t> anchor, std::size_t row,
                                                 bool shift, bool ctrl);

// A move from the focused `row` to `target` (↑ ↓ Home End), extending from the anchor
// with Shift.
[[nodiscard]] StepSelection step_move_selection(std::optional<std::size_t> anchor, std::size_t row,
                                                std::size_t target, bool shift);

// The rows ↑ ↓ Home End lead to from `row` among `count` rows.
enum class ListKey { Up, Down, Home, End };
[[nodiscard]] std::size_t list_key_target(ListKey key, std::size_t row, std::size_t count);

struct MacroMove {
    std::size_t selected = 0;  // the macro index selected after the move
    std::optional<std::size_t> anchor;
    std::vector<std::size_t> range;  // highlighted macro indices, in list order
};

// A keyboard move of the macro list to position `target` among the `shown` macro
// indices. `anchor` is the anchor after the focused row set it when it had none.
[[nodiscard]] MacroMove macro_move_selection(const std::vector<std::size_t>& shown,
                                             std::optional<std::size_t> anchor, std::size_t target,
                                             bool shift);

// The line each control of a left-to-right row goes on when a control that does not fit
// in what is left of its line starts the next one; a control wider than the row takes a
// line of its own.
[[nodiscard]] std::vector<std::size_t> wrap_lines(const std::vector<float>& widths, float available,
                                                  float spacing);

}  // namespace tav::ui
