// Table data of table-loop steps: the text box, CSV files and Excel workbooks.
#include "ui/editors/table_data.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "core/json.h"
#include "core/path.h"
#include "core/text.h"
#include "core/utf8.h"
#include "table/csv_reader.h"
#include "table/workbook.h"
#include "table/worksheet_text.h"
#include "tvr/file_ops.h"
#include "ui/editors/step_editor_state.h"
#include "ui/editors/table_work.h"
#include "ui/main_app/main_app.h"

namespace tav::ui {

namespace {

constexpr std::string_view kUnsupportedFile = "CSV 또는 엑셀 통합 문서(.xlsx, .xlsm)를 선택하세요.";
// Both wrappers end in an empty line because read_table_file appends the reader's own message
// directly after them.
constexpr std::string_view kCsvWrapper =
    "표 파일을 읽지 못했습니다. 원본 표를 열어서 CSV UTF-8로 다시 저장한 뒤 선택하세요.\n\n";
constexpr std::string_view kExcelWrapper =
    "엑셀 통합 문서를 읽지 못했습니다. 엑셀에서 문서를 연 뒤 새 .xlsx 파일로 저장하거나, 첫 시트를 CSV "
    "UTF-8로 저장해 선택하세요.\n\n";

bool blank(std::string_view s) {
    return trim_unicode(s).empty();
}

// The reader's own wording: its message, or the detail when it has none.
std::string reader_text(const Error& e) {
    return e.message.empty() ? e.detail : e.message;
}

// ASCII letters only are lowered, so "DATA.XLSX" gives "xlsx". Only the part after the last dot
// counts: "a.csv.bak" gives "bak", a name without a dot gives an empty text, and a file called
// just ".csv" gives "csv".
std::string lower_extension(const std::filesystem::path& path) {
    const std::string name = path_to_utf8(path.filename());
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    std::ranges::transform(ext, ext.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return ext;
}

// Cells as a JSON array of texts, the cells' memory handed over.
Json cells_to_json(TableRow& cells) {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(cells.size());
    for (std::string& cell : cells) out.push_back(std::move(cell));
    // Swapping with an empty row frees the vector's own buffer as well, which clear() would keep.
    // Callers must not expect the cells to survive the call.
    TableRow().swap(cells);
    return out;
}

// A stop travels as an ordinary failure with an empty message and a fixed detail. is_stop knows it
// by exactly that pair, so a real failure must not use the same two values.
std::unexpected<Error> stopped() {
    return fail(std::string(), kTableStoppedDetail);
}

bool is_stop(const Error& e) {
    return e.message.empty() && e.detail == kTableStoppedDetail;
}

bool stop_requested(const TableProgress* progress) {
    return progress != nullptr && progress->stop_requested();
}

// Callers without a progress object pass null; this and stop_requested take care of that, so the
// readers need no checks of their own.
void report(TableProgress* progress, std::uint64_t done, std::uint64_t total, std::uint32_t from,
            std::uint32_t to) {
    if (progress != nullptr) progress->stage(done, total, from, to);
}

std::string too_many_cells_text() {
    return fmt("칸이 너무 많습니다 (한도 {}칸)", kMaxTableCells);
}

// How many cells the rows made from the range will hold: the rows with a value, each
// as wide as the range.
std::uint64_t range_table_cells(const table::WorksheetRange& range) {
    // With no dense cells the range holds placed ones, and a row is counted each time the row
    // number changes from one entry to the next. This needs the entries of a row to stand
    // together: rows 3, 3, 7 at width 10 count as 2 rows, so 20 cells.
    if (range.cells.empty()) {
        std::uint64_t rows = 0;
        for (std::size_t i = 0; i < range.placed.size(); ++i) {
            if (i == 0 || range.placed[i].row != range.placed[i - 1].row) ++rows;
        }
        return rows * range.width;
    }
    // One factor is widened first so that the product is computed in 64 bits.
    return std::uint64_t{range.width} * range.height;
}

// Rows into JSON rows, each row's memory handed over as it goes.
Json rows_to_json(std::vector<TableRow>& rows, TableProgress* progress, std::uint32_t from,
                  std::uint32_t to) {
    Json out = Json::array();
    auto& list = out.get_ref<Json::array_t&>();
    list.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        list.push_back(cells_to_json(rows[i]));
        if (i % 4096 == 0) {
            // The stop is looked at on the first row and every 4096th after it. By then the
            // earlier rows have been moved out, so the input is spent and the null result is no
            // table: callers check for a stop before they use it.
            if (stop_requested(progress)) return Json();
            report(progress, i, rows.size(), from, to);
        }
    }
    // The cells went row by row above; this frees the outer vector too, so the table is not held
    // in two forms longer than needed.
    std::vector<TableRow>().swap(rows);
    report(progress, 1, 1, from, to);
    return out;
}

}  // namespace

void TableProgress::stage(std::uint64_t done, std::uint64_t total, std::uint32_t from, std::uint32_t to) {
    const std::uint64_t span = to - from;
    // A `done` beyond `total` is cut to it, and an empty stage counts as complete, which also
    // avoids dividing by zero. For the stage 100 to 600, 25 of 100 gives 100 + 25 * 500 / 100 =
    // 225. `to` must not be below `from`, as the span is unsigned.
    const std::uint64_t at = total == 0 ? span : std::min(done, total) * span / total;
    // Relaxed order is enough: the number stands alone and no other data is read on the strength
    // of it.
    permille_.store(from + static_cast<std::uint32_t>(at), std::memory_order_relaxed);
}

std::string format_csv_error(const table::CsvError& error) {
    return "CSV 파일을 읽지 못했습니다. " + error.text;
}

// Cells are kept untrimmed and rows may differ in length. With `header_row` set, "a\tb\r\n\n1\t2"
// gives the header {a, b} and the one row {1, 2}; without it, both lines are rows and the header
// stays empty.
TableData parse_table_text(std::string_view text, bool header_row) {
    TableData table;
    bool header_taken = !header_row;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // For the last line this steps past the end of the text, which ends the loop. A closing
        // line feed therefore adds no extra row.
        pos = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (blank(line)) continue;
        TableRow cells;
        std::size_t start = 0;
        while (true) {
            const std::size_t tab = line.find('\t', start);
            if (tab == std::string_view::npos) {
                // The rest after the last TAB is a cell even when it is empty, so "a\t" gives two
                // cells and trailing empty columns are kept.
                cells.emplace_back(line.substr(start));
                break;
            }
            cells.emplace_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        if (!header_taken) {
            table.header = std::move(cells);
            header_taken = true;
        } else {
            table.rows.push_back(std::move(cells));
        }
    }
    return table;
}

std::string table_rows_to_text(const TableRow& header, const std::vector<TableRow>& rows) {
    std::size_t size = 0;
    const auto measure = [&](const TableRow& row) {
        // The extra byte per cell stands for the TAB or line feed next to it, so the text is
        // normally built in one allocation.
        for (const std::string& cell : row) size += cell.size() + 1;
    };
    measure(header);
    for (const TableRow& row : rows) measure(row);
    std::string out;
    out.reserve(size + 1);
    bool first = true;
    const auto write = [&](const TableRow& row) {
        if (!first) out.push_back('\n');
        first = false;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i != 0) out.push_back('\t');
            out.append(row[i]);
        }
    };
    if (!header.empty()) write(header);
    for (const TableRow& row : rows) write(row);
    return out;
}

