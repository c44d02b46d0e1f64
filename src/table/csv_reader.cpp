/*
 * Walks the text once, building a field, then a record, and handing each finished record to a
 * callback. The core reader is the overload whose callback gets an offset and may stop the
 * reading; the overload with the void callback wraps it, and read_csv collects through that one.
 * One field buffer and one record buffer serve the whole run, so a callback that wants to keep a
 * record must move or copy it.
 */
#include "table/csv_reader.h"

#include "core/text.h"

namespace tav::table {

std::expected<void, CsvError> read_csv_records(
    std::string_view text, const std::function<bool(CsvRecord&, std::size_t)>& on_record) {
    CsvRecord record;
    std::string field;
    std::size_t pos = 0;
    std::size_t line = 1;
    const std::size_t n = text.size();
    // A record has begun once any byte of it was read; the end of the text then ends it.
    bool record_open = false;
    bool stopped = false;

    const auto end_field = [&] {
        record.push_back(std::move(field));
        field.clear();
    };
    // The pending field closes first, so a blank line gives a record of one empty field. The
    // callback sees `pos` as it stands, which is why the loop steps over a line break before
    // calling this.
    const auto end_record = [&] {
        end_field();
        stopped = !on_record(record, pos);
        record.clear();
        record_open = false;
    };
    // Consumes the line break at `pos` (CR LF counts once).
    const auto skip_break = [&] {
        if (text[pos] == '\r' && pos + 1 < n && text[pos + 1] == '\n') ++pos;
        ++pos;
        ++line;
    };

    while (pos < n && !stopped) {
        record_open = true;
        if (text[pos] == '"') {
            const std::size_t start_line = line;
            ++pos;
            bool closed = false;
            while (pos < n) {
                const std::size_t quote = text.find('"', pos);
                const std::size_t stop = quote == std::string_view::npos ? n : quote;
                for (std::size_t i = pos; i < stop; ++i) {
                    // A CR LF inside a field is one line break, as outside.
                    const bool cr_of_crlf = text[i] == '\r' && i + 1 < n && text[i + 1] == '\n';
                    if ((text[i] == '\n' || text[i] == '\r') && !cr_of_crlf) ++line;
                }
                field.append(text.substr(pos, stop - pos));
                pos = stop;
                if (pos == n) break;
                // Two quotes in a row add one and leave the field open: "a""b" reads as a"b. A
                // lone quote closes it, and what follows, up to the next comma or break, is
                // appended as unquoted text.
                if (pos + 1 < n && text[pos + 1] == '"') {
                    field.push_back('"');
                    pos += 2;
                    continue;
                }
                ++pos;
                closed = true;
                break;
            }
            if (!closed) {
                return std::unexpected(
                    CsvError{fmt("{}번째 줄에서 시작한 따옴표가 닫히지 않았습니다", start_line), start_line});
            }
        }
        // The unquoted part: up to the next delimiter or line break.
        std::size_t stop = pos;
        while (stop < n && text[stop] != ',' && text[stop] != '\n' && text[stop] != '\r') ++stop;
        field.append(text.substr(pos, stop - pos));
        pos = stop;
        if (pos == n) break;
        if (text[pos] == ',') {
            ++pos;
            end_field();
            if (pos == n) end_record();  // "a," ends with an empty last field
            continue;
        }
        skip_break();
        end_record();
    }
    // A last line without a break, such as "a", becomes a record here, while "a\n" leaves nothing
    // open and adds none.
    if (record_open && !stopped) end_record();
    return {};
}

std::expected<void, CsvError> read_csv_records(std::string_view text,
                                               const std::function<void(CsvRecord&)>& on_record) {
    return read_csv_records(text, [&](CsvRecord& record, std::size_t) {
        on_record(record);
        return true;
    });
}

std::expected<std::vector<CsvRecord>, CsvError> read_csv(std::string_view text) {
    std::vector<CsvRecord> records;
    auto read = read_csv_records(text, [&](CsvRecord& r) { records.push_back(std::move(r)); });
    if (!read) return std::unexpected(read.error());
    return records;
}

}  // namespace tav::table
