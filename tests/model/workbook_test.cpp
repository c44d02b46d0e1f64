/*
 * Checks what the workbook reader makes of spreadsheet packages, both fixture files and ones built
 * in memory. Most tests take the same path: sheet markup is packed by book_maker, first_range
 * opens the bytes and reads sheet 0, and excel_rows_to_text turns the range into rows to compare.
 * Where text cannot show the difference, such as a date against a plain number, the typed cells
 * are compared instead. Tests of bad or oversized input look for a part of the error message, so
 * that a refusal for another reason does not pass. The XML pull parser beneath is also driven
 * alone, fed in pieces of several sizes.
 */
#include "table/workbook.h"
#include "table/xml_pull.h"

#include <gtest/gtest.h>

#include "core/path.h"
#include "core/printable.h"
#include "core/text.h"
#include "core/utf8.h"
#include "model/storage_support.h"
#include "table/worksheet_text.h"

namespace tav::table {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using test::ZipMaker;

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The joined text goes through path_from_utf8 because a path built straight from a narrow string
// is read in the local code page on Windows.
std::filesystem::path fixture(std::string_view name) {
    return path_from_utf8(std::string(TAV_TEST_FIXTURES) + "/workbooks/" + std::string(name));
}

// The rows go in as they are, without escaping. Tests can therefore pass any markup, but must
// escape special characters in cell values themselves.
std::string sheet_xml(std::string_view rows) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + kMain + "\"><sheetData>" +
           std::string(rows) + "</sheetData></worksheet>";
}

// Only the last segment of the type is passed, such as "worksheet"; the common start of the
// relationship type comes from kRel.
std::string rel(std::string_view id, std::string_view type, std::string_view target) {
    return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + kRel + "/" + std::string(type) +
           "\" Target=\"" + std::string(target) + "\"/>";
}

// The Relationships element lives in the package namespace, which differs from kRel, the one used
// for the types and for r:id.
std::string rels(std::initializer_list<std::string> items) {
    std::string out =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& item : items) out += item;
    return out + "</Relationships>";
}

// The r prefix is declared here, so the sheet elements passed in can use r:id to name their
// relationship.
std::string workbook_xml(std::string_view sheets) {
    return "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\"><sheets>" + std::string(sheets) +
           "</sheets></workbook>";
}

// A workbook with the given first sheet, optional shared strings and styles.
ZipMaker book_maker(std::string_view sheet, std::string_view shared = {}, std::string_view styles = {}) {
    // The relationships to the shared strings and the styles are listed even when those parts are
    // not added. A book made from rows alone thus points at two absent parts and must still load.
    ZipMaker zip;
    zip.add("[Content_Types].xml", "<Types/>")
        .add("_rels/.rels", rels({rel("rId1", "officeDocument", "xl/workbook.xml")}))
        .add("xl/workbook.xml", workbook_xml("<sheet name=\"시트\" sheetId=\"1\" r:id=\"rId1\"/>"))
        .add("xl/_rels/workbook.xml.rels",
             rels({rel("rId1", "worksheet", "worksheets/sheet1.xml"),
                   rel("rId2", "sharedStrings", "sharedStrings.xml"), rel("rId3", "styles", "styles.xml")}))
        .add("xl/worksheets/sheet1.xml", sheet_xml(sheet));
    if (!shared.empty())
        zip.add("xl/sharedStrings.xml", "<sst xmlns=\"" + kMain + "\">" + std::string(shared) + "</sst>");
    if (!styles.empty())
        zip.add("xl/styles.xml",
                "<styleSheet xmlns=\"" + kMain + "\">" + std::string(styles) + "</styleSheet>");
    return zip;
}

// Errors from opening and from reading the sheet come back the same way, so a caller need not know
// which step refused. The workbook is gone on return, so the range has to stand without it.
Result<WorksheetRange> first_range(std::string bytes) {
    auto book = Workbook::from_bytes(std::move(bytes));
    if (!book) return std::unexpected(book.error());
    return book->worksheet_range(0);
}

// The streamed text is evaluated only when the check fails, which matters because error() may not
// be called on a result that holds a value. On failure the empty rows let the caller's comparison
// fail too, instead of reading a missing range.
Rows first_rows(std::string bytes) {
    auto range = first_range(std::move(bytes));
    EXPECT_TRUE(range) << range.error().message << " / " << range.error().detail;
    return range ? excel_rows_to_text(*range) : Rows{};
}

// Rows and columns count from zero: in a range that starts at A1, row 199 and column 25 are cell
// Z200.
const Cell& cell_at(const WorksheetRange& r, std::size_t row, std::size_t col) {
    return range_cell(r, row, col);
}

