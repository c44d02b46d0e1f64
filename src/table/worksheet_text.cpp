/*
 * Two paths lead from a range to text rows, and both turn a value into text through cell_text. A
 * sparse range is walked straight through its placed cells, grouped by row number; a dense one is
 * cut into rows of the range's width by a cursor that gives up its front row. Either way a row
 * without values yields nothing, so an index into the result is not a sheet row number.
 */
#include "table/worksheet_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tav::table {

namespace {

// Shortest text that reads back to the same value, never in exponent form,
// without ".0" for whole values: 3.0 → "3", 1e21 → "1" and 21 zeros.
std::string float_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[400];  // the longest fixed form of a double is about 330 characters
    // Without a precision argument to_chars picks the fewest digits that round-trip, so 0.1 stays
    // "0.1"; negative zero keeps its sign as "-0".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string error_text(CellError e) {
    switch (e) {
        case CellError::div0:
            return "#DIV/0!";
        case CellError::na:
            return "#N/A";
        case CellError::name:
            return "#NAME?";
        case CellError::null:
            return "#NULL!";
        case CellError::num:
            return "#NUM!";
        case CellError::ref:
            return "#REF!";
        case CellError::value:
            return "#VALUE!";
        case CellError::getting_data:
            return "#DATA!";
    }
    return {};
}

// std::visit needs a match for every alternative of Cell, so a new alternative needs an overload
// here. Dates stay numbers: a serial of 45292.5 becomes "45292.5", not a calendar date.
struct TextOf {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return float_text(v); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(bool v) const { return v ? "True" : "False"; }
    std::string operator()(const ExcelDateTime& v) const { return float_text(v.serial); }
    std::string operator()(const DateTimeIso& v) const { return v.text; }
    std::string operator()(const DurationIso& v) const { return v.text; }
    std::string operator()(CellError v) const { return error_text(v); }
};

}  // namespace

std::string cell_text(const Cell& cell) {
    return std::visit(TextOf{}, cell);
}

std::optional<std::vector<std::string>> excel_cell_text(RowCursor& cursor) {
    // A zero width would make n zero below, and the loop would never use up the cells.
    if (cursor.width == 0) return std::nullopt;
    while (!cursor.cells.empty()) {
        const std::size_t n = std::min(cursor.width, cursor.cells.size());
        const auto row = cursor.cells.first(n);
        // The row leaves the cursor before it is judged, so skipped rows are used up too. With
        // width 3 and 7 cells left, the rows have 3, 3 and 1 cells.
        cursor.cells = cursor.cells.subspan(n);
        // Only monostate counts as empty: a row holding just a zero-length string is kept.
        const bool all_empty = std::all_of(
            row.begin(), row.end(), [](const Cell& c) { return std::holds_alternative<std::monostate>(c); });
        if (all_empty) continue;
        std::vector<std::string> texts;
        texts.reserve(n);
        for (const Cell& c : row) texts.push_back(cell_text(c));
        return texts;
    }
    return std::nullopt;
}

std::vector<std::vector<std::string>> excel_rows_to_text(const WorksheetRange& range) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(4);
    if (range.cells.empty() && !range.placed.empty()) {
        // Only rows with a value exist in this form, so no grid is made.
        for (std::size_t i = 0; i < range.placed.size();) {
            const std::uint32_t row = range.placed[i].row;
            // Starts with every column blank, then fills in the placed ones. With width 3, "a" at
            // (0,0), 5 at (0,2) and true at (4,1) give {"a", "", "5"} and {"", "True", ""}; rows 1
            // to 3 leave no trace. This relies on row order, as a row met again later would become
            // a second output row.
            std::vector<std::string> texts(range.width);
            for (; i < range.placed.size() && range.placed[i].row == row; ++i) {
                const PlacedCell& cell = range.placed[i];
                if (cell.column < texts.size()) texts[cell.column] = cell_text(cell.value);
            }
            rows.push_back(std::move(texts));
        }
        return rows;
    }
    RowCursor cursor{range.cells, range.width};
    while (auto row = excel_cell_text(cursor)) rows.push_back(std::move(*row));
    return rows;
}

}  // namespace tav::table
