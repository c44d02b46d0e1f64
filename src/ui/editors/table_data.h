#pragma once
// A table loop's table in the step editor: the text box parsed into header and rows,
// CSV files and Excel workbooks read into the step, and the text box written back from
// a table. Reading takes no lock: the engine keeps answering while a large file loads.
// Main thread (the loads), any thread (the pure functions).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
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
// Tables with more cells than this are refused as they are read: a cell costs about
// 50 bytes in the step whatever its text, so one-letter cells would take gigabytes
// within the byte cap.
inline constexpr std::uint64_t kMaxTableCells = 4'000'000;

// What a table read on a worker reports and obeys: the share done so far, in
// thousandths, and the request to stop. Written by the worker, read by any thread.
class TableProgress {
  public:
    TableProgress() = default;
    explicit TableProgress(std::stop_token stop) : stop_(std::move(stop)) {}

    [[nodiscard]] bool stop_requested() const { return stop_.stop_requested(); }
    [[nodiscard]] std::uint32_t permille() const { return permille_.load(std::memory_order_relaxed); }
    // `done` of `total` of the stage that spans [from, to] thousandths.
    void stage(std::uint64_t done, std::uint64_t total, std::uint32_t from, std::uint32_t to);

  private:
    std::stop_token stop_;
    std::atomic<std::uint32_t> permille_{0};
};

// The failure a read or a preparation ends with once asked to stop; the editor shows
// nothing for it.
inline constexpr char kTableStoppedDetail[] = "stopped";
inline constexpr char kTableOutOfMemory[] = "메모리가 부족해 표를 읽지 못했습니다.";
inline constexpr char kNoTableRows[] = "표 데이터에 실행할 행을 입력하세요.";

// The text box's lines (blank ones skipped) split at TAB; the first kept line is the
// header when `header_row` is set.
[[nodiscard]] TableData parse_table_text(std::string_view text, bool header_row);

// One line per row, the header first when it has a cell, cells joined by TAB, lines by
// a line feed without one at the end.
[[nodiscard]] std::string table_rows_to_text(const TableRow& header, const std::vector<TableRow>& rows);

// The rows of a CSV file in UTF-8, or the message for the user (not yet wrapped). More
// than kMaxTableCells cells are refused.
[[nodiscard]] Result<std::vector<TableRow>> read_csv_table(const std::filesystem::path& path,
                                                           TableProgress* progress = nullptr);
// The rows of the first worksheet of an .xlsx or .xlsm workbook, or the message; a
// sheet of more than kMaxTableCells cells is refused.
[[nodiscard]] Result<std::vector<TableRow>> read_excel_table(const std::filesystem::path& path,
                                                             TableProgress* progress = nullptr);

// "CSV 파일을 읽지 못했습니다. " and the reader's own text.
[[nodiscard]] std::string format_csv_error(const table::CsvError& error);

// The rows of a table file chosen by its extension, with the failure wrapped as the
// dialog shows it.
[[nodiscard]] Result<std::vector<TableRow>> read_table_file(const std::filesystem::path& path,
                                                            TableProgress* progress = nullptr);

// A table file in the form the editor takes it: the first row is the header, the rest
// the rows, the text box regenerated from both.
struct LoadedTable {
    Json header = Json::array();
    Json rows = Json::array();
    std::string text;
    std::string path;
};

// Reads and lays out a table file; any thread. The failure is wrapped as the dialog
// shows it; an allocation that fails is a failure too.
[[nodiscard]] Result<LoadedTable> load_table(const std::filesystem::path& path,
                                             TableProgress* progress = nullptr);

// The loaded table into the editor: the step's "header", "rows" and "path", the text
// box and the header flag; the error line is cleared.
void take_loaded_table(StepEditor& editor, LoadedTable table);

// Loads a file's rows into the editor on the calling thread; a failure goes to the
// error line and changes nothing else.
void apply_table_file(StepEditor& editor, const std::filesystem::path& path);

// The "CSV 파일 열기" action: asks for a file with the window's file dialog and starts
// reading it on a worker, whose progress the editor shows. Cancelling, or a window
// without an engine, changes nothing.
void load_table_file(StepEditor& editor, MainApp& app, void* owner_window);

// The edited text box into the step: its "header" and "rows" from the text, "path"
// kept or set empty; the refusal when no row results or the cells are too many.
[[nodiscard]] std::optional<std::string> take_table_text(Json& step, std::string_view text, bool header_row,
                                                         TableProgress* progress = nullptr);

}  // namespace tav::ui