TEST(Workbook, RealWorkbooksGiveTheirCellTexts) {
    // Dates appear as serial day numbers: 45292 is 2024-01-01, and the .5 in 45292.5 is noon. The
    // large number is written out in full, without an exponent.
    const Rows libreoffice = {
        {"이름", "수량", "단가", "날짜", "확인", "비고"},
        {"홍길동", "3", "0.1", "45292", "1", "첫 줄"},
        {"Kim, \"Jr\"", "-42", "1000000000000000000000", "45292.5", "0", ""},
        {"빈칸 다음", "", "#DIV/0!", "0.25", "#N/A", "2.5"},
    };
    const Rows openpyxl = {
        {"번호", "이름", "참", "날짜", "시각", "값"},
        {"1", "가나다", "True", "45292", "45292.5", "3"},
        {"2", "", "False", "36525", "0.25", "0.3"},
        {"3", "tab\there", "", "", "", ""},
    };
    const struct {
        const char* file;
        std::vector<std::string> sheets;
        // The rows are held by pointer so that the .xlsx and .xlsm files can share one table: both
        // must read the same.
        const Rows* rows;
    } cases[] = {
        {"libreoffice-orders.xlsx", {"주문", "Sheet2"}, &libreoffice},
        {"libreoffice-orders.xlsm", {"주문", "Sheet2"}, &libreoffice},
        {"openpyxl-data.xlsx", {"데이터", "Other"}, &openpyxl},
    };
    for (const auto& c : cases) {
        auto book = Workbook::open(fixture(c.file));
        // ASSERT ends the test here, because the lines below dereference the book.
        ASSERT_TRUE(book) << c.file << ": " << book.error().message;
        EXPECT_EQ(book->worksheet_names(), c.sheets) << c.file;
        auto range = book->worksheet_range(0);
        ASSERT_TRUE(range) << c.file << ": " << range.error().message;
        EXPECT_EQ(range->width, 6u);
        EXPECT_EQ(excel_rows_to_text(*range), *c.rows) << c.file;
    }
}

// Both a date and a plain number become digits in the row texts, so this test compares cells,
// where ExcelDateTime and double are different types. The file stores the same kind of number for
// both, and only the cell's number format tells them apart.
TEST(Workbook, DatesAreToldApartByNumberFormat) {
    auto book = Workbook::open(fixture("libreoffice-orders.xlsx"));
    ASSERT_TRUE(book);
    auto lo = book->worksheet_range(0);
    ASSERT_TRUE(lo);
    EXPECT_EQ(cell_at(*lo, 1, 3), Cell(ExcelDateTime{45292}));    // yyyy-mm-dd
    EXPECT_EQ(cell_at(*lo, 2, 3), Cell(ExcelDateTime{45292.5}));  // yyyy-mm-dd hh:mm
    EXPECT_EQ(cell_at(*lo, 3, 3), Cell(ExcelDateTime{0.25}));     // hh:mm
    EXPECT_EQ(cell_at(*lo, 1, 2), Cell(0.1));                     // General
    EXPECT_EQ(cell_at(*lo, 3, 2), Cell(CellError::div0));
    // A default-made Cell is the empty one, which is what a blank inside the range must give.
    EXPECT_EQ(cell_at(*lo, 3, 1), Cell());

    auto op = Workbook::open(fixture("openpyxl-data.xlsx"));
    ASSERT_TRUE(op);
    auto r = op->worksheet_range(0);
    ASSERT_TRUE(r);
    EXPECT_EQ(cell_at(*r, 1, 3), Cell(ExcelDateTime{45292}));  // yyyy"년" m"월" d"일"
    EXPECT_EQ(cell_at(*r, 2, 4), Cell(ExcelDateTime{0.25}));   // built-in 21, h:mm:ss
    EXPECT_EQ(cell_at(*r, 1, 5), Cell(3.0));
    EXPECT_EQ(cell_at(*r, 1, 2), Cell(true));
    EXPECT_EQ(cell_at(*r, 2, 1), Cell(std::string()));  // an empty text is a value, not an empty cell
}

