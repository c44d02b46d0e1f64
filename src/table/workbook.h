#pragma once
// Excel workbooks (.xlsx, .xlsm): the worksheets in workbook order and each one's
// used range as a rectangle of typed cells. Runs on the caller's thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "table/zip_archive.h"

namespace tav::table {

enum class CellError { div0, na, name, null, num, ref, value, getting_data };

// A number the workbook formats as a date or time: the serial day number as stored.
struct ExcelDateTime {
    double serial = 0;
    friend bool operator==(const ExcelDateTime&, const ExcelDateTime&) = default;
};
struct DateTimeIso {
    std::string text;
    friend bool operator==(const DateTimeIso&, const DateTimeIso&) = default;
};
struct DurationIso {
    std::string text;
    friend bool operator==(const DurationIso&, const DurationIso&) = default;
};

// std::monostate is the empty cell.
using Cell = std::variant<std::monostate, std::int64_t, double, std::string, bool, ExcelDateTime, DateTimeIso,
                          DurationIso, CellError>;

// A cell with a value, placed relative to its range's top left cell.
struct PlacedCell {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    Cell value;
};

// The used cells of one worksheet. Two forms: dense, `width` × `height` cells
// row by row in `cells`; or sparse, as the reader gives it, only the cells
// with values in row order (then column order) in `placed` and `cells` empty.
// A sparse range of a cell at A1 and one at XFD1024 takes two cells, not 16
// million.
struct WorksheetRange {
    std::uint32_t first_row = 0;  // 0-based position of the range's top left cell
    std::uint32_t first_column = 0;
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<Cell> cells;
    std::vector<PlacedCell> placed;
};

// The cell at (row, column) of the range, in either form; the empty cell
// outside it.
[[nodiscard]] const Cell& range_cell(const WorksheetRange& range, std::size_t row, std::size_t column);

// Told the bytes read so far and the total; false stops the reading.
using PieceWatch = std::function<bool(std::uint64_t done, std::uint64_t total)>;

class Workbook {
  public:
    // Limits against hostile files: the workbook file, any one inflated part,
    // and the cells of one used range.
    static constexpr std::uint64_t max_file_bytes = 256ull << 20;
    static constexpr std::uint64_t max_part_bytes = 256ull << 20;
    static constexpr std::uint64_t max_range_cells = 1ull << 24;
    // The rows made from a range hold one text per cell of the range, so a
    // range must not dwarf the cells that hold values: at most this many
    // cells per valued cell, beyond a small allowance any sheet may use.
    static constexpr std::uint64_t max_cells_per_value = 16;
    static constexpr std::uint64_t free_range_cells = 65536;
    // Text the cells may hold in all, per byte of the sheet's and the shared
    // strings' XML, beyond a fixed allowance: each use of a shared string is
    // a copy, in the cells and again in the row texts.
    static constexpr std::uint64_t max_text_per_xml_byte = 16;
    static constexpr std::uint64_t free_text_bytes = 4ull << 20;
    static constexpr std::uint64_t max_tree_bytes = 768ull << 20;  // parsed XML of one part

    static Result<Workbook> open(const std::filesystem::path& path);
    static Result<Workbook> from_bytes(std::string bytes);

    // Worksheet names in workbook order (chart sheets left out).
    [[nodiscard]] const std::vector<std::string>& worksheet_names() const { return names_; }
    [[nodiscard]] bool date1904() const { return date1904_; }

    // Empty range (width and height 0) for a sheet without values. `watch` sees the
    // sheet's inflated bytes so far and its size as they come; once it answers false
    // the reading ends with the failure "읽기를 멈췄습니다".
    Result<WorksheetRange> worksheet_range(std::size_t index, const PieceWatch& watch = {});

  private:
    struct SheetReader;

    explicit Workbook(ZipArchive zip) : zip_(std::move(zip)) {}
    Result<void> load();
    // The cells with values, at their places in the sheet, read as the sheet
    // is inflated: neither the sheet's XML nor a tree of it is ever whole.
    Result<void> read_cells(const std::string& part, std::vector<PlacedCell>& cells, const PieceWatch& watch);
    static Result<WorksheetRange> sparse_range(const std::string& part, std::vector<PlacedCell> cells);

    ZipArchive zip_;
    std::vector<std::string> names_;
    std::vector<std::string> parts_;  // zip entry of each worksheet
    std::vector<std::string> shared_strings_;
    std::uint64_t shared_strings_xml_bytes_ = 0;
    std::vector<bool> date_styles_;  // per cell format index: formats a date or time
    bool date1904_ = false;
};

// Whether a number format code shows a date or a time ("yyyy-mm-dd", "[h]:mm",
// "yyyy\"년\" m\"월\""), as opposed to a plain number.
bool is_date_format_code(std::string_view code);
bool is_builtin_date_format(std::uint32_t id);

}  // namespace tav::table
