// Table data of table-loop steps: the text box's rules, CSV files (byte-order mark,
// UTF-8 only, skipped blank records, the size cap), workbooks from real spreadsheet
// programs and hostile archives, the messages and their wrappers, and what a load or a
// failed load leaves in the editor.
#include "ui/editors/table_data.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "core/path.h"
#include "engine/editing_support.h"
#include "engine/engine_harness.h"
#include "fake_app_platform.h"
#include "model/storage_support.h"
#include "ui/editors/step_editor.h"
#include "ui/editors/step_editor_state.h"
#include "ui/editors/table_work.h"
#include "ui/main_app/main_app.h"

namespace tav::ui {
namespace {

using TableRows = std::vector<TableRow>;
using tav::test::TempFolder;

constexpr std::string_view kCsvWrapper =
    "표 파일을 읽지 못했습니다. 원본 표를 열어서 CSV UTF-8로 다시 저장한 뒤 선택하세요.\n\n";
constexpr std::string_view kExcelWrapper =
    "엑셀 통합 문서를 읽지 못했습니다. 엑셀에서 문서를 연 뒤 새 .xlsx 파일로 저장하거나, 첫 시트를 CSV "
    "UTF-8로 "
    "저장해 선택하세요.\n\n";

std::filesystem::path workbook_fixture(std::string_view name) {
    return path_from_utf8(std::string(TAV_TEST_FIXTURES) + "/workbooks/" + std::string(name));
}

std::filesystem::path write(const TempFolder& dir, std::string_view name, std::string_view bytes) {
    const auto p = dir / name;
    tav::test::write_bytes(p, bytes);
    return p;
}

TEST(TableText, LinesTabsBlankLinesAndTheHeader) {
    const std::string text = "이름\t값\r\n\r\n홍길동\t10\r\n  \r\n김\t\r\n";
    const TableData with_header = parse_table_text(text, true);
    EXPECT_EQ(with_header.header, (TableRow{"이름", "값"}));
    EXPECT_EQ(with_header.rows, (TableRows{{"홍길동", "10"}, {"김", ""}}));
    const TableData without = parse_table_text(text, false);
    EXPECT_TRUE(without.header.empty());
    EXPECT_EQ(without.rows, (TableRows{{"이름", "값"}, {"홍길동", "10"}, {"김", ""}}));

    const struct {
        const char* what;
        std::string text;
        bool header_row;
        TableData want;
    } cases[] = {
        {"tabs give empty cells, a final tab a final empty cell",
         "a\t\tb\t",
         false,
         {{}, {{"a", "", "b", ""}}}},
        {"cells are not trimmed", " a \t b", false, {{}, {{" a ", " b"}}}},
        {"a single line with the header flag gives no row", "머리\t글\n", true, {{"머리", "글"}, {}}},
        {"nothing", "", true, {}},
        {"a line of tabs is white space only", "\t\t\nx", false, {{}, {{"x"}}}},
        {"a CR inside a line stays", "a\rb\n", false, {{}, {{"a\rb"}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_table_text(c.text, c.header_row), c.want) << c.what;
}

TEST(TableText, RowsBackToText) {
    EXPECT_EQ(table_rows_to_text({"h1", "h2"}, {{"a", "b"}, {"c"}}), "h1\th2\na\tb\nc");
    EXPECT_EQ(table_rows_to_text({}, {{"a"}, {}}), "a\n");
    EXPECT_EQ(table_rows_to_text({}, {}), "");
    // A cell's own line break splits the line in the text box.
    EXPECT_EQ(table_rows_to_text({}, {{"one\ntwo", "x"}}), "one\ntwo\tx");
}

TEST(CsvTable, FilesAreReadByTheRules) {
    TempFolder dir;
    const struct {
        const char* what;
        std::string bytes;
        TableRows want;
    } cases[] = {
        {"byte-order mark dropped", "\xEF\xBB\xBF이름,값\n홍길동,10\n", {{"이름", "값"}, {"홍길동", "10"}}},
        {"quoted comma and quote", "a,\"b,c\",\"d\"\"e\"\r\n", {{"a", "b,c", "d\"e"}}},
        {"blank records skipped, commas and blanks only count as blank",
         "a,b\n\n,,\n , \t\n\"\",\"\"\nc\n",
         {{"a", "b"}, {"c"}}},
        {"records of 3, 1 and 5 fields",
         "1,2,3\r4\r\n5,6,7,8,9",
         {{"1", "2", "3"}, {"4"}, {"5", "6", "7", "8", "9"}}},
        {"a line break inside quotes stays in the cell", "\"줄\n바꿈\",x\n", {{"줄\n바꿈", "x"}}},
        {"a mark alone", "\xEF\xBB\xBF", {}},
        {"an empty file", "", {}},
    };
    for (const auto& c : cases) {
        const auto p = write(dir, "표.csv", c.bytes);
        auto rows = read_csv_table(p);
        ASSERT_TRUE(rows) << c.what << ": " << rows.error().message;
        EXPECT_EQ(*rows, c.want) << c.what;
    }
}

TEST(CsvTable, RefusalsAndTheirMessages) {
    TempFolder dir;
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"Latin-1", "caf\xE9\n", "CSV 파일을 UTF-8로 저장한 뒤 다시 선택하세요."},
        {"UTF-16 with its mark",
         std::string("\xFF\xFE"
                     "a\0,\0b\0",
                     8),
         "CSV 파일을 UTF-8로 저장한 뒤 다시 선택하세요."},
        {"a cut sequence after the mark", "\xEF\xBB\xBF\xEA\xB0",
         "CSV 파일을 UTF-8로 저장한 뒤 다시 선택하세요."},
        {"an open quote", "a,\"b\nc",
         "CSV 파일을 읽지 못했습니다. 1번째 줄에서 시작한 따옴표가 닫히지 않았습니다"},
    };
    for (const auto& c : cases) {
        const auto p = write(dir, "표.csv", c.bytes);
        auto rows = read_csv_table(p);
        ASSERT_FALSE(rows) << c.what;
        EXPECT_EQ(rows.error().message, c.message) << c.what;
        auto wrapped = read_table_file(p);
        ASSERT_FALSE(wrapped);
        EXPECT_EQ(wrapped.error().message, std::string(kCsvWrapper) + c.message) << c.what;
    }
    auto missing = read_table_file(dir / "없는 표.csv");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with(std::string(kCsvWrapper) + "표 파일을 읽지 못했습니다. "))
        << missing.error().message;
}

TEST(CsvTable, FilesOverTheCapAreRefusedBeforeReading) {
    TempFolder dir;
    const auto p = dir / "큰 표.csv";
    {
        std::ofstream out(p, std::ios::binary);
        out.write("a,b\n", 4);
    }
    // A sparse file: its size says 64 MiB + 1 without the bytes being written.
    std::filesystem::resize_file(p, kMaxTableFileBytes + 1);
    auto rows = read_table_file(p);
    ASSERT_FALSE(rows);
    EXPECT_TRUE(rows.error().message.starts_with(std::string(kCsvWrapper) +
                                                 "표 파일을 읽지 못했습니다. 파일이 너무 큽니다"))
        << rows.error().message;
}

TEST(ExcelTable, WorkbooksFromSpreadsheetPrograms) {
    for (const char* name : {"libreoffice-orders.xlsx", "libreoffice-orders.xlsm", "openpyxl-data.xlsx"}) {
        auto rows = read_table_file(workbook_fixture(name));
        ASSERT_TRUE(rows) << name << ": " << rows.error().message;
        EXPECT_EQ(rows->size(), 4u) << name;
        for (const TableRow& r : *rows) EXPECT_EQ(r.size(), 6u) << name;
    }
    auto op = read_table_file(workbook_fixture("openpyxl-data.xlsx"));
    ASSERT_TRUE(op);
    EXPECT_EQ((*op)[0], (TableRow{"번호", "이름", "참", "날짜", "시각", "값"}));
    EXPECT_EQ((*op)[3], (TableRow{"3", "tab\there", "", "", "", ""}));
}

TEST(ExcelTable, DamagedAndHostileWorkbooksAreRefusedWithTheirWrapper) {
    TempFolder dir;
    const std::string good = tav::test::read_bytes(workbook_fixture("libreoffice-orders.xlsx"));
    const std::string bomb = tav::test::deflate_repeated('\0', 300ull << 20, 9, -15);
    tav::test::ZipMaker bomb_zip;
    bomb_zip.add({"xl/workbook.xml", "", true, static_cast<std::uint32_t>(300ull << 20), 0, bomb});
    tav::test::ZipMaker broken_sheet;
    const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    broken_sheet
        .add("xl/workbook.xml", "<workbook xmlns:r=\"" + rel_ns +
                                    "\"><sheets><sheet name=\"a\" r:id=\"s\"/></sheets></workbook>")
        .add("xl/_rels/workbook.xml.rels",
             "<Relationships><Relationship Id=\"s\" Type=\"" + rel_ns +
                 "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>")
        .add("xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>");
    const struct {
        const char* what;
        const char* name;
        std::string bytes;
        std::string starts;
    } cases[] = {
        {"not an archive", "가짜.xlsx", "이건 엑셀 파일이 아닙니다", "엑셀 파일을 읽지 못했습니다. "},
        {"cut in half", "반쪽.xlsm", good.substr(0, good.size() / 2), "엑셀 파일을 읽지 못했습니다. "},
        {"an entry that inflates to 300 MiB", "폭탄.xlsx", bomb_zip.bytes(), "엑셀 파일을 읽지 못했습니다. "},
        {"a sheet of broken XML", "시트.xlsx", broken_sheet.bytes(), "엑셀 시트를 읽지 못했습니다. "},
    };
    for (const auto& c : cases) {
        auto rows = read_table_file(write(dir, c.name, c.bytes));
        ASSERT_FALSE(rows) << c.what;
        EXPECT_TRUE(rows.error().message.starts_with(std::string(kExcelWrapper) + c.starts))
            << c.what << ": " << rows.error().message;
    }
}

TEST(ExcelTable, AnEmptyFirstSheetOrNoSheetGivesNoRows) {
    TempFolder dir;
    const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    tav::test::ZipMaker no_sheets;
    no_sheets.add("xl/workbook.xml", "<workbook><sheets/></workbook>");
    tav::test::ZipMaker empty_sheet;
    empty_sheet
        .add("xl/workbook.xml", "<workbook xmlns:r=\"" + rel_ns +
                                    "\"><sheets><sheet name=\"a\" r:id=\"s\"/></sheets></workbook>")
        .add("xl/_rels/workbook.xml.rels",
             "<Relationships><Relationship Id=\"s\" Type=\"" + rel_ns +
                 "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>")
        .add("xl/worksheets/sheet1.xml", "<worksheet><sheetData/></worksheet>");
    for (const auto& [name, bytes] :
         {std::pair{"시트 없음.xlsx", no_sheets.bytes()}, std::pair{"빈 시트.xlsx", empty_sheet.bytes()}}) {
        const auto p = write(dir, name, bytes);
        auto rows = read_table_file(p);
        ASSERT_TRUE(rows) << name << ": " << rows.error().message;
        EXPECT_TRUE(rows->empty()) << name;
        StepEditor e = build_step_editor(0, std::nullopt, std::nullopt, "data_start", nullptr);
        apply_table_file(e, p);
        EXPECT_FALSE(e.header_row);
        EXPECT_EQ(e.table_text, "");
        EXPECT_FALSE(e.error_text);
    }
}

TEST(TableFile, ExtensionsChooseTheReader) {
    TempFolder dir;
    const auto upper = write(dir, "TABLE.CSV", "a,b\n");
    auto rows = read_table_file(upper);
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(*rows, (TableRows{{"a", "b"}}));
    for (const char* name : {"표.tsv", "표", "표.csv.txt", "표.xls"}) {
        auto refused = read_table_file(write(dir, name, "a,b\n"));
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().message, "CSV 또는 엑셀 통합 문서(.xlsx, .xlsm)를 선택하세요.") << name;
    }
    const auto book = dir / "주문.XLSM";
    std::filesystem::copy_file(workbook_fixture("libreoffice-orders.xlsm"), book);
    EXPECT_TRUE(read_table_file(book));
}

TEST(TableFile, ALoadFillsTheStepAndTheTextBox) {
    TempFolder dir;
    StepEditor e = build_step_editor(0, std::nullopt, std::nullopt, "data_start", nullptr);
    e.table_edited = true;
    e.error_text = "이전 오류";
    const auto p = write(dir, "주소록.csv", "이름,메모\n홍길동,\"두\n줄\"\n김,\n");
    apply_table_file(e, p);
    EXPECT_FALSE(e.error_text);
    EXPECT_FALSE(e.table_edited);
    EXPECT_TRUE(e.header_row);
    EXPECT_EQ(e.table_text, "이름\t메모\n홍길동\t두\n줄\n김\t");
    EXPECT_EQ(json_write(e.step_json["header"]), R"(["이름","메모"])");
    EXPECT_EQ(json_write(e.step_json["rows"]), R"([["홍길동","두\n줄"],["김",""]])");
    EXPECT_EQ(json_get_str(e.step_json, "path"), path_to_utf8(p));

    // One row: the header alone, no rows; nothing at all: no header either.
    apply_table_file(e, write(dir, "한 줄.csv", "a,b"));
    EXPECT_EQ(json_write(e.step_json["rows"]), "[]");
    EXPECT_TRUE(e.header_row);
    EXPECT_EQ(e.table_text, "a\tb");
    apply_table_file(e, write(dir, "빈.csv", "\n\n"));
    EXPECT_FALSE(e.header_row);
    EXPECT_EQ(e.table_text, "");
    EXPECT_EQ(json_write(e.step_json["header"]), "[]");
}

TEST(TableFile, AFailedLoadChangesNothingButTheErrorLine) {
    TempFolder dir;
    const Json stored = tav::test::json_of(R"({"header":["h"],"rows":[["r"]],"path":"old.csv"})");
    StepEditor e = build_step_editor(0, 1, std::nullopt, "data_start", &stored);
    e.table_edited = true;
    const Json before = e.step_json;
    const std::string text_before = e.table_text;
    apply_table_file(e, write(dir, "깨진.csv", "\xFF\xFE\n"));
    ASSERT_TRUE(e.error_text);
    EXPECT_EQ(*e.error_text, std::string(kCsvWrapper) + "CSV 파일을 UTF-8로 저장한 뒤 다시 선택하세요.");
    EXPECT_TRUE(json_equal(e.step_json, before));
    EXPECT_EQ(e.table_text, text_before);
    EXPECT_TRUE(e.table_edited);
    EXPECT_TRUE(e.header_row);
}

TEST(TableFile, TheFileDialogAsksForTablesAndAPreviewIgnoresTheChoice) {
    TempFolder dir;
    const auto p = write(dir, "표.csv", "a\nb\n");
    auto platform = std::make_shared<test::ScriptedAppPlatform>();
    MainApp app;
    app.platform = platform;
    StepEditor e = build_step_editor(0, std::nullopt, std::nullopt, "data_start", nullptr);

    platform->dialog_answer = p;
    load_table_file(e, app, nullptr);  // no engine: the preview
    ASSERT_EQ(platform->dialogs.size(), 1u);
    EXPECT_EQ(platform->dialogs[0].filter_name, "표 데이터");
    EXPECT_EQ(platform->dialogs[0].extensions, (std::vector<std::string>{"csv", "xlsx", "xlsm"}));
    EXPECT_FALSE(platform->dialogs[0].save);
    EXPECT_EQ(e.table_text, "");

    tav::test::EngineHarness harness;
    app.engine = std::make_shared<Locked<Engine>>(std::move(harness.engine));
    platform->dialog_answer.reset();
    load_table_file(e, app, nullptr);  // cancelled
    EXPECT_EQ(e.table_text, "");
    platform->dialog_answer = p;
    load_table_file(e, app, nullptr);
    // The file is read on a worker; the frame after it ends takes the table.
    ASSERT_TRUE(e.table_work);
    EXPECT_EQ(e.table_work->kind(), TableWorkKind::Load);
    while (!e.table_work->finished()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(poll_table_work(e, app));
    EXPECT_FALSE(e.table_work);
    EXPECT_EQ(e.table_text, "a\nb");
}

// A table is bounded by its cells as well as its bytes: one-letter cells within the
// byte cap would take gigabytes. The file's cells are counted as they are read, the
// text box's before its rows are made.
TEST(TableFile, MoreCellsThanTheCapAreRefusedWithTheReadMessage) {
    TempFolder dir;
    std::string row;
    row.reserve(2 * kMaxTableCells + 4);
    for (std::uint64_t i = 0; i < kMaxTableCells; ++i) row += i == 0 ? "a" : ",a";
    const auto at_cap = write(dir, "가득 찬 표.csv", row + "\n");
    const auto over_cap = write(dir, "넘친 표.csv", row + "\nb\n");
    const std::string too_many = "칸이 너무 많습니다 (한도 4000000칸)";

    auto fits = read_table_file(at_cap);
    ASSERT_TRUE(fits) << fits.error().message;
    EXPECT_EQ(fits->front().size(), kMaxTableCells);
    auto refused = read_table_file(over_cap);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, std::string(kCsvWrapper) + "표 파일을 읽지 못했습니다. " + too_many);

    StepEditor e = build_step_editor(0, std::nullopt, std::nullopt, "data_start", nullptr);
    apply_table_file(e, over_cap);
    EXPECT_EQ(e.error_text, refused.error().message);
    EXPECT_EQ(json_write(e.step_json["rows"]), "[]");

    std::string text(2 * kMaxTableCells + 1, '\t');
    for (std::size_t i = 0; i < text.size(); i += 2) text[i] = 'a';
    Json step = Json::object();
    EXPECT_EQ(take_table_text(step, text, false), "표 데이터의 " + too_many);
    EXPECT_FALSE(step.contains("rows"));
    text.resize(text.size() - 2);
    EXPECT_EQ(take_table_text(step, text, false), std::nullopt);
    EXPECT_EQ(step["rows"][0].size(), kMaxTableCells);
}

// A read on a worker that is asked to stop ends soon with the stop, which the editor
// shows nothing for; a whole read ends with its progress full.
TEST(TableFile, AReadAskedToStopEndsWithTheStop) {
    TempFolder dir;
    std::string csv;
    for (int r = 0; r < 20000; ++r) csv += "가,나,다\n";
    const auto p = write(dir, "표.csv", csv);
    for (const auto& file : {p, workbook_fixture("libreoffice-orders.xlsx")}) {
        std::stop_source stop;
        TableProgress progress(stop.get_token());
        stop.request_stop();
        auto loaded = load_table(file, &progress);
        ASSERT_FALSE(loaded) << path_to_utf8(file);
        EXPECT_EQ(loaded.error().message, "") << path_to_utf8(file);
        EXPECT_EQ(loaded.error().detail, kTableStoppedDetail);
    }
    TableProgress progress;
    auto loaded = load_table(p, &progress);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->rows.size(), 19999U);
    EXPECT_EQ(progress.permille(), 1000U);
}

}  // namespace
}  // namespace tav::ui