Result<std::vector<TableRow>> read_csv_table(const std::filesystem::path& path, TableProgress* progress) {
    constexpr std::string_view unreadable = "표 파일을 읽지 못했습니다. ";
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    const auto too_large = [&](std::uintmax_t bytes) {
        return fail(
            fmt("{}파일이 너무 큽니다 ({}바이트, 한도 {}바이트)", unreadable, bytes, kMaxTableFileBytes),
            path_to_utf8(path));
    };
    // When the size cannot be queried the read goes ahead and reports the failure itself.
    if (!ec && size > kMaxTableFileBytes) return too_large(size);
    auto bytes = tvr::read_whole_file(path);
    if (!bytes) return fail(std::string(unreadable) + bytes.error().text, path_to_utf8(path));
    // Checked again on the bytes in hand, since the query may have failed or the file may have
    // grown in between.
    if (bytes->size() > kMaxTableFileBytes) return too_large(bytes->size());

    std::string_view text = *bytes;
    // The byte order mark would otherwise become part of the first cell, which load_table takes as
    // the first header name.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (!utf8_valid(text)) return fail("CSV 파일을 UTF-8로 저장한 뒤 다시 선택하세요.", path_to_utf8(path));

    report(progress, 1, 1, 0, 100);

    std::vector<TableRow> rows;
    std::uint64_t cells = 0;
    bool over = false;
    auto read = table::read_csv_records(text, [&](table::CsvRecord& record, std::size_t offset) {
        // Only kept records move this count. While blank records are skipped at a multiple of
        // 1024, the check runs on each of them.
        if (rows.size() % 1024 == 0) {
            if (stop_requested(progress)) return false;
            report(progress, offset, text.size(), 100, 600);
        }
        if (std::ranges::all_of(record, [](const std::string& f) { return blank(f); })) return true;
        cells += record.size();
        // The record that passes the limit is not kept. `over` tells this end apart from a stop,
        // since both leave the callback with false.
        if (cells > kMaxTableCells) {
            over = true;
            return false;
        }
        // Kept records live until the whole file is read, so spare capacity in each would add up
        // over many rows.
        record.shrink_to_fit();
        rows.push_back(std::move(record));
        return true;
    });
    if (!read) return fail(format_csv_error(read.error()), path_to_utf8(path));
    if (over) return fail(std::string(unreadable) + too_many_cells_text(), path_to_utf8(path));
    // A stopped read leaves only part of the rows; without this check they would be returned as
    // the whole table.
    if (stop_requested(progress)) return stopped();
    return rows;
}

