// Loading a table file into a table-loop step, as "CSV 파일 열기" does: a CSV of
// 100,000 rows × 10 columns and a workbook of 100,000 rows × 10 columns, from the file
// on disk to the step's "header", "rows" and "path" and the regenerated text box. Time
// per load (the goal is at most 1 s each) and the peak of memory taken through
// operator new and the XML parser's allocator during it, against the file's size (the
// goal is under 5 times); beside it what the editor still holds after the load and,
// of that, the step's "rows" alone (one JSON text value per cell).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <pugixml.hpp>
#include <string>

#include "../tests/model/storage_support.h"
#include "core/text.h"
#include "heap_peak.h"
#include "ui/editors/step_editor_state.h"
#include "ui/editors/table_data.h"
#include "ui/editors/table_work.h"

namespace {

using tav::fmt;

constexpr int kRows = 100000;
constexpr int kColumns = 10;

const char* const kNames[] = {"홍길동", "김철수", "이영희", "박민준", "최서연", "정하준", "강지우", "윤도윤"};
const char* const kCities[] = {"서울특별시", "부산광역시", "대구광역시",
                               "인천광역시", "광주광역시", "대전광역시"};
const char* const kStates[] = {"완료", "대기", "취소", "배송 중"};

// One customer-order row: id, name, phone, e-mail, city, amount, date, state, a memo
// with a comma, a product code.
std::vector<std::string> row_cells(int i) {
    return {
        fmt("{}", 100000 + i),
        kNames[i % 8],
        fmt("010-{}-{}", 1000 + i % 9000, 1000 + (i * 7) % 9000),
        fmt("user{}@example.com", i),
        kCities[i % 6],
        fmt("{}", (i * 37) % 1000000),
        fmt("2026-{}-{}", 1 + i % 12, 10 + i % 18),
        kStates[i % 4],
        fmt("메모, {}번", i % 500),
        fmt("PRD-{}", 10000 + i % 90000),
    };
}

std::string csv_text() {
    std::string out = "번호,이름,전화,전자우편,도시,금액,날짜,상태,메모,상품\r\n";
    for (int i = 0; i < kRows; ++i) {
        const auto cells = row_cells(i);
        for (int c = 0; c < kColumns; ++c) {
            if (c != 0) out += ',';
            const std::string& v = cells[static_cast<std::size_t>(c)];
            if (v.find(',') != std::string::npos) {
                out += '"' + v + '"';
            } else {
                out += v;
            }
        }
        out += "\r\n";
    }
    return out;
}

std::string column_name(int c) {
    return std::string(1, static_cast<char>('A' + c));
}

// The same table as a workbook: texts as shared strings, numbers as numbers.
std::string workbook_bytes() {
    std::string shared;
    std::map<std::string, int> shared_index;
    const auto shared_id = [&](const std::string& s) {
        auto [it, added] = shared_index.emplace(s, static_cast<int>(shared_index.size()));
        if (added) shared += "<si><t>" + s + "</t></si>";
        return it->second;
    };
    std::string sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    const auto add_row = [&](int r, const std::vector<std::string>& cells) {
        sheet += fmt("<row r=\"{}\">", r);
        for (int c = 0; c < kColumns; ++c) {
            const std::string& v = cells[static_cast<std::size_t>(c)];
            const std::string ref = column_name(c) + std::to_string(r);
            const bool number = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
            if (number) {
                sheet += "<c r=\"" + ref + "\"><v>" + v + "</v></c>";
            } else {
                sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(shared_id(v)) + "</v></c>";
            }
        }
        sheet += "</row>";
    };
    add_row(1, {"번호", "이름", "전화", "전자우편", "도시", "금액", "날짜", "상태", "메모", "상품"});
    for (int i = 0; i < kRows; ++i) add_row(i + 2, row_cells(i));
    sheet += "</sheetData></worksheet>";

    const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    tav::test::ZipMaker zip;
    zip.add("xl/workbook.xml", "<workbook xmlns:r=\"" + rel_ns +
                                   "\"><sheets><sheet name=\"주문\" r:id=\"s\"/></sheets></workbook>")
        .add("xl/_rels/workbook.xml.rels",
             "<Relationships><Relationship Id=\"s\" Type=\"" + rel_ns +
                 "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"t\" Type=\"" + rel_ns +
                 "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>")
        .add("xl/sharedStrings.xml",
             "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + shared + "</sst>")
        .add("xl/worksheets/sheet1.xml", sheet);
    return zip.bytes();
}

void load(benchmark::State& state, const std::filesystem::path& file) {
    pugi::set_memory_management_functions(heap_peak::counted_malloc, heap_peak::counted_free);
    const auto file_bytes = static_cast<double>(std::filesystem::file_size(file));
    std::size_t worst = 0;
    std::size_t rows = 0;
    std::size_t held = 0;       // what the editor holds after the load
    std::size_t held_rows = 0;  // of it, the step's "rows" alone
    for (auto _ : state) {
        tav::ui::StepEditor editor =
            tav::ui::build_step_editor(0, std::nullopt, std::nullopt, "data_start", nullptr);
        const std::size_t before = heap_peak::start();
        tav::ui::apply_table_file(editor, file);
        worst = std::max(worst, heap_peak::peak.load() - before);
        held = heap_peak::current.load() - before;
        if (editor.error_text) state.SkipWithError(editor.error_text->c_str());
        rows = editor.step_json["rows"].size();
        const std::size_t with_rows = heap_peak::current.load();
        editor.step_json.erase("rows");
        held_rows = with_rows - heap_peak::current.load();
        benchmark::DoNotOptimize(editor);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["file_MB"] = file_bytes / 1e6;
    state.counters["peak_MB"] = static_cast<double>(worst) / 1e6;
    state.counters["peak_per_file"] = static_cast<double>(worst) / file_bytes;
    state.counters["held_MB"] = static_cast<double>(held) / 1e6;
    state.counters["rows_json_MB"] = static_cast<double>(held_rows) / 1e6;
}

struct Files {
    tav::test::TempFolder dir;
    std::filesystem::path csv = dir / "주문 목록.csv";
    std::filesystem::path xlsx = dir / "주문 목록.xlsx";
    Files() {
        tav::test::write_bytes(csv, csv_text());
        tav::test::write_bytes(xlsx, workbook_bytes());
    }
};

Files& files() {
    static Files f;
    return f;
}

void BM_LoadCsv100kRows(benchmark::State& state) {
    load(state, files().csv);
}
void BM_LoadWorkbook100kRows(benchmark::State& state) {
    load(state, files().xlsx);
}

// The largest tables the editor accepts, at the cell cap: one-letter cells (the
// worst case, about 33 bytes held per byte of file) and the order rows of the other
// benchmarks. The peak of the load on the worker and of Apply's preparation (the step
// normalised for the engine while the editor still holds its table and text box), and
// what the editor holds after the load. The goal: under 1 GB peak.
std::string one_letter_csv(std::uint64_t cells) {
    std::string out;
    out.reserve(2 * cells + cells / 10);
    for (std::uint64_t i = 0; i < cells; ++i) out += (i % 10 == 9) ? "a\n" : "a,";
    return out;
}

std::string order_rows_csv(std::uint64_t cells) {
    std::string out;
    for (std::uint64_t i = 0; i * kColumns < cells; ++i) {
        const auto row = row_cells(static_cast<int>(i));
        for (int c = 0; c < kColumns; ++c) {
            const std::string& v = row[static_cast<std::size_t>(c)];
            out += (c == 0 ? "" : ",") + (v.find(',') != std::string::npos ? '"' + v + '"' : v);
        }
        out += '\n';
    }
    return out;
}

void largest(benchmark::State& state, const std::string& csv) {
    tav::test::TempFolder dir;
    const auto file = dir / "가장 큰 표.csv";
    tav::test::write_bytes(file, csv);
    std::size_t load_peak = 0;
    std::size_t apply_peak = 0;
    std::size_t held = 0;
    std::size_t cells = 0;
    for (auto _ : state) {
        tav::ui::StepEditor editor =
            tav::ui::build_step_editor(0, std::nullopt, std::nullopt, "data_start", nullptr);
        std::size_t before = heap_peak::start();
        tav::ui::apply_table_file(editor, file);
        load_peak = std::max(load_peak, heap_peak::peak.load() - before);
        held = heap_peak::current.load() - before;
        if (editor.error_text) state.SkipWithError(editor.error_text->c_str());
        cells = 0;
        for (const auto& row : editor.step_json["rows"]) cells += row.size();

        before = heap_peak::start();
        tav::ui::PreparedEdit prepared =
            tav::ui::prepare_table_apply(editor.step_json, editor.table_text, editor.header_row, false);
        apply_peak = std::max(apply_peak, heap_peak::peak.load() - before + held);
        if (!prepared.normalized) state.SkipWithError("not normalised");
        benchmark::DoNotOptimize(prepared);
    }
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["file_MB"] = static_cast<double>(csv.size()) / 1e6;
    state.counters["load_peak_MB"] = static_cast<double>(load_peak) / 1e6;
    state.counters["held_MB"] = static_cast<double>(held) / 1e6;
    state.counters["apply_peak_MB"] = static_cast<double>(apply_peak) / 1e6;
}

void BM_LargestOneLetterTable(benchmark::State& state) {
    largest(state, one_letter_csv(tav::ui::kMaxTableCells));
}
void BM_LargestOrderTable(benchmark::State& state) {
    largest(state, order_rows_csv(tav::ui::kMaxTableCells));
}

// The 200,000-row CSV of the editor's test under Wine: ten number cells a row.
void BM_LoadCsv200kRows(benchmark::State& state) {
    std::string csv = "가,나,다,라,마,바,사,아,자,차\n";
    for (std::size_t r = 0; r < 200000; ++r) {
        for (int c = 0; c < 10; ++c) csv += (c == 0 ? "" : ",") + std::to_string(r * 10 + c);
        csv += '\n';
    }
    tav::test::TempFolder dir;
    const auto file = dir / "큰 표.csv";
    tav::test::write_bytes(file, csv);
    for (auto _ : state) {
        tav::ui::StepEditor editor =
            tav::ui::build_step_editor(0, std::nullopt, std::nullopt, "data_start", nullptr);
        tav::ui::apply_table_file(editor, file);
        benchmark::DoNotOptimize(editor);
    }
}

// The readers alone, without the step's JSON and the text box.
void BM_ReadCsvRowsOnly(benchmark::State& state) {
    (void)files();
    for (auto _ : state) benchmark::DoNotOptimize(tav::ui::read_csv_table(files().csv));
}
void BM_ReadWorkbookRowsOnly(benchmark::State& state) {
    (void)files();
    for (auto _ : state) benchmark::DoNotOptimize(tav::ui::read_excel_table(files().xlsx));
}

BENCHMARK(BM_ReadCsvRowsOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadWorkbookRowsOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadCsv100kRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadWorkbook100kRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadCsv200kRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LargestOneLetterTable)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LargestOrderTable)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