// Date letters count only where they act as format codes. The d in [Red] or in a quoted "d" does
// not make a date, while the elapsed hours in [h] do. In "0;yyyy" the first section is a number,
// and the date letters in the second do not change the answer.
TEST(Workbook, NumberFormatCodes) {
    const struct {
        const char* code;
        bool date;
    } cases[] = {
        {"General", false},         {"0.00", false},
        {"#,##0 \"원\"", false},    {"0.00E+00", false},
        {"[Red]#,##0", false},      {"[$₩-412]#,##0", false},
        {"#,##0_);(#,##0)", false}, {"@", false},
        {"\"d\"0", false},          {"yyyy-mm-dd", true},
        {"yyyy\\-mm\\-dd", true},   {"h:mm AM/PM", true},
        {"[h]:mm:ss", true},        {"[$-412]yyyy\"년\"", true},
        {"mm:ss.0", true},          {"0;yyyy", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_date_format_code(c.code), c.date) << c.code;
    // Built-in formats are stored by id without a format code, so they have to be known by number.
    // Ids 14, 22 and 46 are dates or times; 0 is General, 4 a number with separators and 49 text.
    EXPECT_TRUE(is_builtin_date_format(14));
    EXPECT_TRUE(is_builtin_date_format(22));
    EXPECT_TRUE(is_builtin_date_format(46));
    EXPECT_FALSE(is_builtin_date_format(0));
    EXPECT_FALSE(is_builtin_date_format(4));
    EXPECT_FALSE(is_builtin_date_format(49));
}

TEST(Workbook, EveryCellKind) {
    // In the second entry the text runs are joined and the phonetic reading in rPh is dropped. In
    // the third, _x000D_ stands for a carriage return, while _x005F_ is an escaped underscore, so
    // _x005F_x000D_ must come out as the plain text _x000D_.
    const std::string shared =
        "<si><t>평문</t></si>"
        "<si><r><t>굵게</t></r><r><rPr/><t xml:space=\"preserve\"> "
        "보통</t></r><rPh><t>ふりがな</t></rPh></si>"
        "<si><t>줄_x000D_바꿈 _x005F_x000D_</t></si>"
        "<si><t xml:space=\"preserve\"> </t></si>";
    // A cell's s attribute is an index into cellXfs, not a format id. So s="1" leads to id 164,
    // the custom year format, and s="2" to the built-in date 14; s="9" has no entry.
    const std::string styles =
        "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy&quot;년&quot;\"/></numFmts>"
        "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/></cellXfs>";
    const std::string rows =
        "<row r=\"1\">"
        "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
        "<c r=\"D1\" t=\"s\"><v>3</v></c>"
        "<c r=\"E1\" t=\"inlineStr\"><is><r><t>인</t></r><r><t>라인</t></r></is></c>"
        "<c r=\"F1\" t=\"str\"><f>A1</f><v>수식 결과</v></c></row>"
        "<row r=\"2\">"
        "<c r=\"A2\" t=\"b\"><v>1</v></c><c r=\"B2\" t=\"b\"><v>0</v></c><c r=\"C2\"><v>1E+021</v></c>"
        "<c r=\"D2\" s=\"1\"><v>45292</v></c><c r=\"E2\" s=\"2\"><v>45292.5</v></c><c r=\"F2\" "
        "s=\"9\"><v>7</v></c></row>"
        "<row r=\"3\">"
        "<c r=\"A3\" t=\"e\"><v>#NAME?</v></c><c r=\"B3\" t=\"e\"><v>#NULL!</v></c><c r=\"C3\" "
        "t=\"e\"><v>#NUM!</v></c>"
        "<c r=\"D3\" t=\"e\"><v>#REF!</v></c><c r=\"E3\" t=\"e\"><v>#VALUE!</v></c>"
        "<c r=\"F3\" t=\"e\"><v>#GETTING_DATA</v></c></row>"
        "<row r=\"4\">"
        "<c r=\"A4\" t=\"d\"><v>2024-01-01T12:00:00</v></c><c r=\"B4\" t=\"d\"><v>PT1H30M</v></c>"
        "<c r=\"C4\" t=\"e\"><v>#SPILL!</v></c><c r=\"D4\"><v>-0</v></c><c r=\"E4\"><v>0.1</v></c>"
        "<c r=\"F4\"><v>1.5E-7</v></c></row>";
    auto range = first_range(book_maker(rows, shared, styles).bytes());
    ASSERT_TRUE(range) << range.error().message;
    // Texts are not copied blindly from the file: 1E+021 and 1.5E-7 lose their exponents and
    // #GETTING_DATA becomes #DATA!. The negative zero keeps its sign, and #SPILL! comes through
    // unchanged.
    const Rows expected = {
        {"평문", "굵게 보통", "줄\r바꿈 _x000D_", " ", "인라인", "수식 결과"},
        {"True", "False", "1000000000000000000000", "45292", "45292.5", "7"},
        {"#NAME?", "#NULL!", "#NUM!", "#REF!", "#VALUE!", "#DATA!"},
        {"2024-01-01T12:00:00", "PT1H30M", "#SPILL!", "-0", "0.1", "0.00000015"},
    };
    EXPECT_EQ(excel_rows_to_text(*range), expected);
    EXPECT_EQ(cell_at(*range, 1, 3), Cell(ExcelDateTime{45292}));
    EXPECT_EQ(cell_at(*range, 1, 4), Cell(ExcelDateTime{45292.5}));
    EXPECT_EQ(cell_at(*range, 1, 5), Cell(7.0));  // a style index past the list is no date
    // Cells of type d keep their ISO text in types of their own and are not turned into serial
    // numbers.
    EXPECT_EQ(cell_at(*range, 3, 0), Cell(DateTimeIso{"2024-01-01T12:00:00"}));
    EXPECT_EQ(cell_at(*range, 3, 1), Cell(DurationIso{"PT1H30M"}));
}

TEST(Workbook, UsedRangeSpansCellsWithValuesOnly) {
    // Values at B2 and D5; formatted blanks and formulas without a cached value
    // around them do not widen the range.
    const std::string rows =
        "<row r=\"1\"><c r=\"A1\" s=\"1\"/></row>"
        "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"Z2\" s=\"1\"/></row>"
        "<row r=\"3\"><c r=\"C3\"><f>1/0</f></c></row>"
        "<row r=\"5\"><c r=\"D5\" t=\"inlineStr\"><is><t>끝</t></is></c></row>"
        "<row r=\"900\"><c r=\"A900\" t=\"s\"/></row>";
    auto range = first_range(book_maker(rows).bytes());
    ASSERT_TRUE(range) << range.error().message;
    // Positions count from zero, so B2 gives row 1 and column 1. From there to D5 are columns B to
    // D, three wide, and rows 2 to 5, four high.
    EXPECT_EQ(range->first_row, 1u);
    EXPECT_EQ(range->first_column, 1u);
    EXPECT_EQ(range->width, 3u);
    EXPECT_EQ(range->height, 4u);
    // The range is four rows high but gives two rows of text: rows 3 and 4 hold no values and are
    // left out, while empty cells within a kept row stay as empty texts.
    EXPECT_EQ(excel_rows_to_text(*range), (Rows{{"1", "", ""}, {"", "", "끝"}}));
}

TEST(Workbook, PositionsWithoutReferencesAndPrefixedElements) {
    // Some writers leave out r= and use a namespace prefix on every element.
    std::string sheet = "<x:worksheet xmlns:x=\"" + kMain +
                        "\"><x:sheetData>"
                        "<x:row><x:c><x:v>1</x:v></x:c><x:c><x:v>2</x:v></x:c></x:row>"
                        "<x:row><x:c r=\"B2\"><x:v>3</x:v></x:c><x:c><x:v>4</x:v></x:c></x:row>"
                        "</x:sheetData></x:worksheet>";
    // The package root names the workbook with an absolute target.
    auto book_with = [&](const std::string& s) {
        // This package has no [Content_Types].xml and its sheet has no sheetId, yet it must open.
        // The sheet markup is passed whole because sheet_xml would write elements without the
        // prefix.
        ZipMaker z;
        z.add("_rels/.rels", rels({rel("a", "officeDocument", "/xl/workbook.xml")}))
            .add("xl/workbook.xml", workbook_xml("<sheet name=\"a\" r:id=\"s\"/>"))
            .add("xl/_rels/workbook.xml.rels", rels({rel("s", "worksheet", "/xl/worksheets/data.xml")}))
            .add("xl/worksheets/data.xml", s);
        return z.bytes();
    };
    // The first row has no references, so its cells fall in A1 and B1. In the second, B2 is given
    // and the next cell counts on from it to C2. The range is therefore A to C, with a blank at
    // the end of row 1 and at the start of row 2.
    EXPECT_EQ(first_rows(book_with(sheet)), (Rows{{"1", "2", ""}, {"", "3", "4"}}));
}

TEST(Workbook, FirstWorksheetInWorkbookOrder) {
    ZipMaker zip;
    // The sheet order, the relationship order and the file names all disagree here, so the test
    // shows that the order in the workbook part decides. There is no _rels/.rels either, so the
    // workbook has to be found at its usual place.
    zip.add("xl/workbook.xml", workbook_xml("<sheet name=\"차트\" r:id=\"c\"/><sheet name=\"둘\" r:id=\"b\"/>"
                                            "<sheet name=\"하나\" r:id=\"a\"/>"))
        .add("xl/_rels/workbook.xml.rels",
             rels({rel("a", "worksheet", "worksheets/sheet1.xml"),
                   rel("b", "worksheet", "./worksheets/../worksheets/sheet2.xml"),
                   rel("c", "chartsheet", "chartsheets/sheet1.xml")}))
        .add("xl/worksheets/sheet1.xml", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"))
        .add("XL/Worksheets/Sheet2.xml", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>"));
    auto book = Workbook::from_bytes(zip.bytes());
    ASSERT_TRUE(book) << book.error().message;
    // The chart sheet comes first in the workbook but is neither listed nor counted, so index 0 is
    // the second entry. Its target has to be reduced to xl/worksheets/sheet2.xml and then matched
    // to the entry without regard to case.
    EXPECT_EQ(book->worksheet_names(), (std::vector<std::string>{"둘", "하나"}));
    auto range = book->worksheet_range(0);
    ASSERT_TRUE(range) << range.error().message;
    EXPECT_EQ(excel_rows_to_text(*range), (Rows{{"2"}}));
}

TEST(Workbook, WorkbookWithoutSheetsOrValues) {
    ZipMaker zip;
    zip.add("xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\"><sheets/></workbook>");
    auto book = Workbook::from_bytes(zip.bytes());
    ASSERT_TRUE(book);
    EXPECT_TRUE(book->worksheet_names().empty());
    // With no sheets, index 0 is past the end, which is an error and not an empty range.
    EXPECT_FALSE(book->worksheet_range(0));

    // A sheet that exists but has no cells is a success with width 0 and no rows.
    auto empty = first_range(book_maker("").bytes());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->width, 0u);
    EXPECT_TRUE(excel_rows_to_text(*empty).empty());
}

TEST(Workbook, OpensKoreanPath) {
    test::TempFolder dir;
    const auto p = dir / "거래처 목록.xlsm";
    // A known good file is copied under a name with Korean letters and a space, so a failure to
    // open it points to the path handling.
    test::write_bytes(p, test::read_bytes(fixture("libreoffice-orders.xlsm")));
    auto book = Workbook::open(p);
    ASSERT_TRUE(book) << book.error().message;
    EXPECT_EQ(book->worksheet_names().front(), "주문");
    // A missing file is reported through the result, not by an exception.
    EXPECT_FALSE(Workbook::open(dir / "없는 파일.xlsx"));
}

// Raw deflate of `n` zero bytes, made in pieces so the test never holds them.
TEST(Workbook, HostileArchivesFailCleanly) {
    const std::string sheet = sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    // 300 shifted left by 20 is 314,572,800 bytes, which still fits the 32-bit size field of a zip
    // entry.
    const std::uint64_t bomb = 300ull << 20;
    // Window bits of -15 are zlib's way to ask for raw deflate without header or checksum, the
    // form in which zip entries are stored.
    const std::string bomb_data = test::deflate_repeated('\0', bomb, 9, -15);

    // Fills in the entry name, which is why the callers pass an empty one. The later fields
    // override the declared size, the CRC and the packed bytes; left empty, they give a working
    // entry, as the good archive shows.
    auto with_sheet_entry = [&](ZipMaker::Entry e) {
        ZipMaker zip;
        zip.add("xl/workbook.xml", workbook_xml("<sheet name=\"a\" r:id=\"s\"/>"))
            .add("xl/_rels/workbook.xml.rels", rels({rel("s", "worksheet", "worksheets/sheet1.xml")}));
        e.name = "xl/worksheets/sheet1.xml";
        zip.add(std::move(e));
        return zip.bytes();
    };
    const std::string good = with_sheet_entry({"", sheet, true, {}, {}, {}});
    // 8 << 20 is 8,388,608 elements of four bytes, about 32 MiB of markup without a single value.
    // Repeated text like this packs into a small archive.
    std::string many_tiny = "<worksheet><sheetData><row>";
    for (int i = 0; i < 8 << 20; ++i) many_tiny += "<c/>";
    many_tiny += "</row></sheetData></worksheet>";
    // The untouched archive must load first. Otherwise the cases below could fail because of the
    // way they are built and not because of the defect each one adds.
    ASSERT_TRUE(first_range(good));

    // Several cases sit just past a limit. XFD is column 16,384, the last one, so XFE is the first
    // outside. Rows start at 1, so A0 has no place. The sparse sheet uses the last valid cell, so
    // each position is legal, but its range would span more than 17 billion cells for two values.
    const struct {
        const char* what;
        std::string bytes;
        const char* message_part;
    } cases[] = {
        {"declares 300 MiB", with_sheet_entry({"", "", true, static_cast<std::uint32_t>(bomb), 0, bomb_data}),
         "너무 큽니다"},
        {"inflates far past its declared size",
         with_sheet_entry({"", std::string(100, 'x'), true, {}, {}, bomb_data}), "손상"},
        {"wrong CRC", with_sheet_entry({"", sheet, true, {}, 0x12345678u, {}}), "손상"},
        {"declares more than it holds", with_sheet_entry({"", sheet, false, 100000u, {}, {}}), "손상"},
        {"truncated archive", good.substr(0, good.size() / 2), "zip"},
        {"not an archive", "이건 엑셀 파일이 아닙니다", "zip"},
        {"old or protected format",
         std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'), "예전 엑셀 형식"},
        {"broken XML", with_sheet_entry({"", "<worksheet><sheetData><row>", true, {}, {}, {}}), "XML"},
        {"huge sparse range",
         with_sheet_entry({"",
                           sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                     "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>"),
                           true,
                           {},
                           {},
                           {}}),
         "너무 큽니다"},
        {"millions of tiny elements", with_sheet_entry({"", many_tiny, true, {}, {}, {}}), "너무 큽니다"},
        {"cell past the last column",
         with_sheet_entry({"", sheet_xml("<row><c r=\"XFE1\"><v>1</v></c></row>"), true, {}, {}, {}}),
         "셀 위치"},
        {"row zero",
         with_sheet_entry({"", sheet_xml("<row><c r=\"A0\"><v>1</v></c></row>"), true, {}, {}, {}}),
         "셀 위치"},
        {"shared string past the list",
         with_sheet_entry({"", sheet_xml("<row><c r=\"A1\" t=\"s\"><v>5</v></c></row>"), true, {}, {}, {}}),
         "공유 문자열"},
    };
    for (const auto& c : cases) {
        auto range = first_range(c.bytes);
        ASSERT_FALSE(range) << c.what;
        EXPECT_NE(range.error().message.find(c.message_part), std::string::npos)
            << c.what << ": " << range.error().message;
    }
}

TEST(Workbook, RangesFarLargerThanTheirValuesAreRefused) {
    // Each a few KB: refused before any grid or row texts are made.
    const struct {
        const char* what;
        std::string rows;
    } refused[] = {
        {"A1 and XFD1024", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                           "<row r=\"1024\"><c r=\"XFD1024\"><v>2</v></c></row>"},
        {"a column far right of a few values", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>1</v></c>"
                                               "<c r=\"ZZ1\"><v>1</v></c></row><row r=\"400\"><c r=\"A400\"><v>1</v></c></row>"},
    };
    for (const auto& c : refused) {
        auto range = first_range(book_maker(c.rows).bytes());
        ASSERT_FALSE(range) << c.what;
        EXPECT_NE(range.error().message.find("시트의 사용 범위가 값이 든 셀에 비해 너무 큽니다"), std::string::npos)
            << c.what << ": " << range.error().message;
    }

    // Sparse but real: a header row of ten columns over one long column, and
    // a small sheet with scattered values, still load with their empty cells.
    std::string tall = "<row r=\"1\">";
    for (char col = 'A'; col <= 'J'; ++col) tall += fmt("<c r=\"{}1\"><v>{}</v></c>", std::string(1, col), col - 'A');
    tall += "</row>";
    // Together with the header this makes 30,009 values in 300,000 cells. That is more cells than
    // in the second refused sheet, so the size of the range alone must not decide.
    for (int r = 2; r <= 30000; ++r) tall += fmt("<row r=\"{}\"><c r=\"A{}\"><v>{}</v></c></row>", r, r, r);
    auto range = first_range(book_maker(tall).bytes());
    ASSERT_TRUE(range) << range.error().message;
    EXPECT_EQ(range->width, 10U);
    EXPECT_EQ(range->height, 30000U);
    const auto rows = excel_rows_to_text(*range);
    ASSERT_EQ(rows.size(), 30000U);
    // Index 1 is sheet row 2, which holds one value; the other nine columns are filled with empty
    // texts up to the width of the range.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "", "", "", "", "", "", "", "", ""}));

    // Here 26 columns by 200 rows make 5,200 cells for two values. The share of values is very
    // low, but the range is small enough to load.
    auto scattered = first_range(
        book_maker("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"200\"><c r=\"Z200\"><v>2</v></c></row>")
            .bytes());
    ASSERT_TRUE(scattered) << scattered.error().message;
    // Of the 200 rows in the range, only the two with values become text rows. The gap is still
    // there in the range itself, as the empty cell below shows.
    EXPECT_EQ(excel_rows_to_text(*scattered).size(), 2U);
    EXPECT_EQ(cell_at(*scattered, 199, 25), Cell(2.0));
    EXPECT_EQ(cell_at(*scattered, 100, 3), Cell());
}

TEST(Workbook, AHundredThousandRowSheetLoads) {
    std::string rows;
    rows.reserve(100000 * 64);
    for (int r = 1; r <= 100000; ++r)
        rows += fmt("<row r=\"{}\"><c r=\"A{}\" t=\"s\"><v>{}</v></c><c r=\"B{}\"><v>{}</v></c></row>", r, r,
                    r % 3, r, r);
    auto range = first_range(book_maker(rows, "<si><t>가</t></si><si><t>나</t></si><si><t>다</t></si>").bytes());
    ASSERT_TRUE(range) << range.error().message;
    const auto texts = excel_rows_to_text(*range);
    ASSERT_EQ(texts.size(), 100000U);
    // Each row takes shared string r % 3. Both 1 and 100,000 leave 1, so the first and the last
    // row show the second string.
    EXPECT_EQ(texts.front(), (std::vector<std::string>{"나", "1"}));
    EXPECT_EQ(texts.back(), (std::vector<std::string>{"나", "100000"}));
}

TEST(Workbook, SharedStringsUsedOverAndOverAreCountedBeforeTheyAreCopied) {
    // One 32 KB shared string in 20,000 cells: a few KB on disk, 640 MB of
    // copies in the cells and as much again in the row texts.
    const std::string big(32 * 1024, 'x');
    std::string rows;
    for (int r = 1; r <= 20000; ++r) rows += "<row><c t=\"s\"><v>0</v></c></row>";
    const std::string bytes = book_maker(rows, "<si><t>" + big + "</t></si>").bytes();
    // Confirms that the archive really is tiny, so the refusal below can't come from the size of
    // the file and has to come from the text its cells would hold.
    EXPECT_LT(bytes.size(), 64U * 1024);
    auto range = first_range(bytes);
    ASSERT_FALSE(range);
    EXPECT_NE(range.error().message.find("시트의 글자가 너무 많습니다"), std::string::npos) << range.error().message;

    // The same string in a hundred cells is ordinary.
    std::string few;
    // A hundred copies are about 3.3 MB, so using a long string repeatedly is not refused in
    // itself.
    for (int r = 1; r <= 100; ++r) few += fmt("<row r=\"{}\"><c r=\"A{}\" t=\"s\"><v>0</v></c></row>", r, r);
    auto fine = first_range(book_maker(few, "<si><t>" + big + "</t></si>").bytes());
    ASSERT_TRUE(fine) << fine.error().message;
    EXPECT_EQ(excel_rows_to_text(*fine).size(), 100U);
}

TEST(Workbook, TextsFromTheFileAreMadePrintable) {
    // A row number holding an escape sequence and invalid UTF-8.
    auto range = first_range(book_maker("<row r=\"1&#27;[31m\xff\"><c><v>1</v></c></row>").bytes());
    ASSERT_FALSE(range);
    // If printable_text leaves the message unchanged, nothing unprintable from the file is left in
    // it.
    EXPECT_EQ(printable_text(range.error().message), range.error().message);
    EXPECT_TRUE(utf8_valid(range.error().message));
    EXPECT_NE(range.error().message.find("행 번호가 잘못되었습니다"), std::string::npos) << range.error().message;
}

TEST(Workbook, EncryptedEntryIsRefused) {
    // In a central directory header the flags start at offset 8, low byte first, and bit 0 marks
    // an encrypted entry. The local headers and the data stay as they were, so the reader has to
    // go by the directory to refuse the file.
    auto bytes = book_maker("<row><c r=\"A1\"><v>1</v></c></row>").bytes();
    // Set the "encrypted" flag bit of every entry in the central directory.
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (bytes.compare(i, 4, "PK\x01\x02") == 0) bytes[i + 8] = static_cast<char>(bytes[i + 8] | 1);
    auto range = first_range(bytes);
    ASSERT_FALSE(range);
    EXPECT_NE(range.error().message.find("암호"), std::string::npos) << range.error().message;
}

}  // namespace
}  // namespace tav::table

