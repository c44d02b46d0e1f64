#pragma once
// CSV text into records of fields: "," between fields, fields quoted with '"' (a doubled
// quote inside stands for one, and commas and line breaks inside stay in the field),
// records ended by LF, CR or CR LF. No header handling, no trimming, records of any
// length. Pure; any thread.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tav::table {

using CsvRecord = std::vector<std::string>;

// What stopped the reading: the reader's own description and the line (1-based) where
// the offending field began.
struct CsvError {
    std::string text;
    std::size_t line = 0;
    friend bool operator==(const CsvError&, const CsvError&) = default;
};

// Hands each record to `on_record` in order (the record may be moved from). A quoted
// field still open at the end of the text is an error; a quote inside an unquoted field,
// or text after a closing quote, is kept as it stands.
std::expected<void, CsvError> read_csv_records(std::string_view text,
                                               const std::function<void(CsvRecord&)>& on_record);
// The same, handing each record with the offset of the text read so far; the reading
// ends, without an error, once `on_record` answers false.
std::expected<void, CsvError> read_csv_records(std::string_view text,
                                               const std::function<bool(CsvRecord&, std::size_t)>& on_record);

// All records.
std::expected<std::vector<CsvRecord>, CsvError> read_csv(std::string_view text);

}  // namespace tav::table
