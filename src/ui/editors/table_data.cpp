// Table data of table-loop steps: the text box, CSV files and Excel workbooks.
#include "ui/editors/table_data.h"

#include <algorithm>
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
#include "ui/main_app/main_app.h"

namespace tav::ui {

namespace {

constexpr std::string_view kUnsupportedFile = "CSV 또는 엑셀 통합 문서(.xlsx, .xlsm)를 선택하세요.";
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
    TableRow().swap(cells);
    return out;
}

}  // namespace

std::string format_csv_error(const table::CsvError& error) {
    return "CSV 파일을 읽지 못했습니다. " + error.text;
}

TableData parse_table_text(std::string_view text, bool header_row) {
    TableData table;
    bool header_taken = !header_row;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (blank(line)) continue;
        TableRow cells;
        std::size_t start = 0;
        while (true) {
            const std::size_t tab = line.find('\t', start);
            if (tab == std::string_view::npos) {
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

Result<std::vector<TableRow>> read_csv_table(const std::filesystem::path& path) {
    constexpr std::string_view unreadable = "표 파일을 읽지 못했습니다. ";
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    const auto too_large = [&](std::uintmax_t bytes) {
        return fail(
            fmt("{}파일이 너무 큽니다 ({}바이트, 한도 {}바이트)", unreadable, bytes, kMaxTableFileBytes),
            path_to_utf8(path));
    };
    if (!ec && size > kMaxTableFileBytes) return too_large(size);
    auto bytes = tvr::read_whole_file(path);
    if (!bytes) return fail(std::string(unreadable) + bytes.error().text, path_to_utf8(path));
    if (bytes->size() > kMaxTableFileBytes) return too_large(bytes->size());

    std::string_view text = *bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (!utf8_valid(text)) return fail("CSV 파일을 UTF-8로 저장한 뒤 다시 선택하세요.", path_to_utf8(path));

    std::vector<TableRow> rows;
    auto read = table::read_csv_records(text, [&](table::CsvRecord& record) {
        if (std::ranges::all_of(record, [](const std::string& f) { return blank(f); })) return;
        record.shrink_to_fit();
        rows.push_back(std::move(record));
    });
    if (!read) return fail(format_csv_error(read.error()), path_to_utf8(path));
    return rows;
}

Result<std::vector<TableRow>> read_excel_table(const std::filesystem::path& path) {
    auto book = table::Workbook::open(path);
    if (!book) return fail("엑셀 파일을 읽지 못했습니다. " + reader_text(book.error()), path_to_utf8(path));
    if (book->worksheet_names().empty()) return std::vector<TableRow>{};
    auto range = book->worksheet_range(0);
    if (!range) return fail("엑셀 시트를 읽지 못했습니다. " + reader_text(range.error()), path_to_utf8(path));
    return table::excel_rows_to_text(*range);
}

Result<std::vector<TableRow>> read_table_file(const std::filesystem::path& path) {
    const std::string ext = lower_extension(path);
    if (ext == "csv") {
        auto rows = read_csv_table(path);
        if (!rows) return fail(std::string(kCsvWrapper) + rows.error().message, rows.error().detail);
        return rows;
    }
    if (ext == "xlsx" || ext == "xlsm") {
        auto rows = read_excel_table(path);
        if (!rows) return fail(std::string(kExcelWrapper) + rows.error().message, rows.error().detail);
        return rows;
    }
    return fail(std::string(kUnsupportedFile), path_to_utf8(path));
}

void apply_table_file(StepEditor& editor, const std::filesystem::path& path) {
    auto read = read_table_file(path);
    if (!read) {
        editor.error_text = read.error().message;
        return;
    }
    std::vector<TableRow>& all = *read;
    TableRow header;
    std::vector<TableRow> rows;
    if (!all.empty()) {
        header = std::move(all.front());
        rows.assign(std::make_move_iterator(all.begin() + 1), std::make_move_iterator(all.end()));
        std::vector<TableRow>().swap(all);
    }
    editor.header_row = !header.empty();
    editor.table_text = table_rows_to_text(header, rows);

    Json json_rows = Json::array();
    json_rows.get_ref<Json::array_t&>().reserve(rows.size());
    for (TableRow& row : rows) json_rows.push_back(cells_to_json(row));
    std::vector<TableRow>().swap(rows);
    editor.step_json["header"] = cells_to_json(header);
    editor.step_json["rows"] = std::move(json_rows);
    editor.step_json["path"] = path_to_utf8(path);
    editor.table_edited = false;
    editor.error_text.reset();
}

void load_table_file(StepEditor& editor, MainApp& app, void* owner_window) {
    if (!app.platform) return;
    FileDialogRequest request;
    request.filter_name = "표 데이터";
    request.extensions = {"csv", "xlsx", "xlsm"};
    request.owner = owner_window;
    const std::optional<std::filesystem::path> chosen = app.platform->run_file_dialog(request);
    if (!chosen || !app.has_engine()) return;
    // Reading needs nothing of the engine: the engine keeps answering hotkeys while a
    // large file loads.
    apply_table_file(editor, *chosen);
}

}  // namespace tav::ui