Result<std::vector<TableRow>> read_excel_table(const std::filesystem::path& path, TableProgress* progress) {
    auto book = table::Workbook::open(path);
    if (!book) return fail("엑셀 파일을 읽지 못했습니다. " + reader_text(book.error()), path_to_utf8(path));
    if (book->worksheet_names().empty()) return std::vector<TableRow>{};
    report(progress, 1, 1, 0, 100);
    auto range = book->worksheet_range(0, [&](std::uint64_t done, std::uint64_t total) {
        report(progress, done, total, 100, 500);
        return !stop_requested(progress);
    });
    // The stop is looked at before the range's own result, so that a read broken off by the
    // callback is not shown to the user as a broken sheet.
    if (stop_requested(progress)) return stopped();
    if (!range) return fail("엑셀 시트를 읽지 못했습니다. " + reader_text(range.error()), path_to_utf8(path));
    // Counted before the conversion, because a few values spread over a wide range become many
    // empty cells once the rows are laid out.
    if (range_table_cells(*range) > kMaxTableCells)
        return fail("엑셀 시트를 읽지 못했습니다. " + too_many_cells_text(), path_to_utf8(path));
    auto rows = table::excel_rows_to_text(*range);
    report(progress, 1, 1, 500, 600);
    return rows;
}

Result<std::vector<TableRow>> read_table_file(const std::filesystem::path& path, TableProgress* progress) {
    const std::string ext = lower_extension(path);
    const bool csv = ext == "csv";
    if (!csv && ext != "xlsx" && ext != "xlsm")
        return fail(std::string(kUnsupportedFile), path_to_utf8(path));
    auto rows = csv ? read_csv_table(path, progress) : read_excel_table(path, progress);
    // A stop passes through unwrapped: with a wrapper in front its message would no longer be
    // empty and is_stop would not know it.
    if (!rows && !is_stop(rows.error())) {
        return fail(std::string(csv ? kCsvWrapper : kExcelWrapper) + rows.error().message,
                    rows.error().detail);
    }
    return rows;
}

