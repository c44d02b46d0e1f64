#pragma once
// Turns a worksheet's used range into the text rows of a table loop: each cell
// as text, rows whose cells are all empty left out. Pure; any thread.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "table/workbook.h"

namespace tav::table {

// The rows of a range still to be read.
struct RowCursor {
    std::span<const Cell> cells;  // cells left, row after row
    std::size_t width = 0;
};

std::string cell_text(const Cell& cell);

// The next row with at least one non-empty cell, as texts; none at the end.
std::optional<std::vector<std::string>> excel_cell_text(RowCursor& cursor);

std::vector<std::vector<std::string>> excel_rows_to_text(const WorksheetRange& range);

}  // namespace tav::table
