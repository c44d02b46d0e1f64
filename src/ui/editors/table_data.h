#pragma once
// A table loop's table in the step editor: the text box parsed into header and rows,
// CSV files and Excel workbooks read into the step, and the text box written back from
// a table. Reading takes no lock: the engine keeps answering while a large file loads.
// Main thread (the loads), any thread (the pure functions).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "table/csv_reader.h"

namespace tav::ui {

struct MainApp;
struct StepEditor;

using TableRow = std::vector<std::string>;

struct TableData {
    TableRow header;
    std::vector<TableRow> rows;
    friend bool operator==(const TableData&, const TableData&) = default;
};

// Table files larger than this are refused before they are read.
inline constexpr std::uintmax_t kMaxTableFileBytes = std::uintmax_t{64} << 20;

// The text box's lines (blank ones skipped) split at TAB; the first kept line is the
// header when `header_row` is set.
[[nodiscard]] TableData parse_table_text(std::string_view text, bool header_row);

// One line per row, the header first when it has a cell, cells joined by TAB, lines by
// a line feed without one at the end.
[[nodiscard]] std::string table_rows_to_text(const TableRow& header, const std::vector<TableRow>& rows);

// The rows of a CSV file in UTF-8, or the message for the user (not yet wrapped).
[[nodiscard]] Result<std::vector<TableRow>> read_csv_table(const std::filesystem::path& path);
// The rows of the first worksheet of an .xlsx or .xlsm workbook, or the message.
[[nodiscard]] Result<std::vector<TableRow>> read_excel_table(const std::filesystem::path& path);

// "CSV 파일을 읽지 못했습니다. " and the reader's own text.
[[nodiscard]] std::string format_csv_error(const table::CsvError& error);

// The rows of a table file chosen by its extension, with the failure wrapped as the
// dialog shows it.
[[nodiscard]] Result<std::vector<TableRow>> read_table_file(const std::filesystem::path& path);

// Lays a file's rows into the editor: the first row is the header, the step's "header",
// "rows" and "path" and the text box follow; a failure goes to the error line and
// changes nothing else.
void apply_table_file(StepEditor& editor, const std::filesystem::path& path);

// The "CSV 파일 열기" action: asks for a file with the window's file dialog and loads it.
// Cancelling, or a window without an engine, changes nothing.
void load_table_file(StepEditor& editor, MainApp& app, void* owner_window);

}  // namespace tav::ui