Result<LoadedTable> load_table(const std::filesystem::path& path, TableProgress* progress) {
    try {
        auto read = read_table_file(path, progress);
        if (!read) return std::unexpected(std::move(read.error()));
        std::vector<TableRow>& all = *read;
        TableRow header;
        std::vector<TableRow> rows;
        // A file without rows is no failure here: header, rows and text all stay empty.
        if (!all.empty()) {
            header = std::move(all.front());
            rows.assign(std::make_move_iterator(all.begin() + 1), std::make_move_iterator(all.end()));
            std::vector<TableRow>().swap(all);
        }
        if (stop_requested(progress)) return stopped();
        LoadedTable table;
        // The text must be made before the JSON, because rows_to_json and cells_to_json move the
        // cells out of `rows` and `header`.
        table.text = table_rows_to_text(header, rows);
        report(progress, 1, 1, 600, 700);
        // The readers use the thousandths up to 600, the text takes them to 700 and the JSON rows
        // the rest, so the share never runs backwards.
        table.rows = rows_to_json(rows, progress, 700, 1000);
        if (stop_requested(progress)) return stopped();
        table.header = cells_to_json(header);
        table.path = path_to_utf8(path);
        return table;
    } catch (const std::bad_alloc&) {
        return fail(std::string(kTableOutOfMemory), path_to_utf8(path));
    }
}

void take_loaded_table(StepEditor& editor, LoadedTable table) {
    // Read before the header is moved into the step below.
    editor.header_row = !table.header.empty();
    editor.table_text = std::move(table.text);
    editor.step_json["header"] = std::move(table.header);
    editor.step_json["rows"] = std::move(table.rows);
    editor.step_json["path"] = std::move(table.path);
    // With the flag down, Apply takes the rows from the step and does not parse the text box
    // again.
    editor.table_edited = false;
    editor.error_text.reset();
}

void apply_table_file(StepEditor& editor, const std::filesystem::path& path) {
    auto loaded = load_table(path);
    if (!loaded) {
        editor.error_text = loaded.error().message;
        return;
    }
    take_loaded_table(editor, std::move(*loaded));
}

void load_table_file(StepEditor& editor, MainApp& app, void* owner_window) {
    if (!app.platform) return;
    FileDialogRequest request;
    request.filter_name = "표 데이터";
    // The same endings read_table_file accepts; a new format has to be added in both places.
    request.extensions = {"csv", "xlsx", "xlsm"};
    request.owner = owner_window;
    const std::optional<std::filesystem::path> chosen = app.platform->run_file_dialog(request);
    if (!chosen || !app.has_engine()) return;
    // Reading needs nothing of the engine, and on a worker it leaves both windows
    // drawing while a large file loads.
    start_table_load(editor, *chosen);
}

std::optional<std::string> take_table_text(Json& step, std::string_view text, bool header_row,
                                           TableProgress* progress) {
    TableData table = parse_table_text(text, header_row);
    // A header alone is refused: at least one row must remain after it.
    if (table.rows.empty()) return std::string(kNoTableRows);
    std::uint64_t cells = table.header.size();
    for (const TableRow& row : table.rows) cells += row.size();
    if (cells > kMaxTableCells) return "표 데이터의 " + too_many_cells_text();
    report(progress, 1, 1, 0, 300);
    Json rows = rows_to_json(table.rows, progress, 300, 500);
    // Nothing is returned for a stop as for success, so a caller with a progress object has to ask
    // it which of the two happened. Up to here the step is untouched, which keeps a refused or
    // stopped edit from leaving half a table in it.
    if (stop_requested(progress)) return std::nullopt;
    step["header"] = cells_to_json(table.header);
    step["rows"] = std::move(rows);
    if (!step.contains("path")) step["path"] = "";
    return std::nullopt;
}

}  // namespace tav::ui
