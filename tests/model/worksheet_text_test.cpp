/*
 * Checks how worksheet cells turn into text, first cell by cell, then row by row through a cursor,
 * and then for whole ranges. A range is one flat vector of cells in row order, and its width
 * decides where one row ends and the next begins. A row made up only of empty cells disappears
 * from the output, while an empty cell in a kept row becomes an empty string, so columns keep
 * their places.
 */
#include "table/worksheet_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tav::table {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(WorksheetText, CellTexts) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        Cell cell;
        const char* text;
    } cases[] = {
        {Cell{}, ""},
        {Cell{std::int64_t{-42}}, "-42"},
        {Cell{std::int64_t{9223372036854775807}}, "9223372036854775807"},
        {Cell{3.0}, "3"},
        {Cell{0.1}, "0.1"},
        {Cell{2.5}, "2.5"},
        {Cell{1e21}, "1000000000000000000000"},
        {Cell{1.5e-7}, "0.00000015"},
        {Cell{-0.0}, "-0"},
        {Cell{std::nan("")}, "NaN"},
        {Cell{inf}, "inf"},
        {Cell{-inf}, "-inf"},
        {Cell{std::string("홍길동")}, "홍길동"},
        {Cell{true}, "True"},
        {Cell{false}, "False"},
        {Cell{ExcelDateTime{45292}}, "45292"},
        {Cell{ExcelDateTime{45292.5}}, "45292.5"},
        {Cell{DateTimeIso{"2024-01-01T00:00:00"}}, "2024-01-01T00:00:00"},
        {Cell{DurationIso{"PT36H"}}, "PT36H"},
        {Cell{CellError::div0}, "#DIV/0!"},
        {Cell{CellError::na}, "#N/A"},
        {Cell{CellError::name}, "#NAME?"},
        {Cell{CellError::null}, "#NULL!"},
        {Cell{CellError::num}, "#NUM!"},
        {Cell{CellError::ref}, "#REF!"},
        {Cell{CellError::value}, "#VALUE!"},
        {Cell{CellError::getting_data}, "#DATA!"},
    };
    // Doubles are written without an exponent: 1e21 gets all its 22 digits and 1.5e-7 becomes
    // 0.00000015. A whole value such as 3.0 loses its fraction, and negative zero keeps its sign.
    for (const auto& c : cases) EXPECT_EQ(cell_text(c.cell), c.text);
}

TEST(WorksheetText, EmptyRowsGoEmptyColumnsStay) {
    const Cell e{};
    const std::vector<std::vector<Cell>> rows = {
        {Cell{std::string("a")}, e, Cell{1.0}},  // A and C used: the middle stays
        {e, e, e},                               // all empty: left out
        {e, Cell{std::string()}, e},             // one empty text: kept
        {Cell{true}, e, e},
        {e, e, e},
    };
    WorksheetRange range;
    range.width = 3;
    range.height = rows.size();
    // Each row above must have exactly width cells, or every later row would shift. Five rows of
    // three give 15 cells, of which three rows survive.
    for (const auto& row : rows) range.cells.insert(range.cells.end(), row.begin(), row.end());
    EXPECT_EQ(excel_rows_to_text(range), (Rows{{"a", "", "1"}, {"", "", ""}, {"True", "", ""}}));
}

TEST(WorksheetText, CursorYieldsOneKeptRowAtATime) {
    const Cell e{};
    const std::vector<Cell> cells = {e, e, Cell{2.0}, e, e, e};
    // With width 2 the six cells are three rows. The first call skips the empty one and takes {2,
    // empty}, leaving two cells; the second uses those up and finds nothing to return.
    RowCursor cursor{cells, 2};
    auto row = excel_cell_text(cursor);
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, (std::vector<std::string>{"2", ""}));
    EXPECT_EQ(cursor.cells.size(), 2u);
    EXPECT_FALSE(excel_cell_text(cursor));
    EXPECT_TRUE(cursor.cells.empty());
}

TEST(WorksheetText, EmptyRangeAndManyRows) {
    EXPECT_TRUE(excel_rows_to_text(WorksheetRange{}).empty());

    WorksheetRange big;
    big.width = 2;
    big.height = 200000;
    for (std::size_t i = 0; i < big.height; ++i) {
        big.cells.emplace_back(static_cast<double>(i));
        big.cells.emplace_back(std::string("x"));
    }
    const auto rows = excel_rows_to_text(big);
    ASSERT_EQ(rows.size(), 200000u);
    // The last row shows that large row numbers stored as doubles still come out as plain digits.
    EXPECT_EQ(rows.back(), (std::vector<std::string>{"199999", "x"}));
}

}  // namespace
}  // namespace tav::table