namespace tav::table {
namespace {

TEST(Workbook, SheetMarkupTheStreamingReaderMustRead) {
    // Both character references name the same syllable, since 44032 is 0xAC00, while the unknown
    // entity stays as written. Inside CDATA nothing is decoded. Raw CR LF and a lone CR both
    // become LF, unlike the _x000D_ escape in the test of cell kinds, which keeps its CR.
    const struct {
        const char* what;
        std::string rows;
        std::string shared;
        Rows expected;
    } cases[] = {
        {"entities and character references",
         "<row r=\"1\"><c r=\"A1\" "
         "t=\"str\"><v>a&lt;b&amp;c&gt;&quot;&apos;&#44032;&#xAC00;&bogus;</v></c></row>",
         "",
         {{"a<b&c>\"'가가&bogus;"}}},
        {"CDATA",
         "<row r=\"1\"><c r=\"A1\" t=\"str\"><v><![CDATA[<b>&amp;]]></v></c></row>",
         "",
         {{"<b>&amp;"}}},
        {"line ends become LF",
         "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>a\r\nb\rc</v></c></row>",
         "",
         {{"a\nb\nc"}}},
        {"inline rich string",
         "<row r=\"1\"><c t=\"inlineStr\" r=\"A1\"><is><r><t>굵</t></r><r><t>게</t></r></is></c></row>",
         "",
         {{"굵게"}}},
        {"rich shared string without phonetics",
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
         "<si><r><t>가</t></r><r><rPr/><t xml:space=\"preserve\"> 나</t></r><rPh><t>か</t></rPh></si>",
         {{"가 나"}}},
        {"self-closing cells and rows",
         "<row r=\"1\"/><row r=\"2\"><c r=\"A2\"/><c r=\"B2\" s=\"1\"/><c r=\"C2\"><v>3</v></c></row>",
         "",
         {{"3"}}},
        {"attributes in any order, single quotes, blanks around =",
         "<row r='1'><c s='0' t = 's' r='B1'><v>0</v></c></row>",
         "<si><t>값</t></si>",
         {{"값"}}},
        {"comments and processing instructions skipped",
         "<!-- a --><row r=\"1\"><?pi x?><c r=\"A1\"><!--c--><v>5</v></c></row>",
         "",
         {{"5"}}},
        {"blank-only value kept", "<row r=\"1\"><c r=\"A1\" t=\"str\"><v> </v></c></row>", "", {{" "}}},
        {"'>' inside an attribute value",
         "<row r=\"1\" x=\"a>b\"><c r=\"A1\"><v>1</v></c></row>",
         "",
         {{"1"}}},
    };
    for (const auto& c : cases) {
        // An empty shared text leaves the shared strings part out of the package, so most cases
        // run without one.
        auto range = first_range(book_maker(c.rows, c.shared).bytes());
        ASSERT_TRUE(range) << c.what << ": " << range.error().message;
        EXPECT_EQ(excel_rows_to_text(*range), c.expected) << c.what;
    }
}

TEST(XmlPullParser, ReadsTheSameWhateverThePieces) {
    // The text starts with a byte order mark, and its CDATA section holds a "]]" that does not end
    // it. Both can fall across two pieces, as can the entities and the tags.
    const std::string xml =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><a x='1&amp;2'><!-- c --><b>t&lt;u</b><![CDATA[x]]y]]><c/></a>";
    // Writes the whole event stream as one string, so runs with different piece sizes can be
    // compared at once.
    const auto events = [&](std::size_t piece) {
        XmlPullParser p;
        std::string out;
        std::size_t at = 0;
        for (;;) {
            const auto e = p.next();
            if (e == XmlPullParser::Event::need_more) {
                // finish() tells the parser that no more input will come, so it may be called only
                // after the last piece. Before that, running out of input just means that the next
                // piece is due.
                if (at >= xml.size()) {
                    p.finish();
                } else {
                    // substr shortens the last piece by itself. The position may then step past
                    // the end, which is why the check above uses >= and not ==.
                    p.feed(std::string_view(xml).substr(at, piece));
                    at += piece;
                }
                continue;
            }
            if (e == XmlPullParser::Event::done || e == XmlPullParser::Event::error) {
                out += e == XmlPullParser::Event::done ? "done" : "error";
                return out;
            }
            if (e == XmlPullParser::Event::start) {
                out += "<" + std::string(p.name());
                // Attributes arrive still escaped, so attribute_value has to decode 1&amp;2 into
                // 1&2.
                for (const auto& a : p.attributes())
                    out += " " + std::string(a.name) + "=" + XmlPullParser::attribute_value(a.raw);
                out += ">";
            } else if (e == XmlPullParser::Event::end) {
                out += "</" + std::string(p.name()) + ">";
            } else {
                out += "[" + p.text() + "]";
            }
        }
    };
    const std::string whole = events(xml.size());
    // The byte order mark, the declaration and the comment give no events. The text around the
    // entity arrives as one event, and the self-closing element gives both a start and an end.
    EXPECT_EQ(whole, "<a x=1&2><b>[t<u]</b>[x]]y]<c></c></a>done");
    // A piece size of 1 puts a break between any two bytes, and the others move the breaks to
    // different places.
    for (const std::size_t piece : {1, 2, 3, 7}) EXPECT_EQ(events(piece), whole) << piece;

    const struct {
        const char* what;
        const char* xml;
    } broken[] = {{"mismatched end", "<a><b></a>"},   {"unclosed", "<a><b>"}, {"no element", "  "},
                  {"unquoted attribute", "<a x=1/>"}, {"stray end", "</a>"},  {"unfinished tag", "<a"}};
    for (const auto& b : broken) {
        XmlPullParser p;
        p.feed(b.xml);
        // Some of these, such as the unclosed element and the unfinished tag, could still be the
        // start of a good document. They become errors only once the end is declared.
        p.finish();
        // The first value only lets the loop begin. All input has been given by now, so the parser
        // has to reach done or error by itself.
        auto e = XmlPullParser::Event::start;
        while (e != XmlPullParser::Event::done && e != XmlPullParser::Event::error) e = p.next();
        EXPECT_EQ(e, XmlPullParser::Event::error) << b.what;
    }
}

}  // namespace
}  // namespace tav::table
