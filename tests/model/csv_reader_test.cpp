// The CSV reader: fields, quotes, line breaks of every kind, ragged records, and the
// one error (a quote left open).
#include "table/csv_reader.h"

#include <gtest/gtest.h>

namespace tav::table {
namespace {

using Records = std::vector<CsvRecord>;

// A quote is special only at the start of a field: ab"c keeps it, while "ab"cd loses its quotes
// and joins up as abcd. A break at the very end starts no further record, so "a,b\rc,d\r" gives
// two, but a lone "\n" still gives one record with one empty field.
TEST(CsvReader, FieldsQuotesAndLineBreaks) {
    const struct {
        const char* what;
        std::string text;
        Records want;
    } cases[] = {
        {"plain, quoted comma, doubled quote",
         "a,\"b,c\",\"say \"\"hi\"\"\"\n",
         {{"a", "b,c", "say \"hi\""}}},
        {"LF", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"CR", "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}},
        {"CR LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"mixed breaks", "a\r\nb\rc\nd", {{"a"}, {"b"}, {"c"}, {"d"}}},
        {"line breaks inside quotes stay in the field",
         "\"one\ntwo\",\"x\r\ny\",\"p\rq\"\nnext",
         {{"one\ntwo", "x\r\ny", "p\rq"}, {"next"}}},
        {"ragged records", "a,b,c\nd\ne,f,g,h,i", {{"a", "b", "c"}, {"d"}, {"e", "f", "g", "h", "i"}}},
        {"no trimming", " a , b ", {{" a ", " b "}}},
        {"empty fields", ",,\n,", {{"", "", ""}, {"", ""}}},
        {"trailing comma gives an empty last field", "a,", {{"a", ""}}},
        {"blank lines are records of one empty field", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
        {"empty quoted field", "\"\",x", {{"", "x"}}},
        {"a quote inside an unquoted field is kept", "ab\"c,d", {{"ab\"c", "d"}}},
        {"text after a closing quote is kept", "\"ab\"cd,e", {{"abcd", "e"}}},
        {"Korean text", "이름,값\n홍길동,10", {{"이름", "값"}, {"홍길동", "10"}}},
        {"nothing", "", {}},
        {"only a line break", "\n", {{""}}},
    };
    for (const auto& c : cases) {
        auto records = read_csv(c.text);
        // Stops here on an error, since the next line reads the records through the result.
        ASSERT_TRUE(records) << c.what << ": " << records.error().text;
        EXPECT_EQ(*records, c.want) << c.what;
    }
}

TEST(CsvReader, AQuoteLeftOpenStopsTheReadingWithItsLine) {
    const struct {
        std::string text;
        std::size_t line;
    } cases[] = {
        {"\"open", 1},
        {"a\nb\n\"c\nd", 3},
        {"a\r\nb,\"x\"\"", 2},
        {"x\r\n\"a\r\nb\r\nc", 2},
    };
    for (const auto& c : cases) {
        auto records = read_csv(c.text);
        ASSERT_FALSE(records) << c.text;
        EXPECT_EQ(records.error().line, c.line) << c.text;
        EXPECT_NE(records.error().text.find(std::to_string(c.line) + "번째 줄"), std::string::npos)
            << records.error().text;
    }
}

TEST(CsvReader, RecordsAreHandedOverOneByOne) {
    std::vector<std::size_t> sizes;
    // The handler gets each record by reference and may change it. Sizes 2 and 1 show that
    // clearing the first record neither loses fields of the second nor leaves old ones in it.
    auto read = read_csv_records("a,b\nc\n", [&](CsvRecord& r) {
        sizes.push_back(r.size());
        r.clear();  // the reader starts each record afresh
    });
    ASSERT_TRUE(read);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 1}));
}

}  // namespace
}  // namespace tav::table
