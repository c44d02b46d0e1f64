// CSV text: any bytes are read or refused with a printable message naming a line of
// the text, and what is read is read again the same after writing it out fully
// quoted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "table/csv_reader.h"

namespace {

std::string write_quoted(const std::vector<tav::table::CsvRecord>& records) {
    std::string out;
    for (const auto& record : records) {
        for (std::size_t i = 0; i < record.size(); ++i) {
            if (i != 0) out += ',';
            out += '"';
            for (const char c : record[i]) {
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tav;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto records = table::read_csv(text);
    if (!records) {
        fuzz::expect(records.error().line >= 1, "the error names a line");
        std::size_t breaks = 0;
        for (const char c : text) breaks += c == '\n' || c == '\r';
        fuzz::expect(records.error().line <= breaks + 1, "the error's line is inside the text");
        if (utf8_valid(text)) fuzz::check_printable(records.error().text);
        return 0;
    }
    for (const auto& record : *records) fuzz::expect(!record.empty(), "every record has a field");
    auto again = table::read_csv(write_quoted(*records));
    fuzz::expect(again.has_value(), "fully quoted output reads back");
    fuzz::expect(*again == *records, "fully quoted output reads back the same records");
    return 0;
}
