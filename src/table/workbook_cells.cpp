// The cell and range logic of workbooks: which number formats show a date or a
// time, and the used range made from a sheet's placed cells.
#include <algorithm>
#include <utility>

#include "core/text.h"
#include "table/workbook.h"
#include "table/workbook_common.h"

namespace tav::table {

bool is_builtin_date_format(std::uint32_t id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58) || (id >= 71 && id <= 81);
}

bool is_date_format_code(std::string_view code) {
    if (trim(code) == "General" || trim(code) == "general") return false;
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (quoted) {
            if (c == '"') quoted = false;
            continue;
        }
        switch (c) {
            case '"':
                quoted = true;
                continue;
            case '\\':
            case '_':
            case '*':
                ++i;
                continue;  // the next character is a literal, a space width or a fill
            case ';':
                return false;  // only the section for positive numbers decides
            case '[': {
                const auto close = code.find(']', i);
                if (close == std::string_view::npos) return false;
                // Elapsed time ([h], [mm], [ss]) is a time; colours, conditions
                // and locales ([Red], [>100], [$-412]) are not.
                const auto inner = code.substr(i + 1, close - i - 1);
                if (!inner.empty() && inner.find_first_not_of("hHmMsS") == std::string_view::npos)
                    return true;
                i = close;
                continue;
            }
            default:
                break;
        }
        switch (c) {
            case 'd':
            case 'D':
            case 'm':
            case 'M':
            case 'y':
            case 'Y':
            case 'h':
            case 'H':
            case 's':
            case 'S':
                return true;
            default:
                break;
        }
    }
    return false;
}

Result<WorksheetRange> Workbook::sparse_range(const std::string& part, std::vector<PlacedCell> cells) {
    WorksheetRange range;
    if (cells.empty()) return range;
    std::uint32_t top = max_rows, left = max_columns, bottom = 0, right = 0;
    for (const auto& cell : cells) {
        top = std::min(top, cell.row);
        bottom = std::max(bottom, cell.row);
        left = std::min(left, cell.column);
        right = std::max(right, cell.column);
    }
    const std::uint64_t height = std::uint64_t{bottom} - top + 1;
    const std::uint64_t width = std::uint64_t{right} - left + 1;
    if (height * width > max_range_cells)
        return fail(fmt("시트의 사용 범위가 너무 큽니다 ({}행 × {}열)", height, width), part);
    if (height * width > max_cells_per_value * cells.size() + free_range_cells)
        return fail(fmt("시트의 사용 범위가 값이 든 셀에 비해 너무 큽니다 ({}행 × {}열, 값이 든 셀 {}개)",
                        height, width, cells.size()),
                    part);
    range.first_row = top;
    range.first_column = left;
    range.width = static_cast<std::size_t>(width);
    range.height = static_cast<std::size_t>(height);
    // Cells come in file order, almost always sorted already; a later cell at
    // the same place replaces an earlier one. All in place: the cells are the
    // bulk of the memory a sheet takes.
    const auto before = [](const PlacedCell& a, const PlacedCell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    if (!std::is_sorted(cells.begin(), cells.end(), before))
        std::stable_sort(cells.begin(), cells.end(), before);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        PlacedCell& cell = cells[i];
        cell.row -= top;
        cell.column -= left;
        if (kept > 0 && cells[kept - 1].row == cell.row && cells[kept - 1].column == cell.column)
            cells[kept - 1] = std::move(cell);
        else if (kept != i)
            cells[kept++] = std::move(cell);
        else
            ++kept;
    }
    cells.resize(kept, PlacedCell{});
    range.placed = std::move(cells);
    return range;
}

const Cell& range_cell(const WorksheetRange& range, std::size_t row, std::size_t column) {
    static const Cell empty;
    if (row >= range.height || column >= range.width) return empty;
    if (!range.cells.empty()) {
        const std::size_t at = row * range.width + column;
        return at < range.cells.size() ? range.cells[at] : empty;
    }
    const auto it = std::lower_bound(range.placed.begin(), range.placed.end(), std::pair{row, column},
                                     [](const PlacedCell& c, const std::pair<std::size_t, std::size_t>& at) {
                                         return c.row != at.first ? c.row < at.first : c.column < at.second;
                                     });
    if (it != range.placed.end() && it->row == row && it->column == column) return it->value;
    return empty;
}

}  // namespace tav::table
