/*
 * Computes selections and line breaks from plain indices and widths; callers pass in the current
 * state and store what comes back. The anchor is the fixed end of a Shift range: extending a range
 * keeps it, while a plain click or move puts it on the row reached. Step functions work on row
 * numbers, whereas the macro one takes a position in the shown list and translates it to macro
 * indices.
 */
#include "ui/main_view/list_selection.h"

#include <algorithm>

namespace tav::ui {

namespace {

// Inclusive at both ends and in either direction: 5 and 2 add 2, 3, 4, 5.
void append_range(std::vector<std::size_t>& rows, std::size_t a, std::size_t b) {
    for (std::size_t i = std::min(a, b); i <= std::max(a, b); ++i) rows.push_back(i);
}

}  // namespace

// With rows {1, 7}, anchor 3 and a click on 5, Shift gives {3, 4, 5}, Ctrl+Shift {1, 3, 4, 5, 7},
// and Ctrl {1, 5, 7} with the anchor moved to 5.
StepSelection step_click_selection(std::vector<std::size_t> rows, std::optional<std::size_t> anchor,
                                   std::size_t row, bool shift, bool ctrl) {
    if (shift) {
        const std::size_t start = anchor.value_or(row);
        if (!ctrl) rows.clear();
        append_range(rows, start, row);
    } else if (ctrl) {
        if (std::find(rows.begin(), rows.end(), row) != rows.end()) {
            std::erase(rows, row);
        } else {
            rows.push_back(row);
        }
        anchor = row;
    } else {
        rows = {row};
        anchor = row;
    }
    // Ctrl+Shift can append rows already selected, and unique drops only neighbouring duplicates,
    // so the sort has to come first.
    if (rows.size() >= 2) {
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    }
    return {std::move(rows), anchor};
}

StepSelection step_move_selection(std::optional<std::size_t> anchor, std::size_t row, std::size_t target,
                                  bool shift) {
    if (!shift) return {{target}, target};
    std::vector<std::size_t> rows;
    append_range(rows, anchor.value_or(row), target);
    return {std::move(rows), anchor};
}

std::size_t list_key_target(ListKey key, std::size_t row, std::size_t count) {
    // Guards the empty list, where count - 1 would wrap to a huge number.
    const std::size_t last = count == 0 ? 0 : count - 1;
    switch (key) {
        case ListKey::Up:
            return row == 0 ? 0 : row - 1;
        case ListKey::Down:
            return std::min(row + 1, last);
        case ListKey::Home:
            return 0;
        case ListKey::End:
            return last;
    }
    return row;
}

MacroMove macro_move_selection(const std::vector<std::size_t>& shown, std::optional<std::size_t> anchor,
                               std::size_t target, bool shift) {
    MacroMove move;
    if (shown.empty()) return move;
    target = std::min(target, shown.size() - 1);
    move.selected = shown[target];
    // The anchor may be missing from the shown macros; a Shift move then acts as a plain one.
    const auto at = anchor ? std::find(shown.begin(), shown.end(), *anchor) : shown.end();
    if (shift && at != shown.end()) {
        const auto a = static_cast<std::size_t>(at - shown.begin());
        for (std::size_t p = std::min(a, target); p <= std::max(a, target); ++p)
            move.range.push_back(shown[p]);
        move.anchor = anchor;
    } else {
        move.anchor = move.selected;
    }
    return move;
}

std::vector<std::size_t> wrap_lines(const std::vector<float>& widths, float available, float spacing) {
    std::vector<std::size_t> lines;
    lines.reserve(widths.size());
    std::size_t line = 0;
    float x = 0;
    bool line_empty = true;
    for (const float w : widths) {
        if (!line_empty && x + spacing + w > available) {
            ++line;
            x = 0;
            line_empty = true;
        }
        x += (line_empty ? 0 : spacing) + w;
        line_empty = false;
        lines.push_back(line);
    }
    return lines;
}

}  // namespace tav::ui
