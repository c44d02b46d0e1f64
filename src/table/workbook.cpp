#include "table/workbook.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <string_view>
#include <system_error>

#include "core/path.h"
#include "core/printable.h"
#include "core/text.h"
#include "core/utf8.h"
#include "tvr/file_ops.h"

namespace tav::table {

namespace {

constexpr std::uint32_t max_rows = 1048576;
constexpr std::uint32_t max_columns = 16384;

// Prefixes vary between writers (x:c, c), so elements and attributes are
// matched by their local name.
std::string_view local_name(const char* name) {
    std::string_view n(name);
    const auto colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node child_named(pugi::xml_node parent, std::string_view name) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local_name(c.name()) == name) return c;
    return {};
}

template <class F>
void for_each_child_named(pugi::xml_node parent, std::string_view name, F&& f) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local_name(c.name()) == name) f(c);
}

pugi::xml_attribute attr_named(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (local_name(a.name()) == name) return a;
    return {};
}

std::string_view trim(std::string_view s) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

template <class T>
std::optional<T> parse_whole(std::string_view s) {
    s = trim(s);
    if (s.empty()) return std::nullopt;
    T value{};
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> hex_escape_at(std::string_view s, std::size_t i) {
    // "_xHHHH_"
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return std::nullopt;
    std::uint32_t v = 0;
    const auto r = std::from_chars(s.data() + i + 2, s.data() + i + 6, v, 16);
    if (r.ec != std::errc{} || r.ptr != s.data() + i + 6) return std::nullopt;
    return v;
}

// Excel writes characters XML cannot hold (carriage returns, other controls)
// as "_xHHHH_" UTF-16 code units, and a literal "_x" as "_x005F_x".
std::string decode_xstring(std::string_view s) {
    if (s.find("_x") == std::string_view::npos) return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto unit = hex_escape_at(s, i);
        if (!unit) {
            out.push_back(s[i++]);
            continue;
        }
        i += 7;
        std::uint32_t cp = *unit;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const auto low = hex_escape_at(s, i);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                i += 7;
            } else {
                cp = 0xFFFD;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        utf8_append(out, cp);
    }
    return out;
}

// Text of a shared-string item or an inline string: its plain <t> and the <t>
// of each rich-text run; phonetic guides (<rPh>) are not part of the value.
std::string rich_text(pugi::xml_node item) {
    std::string out;
    for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const auto name = local_name(c.name());
        if (name == "t") {
            out += c.text().get();
        } else if (name == "r") {
            for_each_child_named(c, "t", [&](pugi::xml_node t) { out += t.text().get(); });
        }
    }
    return decode_xstring(out);
}

struct XmlPart {
    std::string buffer;  // parsed in place: must outlive `doc`
    pugi::xml_document doc;
};

// An upper bound of what the parsed tree of `xml` takes: every element and
// comment starts with "<", every text run ends at one, every attribute has an
// "=" (node and attribute records of the parser: 64 and 40 bytes).
std::uint64_t tree_bytes_bound(std::string_view xml) {
    std::uint64_t opens = 0, lts = 0, eqs = 0;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        if (xml[i] == '<') {
            ++lts;
            if (i + 1 < xml.size() && xml[i + 1] != '/') ++opens;
        } else if (xml[i] == '=') {
            ++eqs;
        }
    }
    return (opens + lts + 1) * 64 + eqs * 40;
}

Result<std::unique_ptr<XmlPart>> load_xml(ZipArchive& zip, const std::string& name) {
    auto bytes = zip.read(name, Workbook::max_part_bytes);
    if (!bytes) return std::unexpected(bytes.error());
    // Tiny elements ("<c/>" in the millions) fit the size cap yet would need
    // many times that memory once parsed.
    if (const auto need = tree_bytes_bound(*bytes); need > Workbook::max_tree_bytes)
        return fail(
            fmt("{} 항목이 너무 큽니다 (읽는 데 {}바이트 넘게 필요합니다)", name, Workbook::max_tree_bytes),
            fmt("tree bound {} bytes", need));
    auto part = std::make_unique<XmlPart>();
    part->buffer = std::move(*bytes);
    // Blank-only text is kept where it is an element's only content (a cell
    // holding " "), not between elements.
    const auto parsed = part->doc.load_buffer_inplace(part->buffer.data(), part->buffer.size(),
                                                      pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!parsed)
        return fail(fmt("{} 항목의 XML이 올바르지 않습니다", name),
                    fmt("{} at offset {}", parsed.description(), parsed.offset));
    return part;
}

std::string folder_of(std::string_view part) {
    const auto slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string{} : std::string(part.substr(0, slash + 1));
}

std::string rels_of(std::string_view part) {
    const auto slash = part.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return folder_of(part) + "_rels/" + std::string(file) + ".rels";
}

// A relationship target relative to the part that names it, as a zip entry name.
std::string resolve_target(std::string_view source_part, std::string_view target) {
    std::string joined = !target.empty() && target.front() == '/'
                             ? std::string(target.substr(1))
                             : folder_of(source_part) + std::string(target);
    std::vector<std::string_view> segments;
    std::string_view rest(joined);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto seg = rest.substr(0, slash);
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    std::string out;
    for (const auto seg : segments) {
        if (!out.empty()) out += '/';
        out += seg;
    }
    return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

struct Relationship {
    std::string type;
    std::string target;  // resolved zip entry name
};

// Relationships of a part by id; a part without a .rels entry has none.
Result<std::map<std::string, Relationship>> load_relationships(ZipArchive& zip,
                                                               const std::string& source_part) {
    std::map<std::string, Relationship> rels;
    const std::string name = rels_of(source_part);
    if (!zip.contains(name)) return rels;
    auto xml = load_xml(zip, name);
    if (!xml) return std::unexpected(xml.error());
    const auto root = child_named((*xml)->doc, "Relationships");
    for_each_child_named(root, "Relationship", [&](pugi::xml_node r) {
        if (std::string_view(attr_named(r, "TargetMode").value()) == "External") return;
        rels.emplace(attr_named(r, "Id").value(),
                     Relationship{attr_named(r, "Type").value(),
                                  resolve_target(source_part, attr_named(r, "Target").value())});
    });
    return rels;
}

std::optional<std::string> first_of_type(const std::map<std::string, Relationship>& rels,
                                         std::string_view type_tail) {
    for (const auto& [id, rel] : rels)
        if (ends_with(rel.type, type_tail)) return rel.target;
    return std::nullopt;
}

// "B3" → row 2, column 1 (0-based).
bool parse_cell_ref(std::string_view ref, std::uint32_t& row, std::uint32_t& column) {
    std::size_t i = 0;
    std::uint32_t col = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        const char up = static_cast<char>(ref[i] & ~0x20);
        col = col * 26 + static_cast<std::uint32_t>(up - 'A' + 1);
        if (col > max_columns) return false;
        ++i;
    }
    if (col == 0 || i == ref.size()) return false;
    const auto r = parse_whole<std::uint32_t>(ref.substr(i));
    if (!r || *r == 0 || *r > max_rows) return false;
    row = *r - 1;
    column = col - 1;
    return true;
}

std::optional<CellError> error_kind(std::string_view text) {
    static constexpr std::pair<std::string_view, CellError> table[] = {
        {"#DIV/0!", CellError::div0},        {"#N/A", CellError::na},
        {"#NAME?", CellError::name},         {"#NULL!", CellError::null},
        {"#NUM!", CellError::num},           {"#REF!", CellError::ref},
        {"#VALUE!", CellError::value},       {"#GETTING_DATA", CellError::getting_data},
        {"#DATA!", CellError::getting_data},
    };
    for (const auto& [t, kind] : table)
        if (t == text) return kind;
    return std::nullopt;
}

// The texts quote names and values from the file; whatever bytes those hold,
// what reaches the user and the log is printable.
std::unexpected<Error> printable(Error e) {
    return std::unexpected(Error{printable_text(e.message), printable_text(e.detail)});
}

}  // namespace

bool is_builtin_date_format(std::uint32_t id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58) || (id >= 71 && id <= 81);
}

bool is_date_format_code(std::string_view code) {
    if (trim(code) == "General" || trim(code) == "general") return false;
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (quoted) {
            if (c == '"') quoted = false;
            continue;
        }
        switch (c) {
            case '"':
                quoted = true;
                continue;
            case '\\':
            case '_':
            case '*':
                ++i;
                continue;  // the next character is a literal, a space width or a fill
            case ';':
                return false;  // only the section for positive numbers decides
            case '[': {
                const auto close = code.find(']', i);
                if (close == std::string_view::npos) return false;
                // Elapsed time ([h], [mm], [ss]) is a time; colours, conditions
                // and locales ([Red], [>100], [$-412]) are not.
                const auto inner = code.substr(i + 1, close - i - 1);
                if (!inner.empty() && inner.find_first_not_of("hHmMsS") == std::string_view::npos)
                    return true;
                i = close;
                continue;
            }
            default:
                break;
        }
        switch (c) {
            case 'd':
            case 'D':
            case 'm':
            case 'M':
            case 'y':
            case 'Y':
            case 'h':
            case 'H':
            case 's':
            case 'S':
                return true;
            default:
                break;
        }
    }
    return false;
}

Result<Workbook> Workbook::open(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > max_file_bytes)
        return fail(fmt("파일이 너무 큽니다 ({}바이트, 한도 {}바이트)", size, max_file_bytes),
                    path_to_utf8(path));
    auto bytes = tvr::read_whole_file(path);
    if (!bytes) return printable(bytes.error().to_error("read", path));
    return from_bytes(std::move(*bytes));
}

Result<Workbook> Workbook::from_bytes(std::string bytes) {
    if (bytes.size() > max_file_bytes)
        return fail(fmt("파일이 너무 큽니다 ({}바이트, 한도 {}바이트)", bytes.size(), max_file_bytes));
    static constexpr std::string_view compound_file("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (bytes.starts_with(compound_file))
        return fail("암호로 보호된 문서이거나 예전 엑셀 형식(.xls)입니다", "compound file signature");
    auto zip = ZipArchive::open(std::move(bytes));
    if (!zip) return printable(zip.error());
    Workbook book(std::move(*zip));
    if (auto loaded = book.load(); !loaded) return printable(loaded.error());
    return book;
}

Result<void> Workbook::load() {
    // The package root names the workbook part; xl/workbook.xml is the usual one.
    auto root_rels = load_relationships(zip_, "");
    if (!root_rels) return std::unexpected(root_rels.error());
    std::string workbook_part = first_of_type(*root_rels, "/officeDocument").value_or("xl/workbook.xml");
    if (!zip_.contains(workbook_part)) workbook_part = "xl/workbook.xml";
    if (!zip_.contains(workbook_part))
        return fail("엑셀 통합 문서가 아닙니다 (workbook.xml 항목이 없습니다)");

    auto rels = load_relationships(zip_, workbook_part);
    if (!rels) return std::unexpected(rels.error());
    auto workbook = load_xml(zip_, workbook_part);
    if (!workbook) return std::unexpected(workbook.error());
    const auto wb = child_named((*workbook)->doc, "workbook");
    if (!wb) return fail("엑셀 통합 문서가 아닙니다 (workbook 요소가 없습니다)");

    const auto pr = child_named(wb, "workbookPr");
    const std::string_view d1904 = attr_named(pr, "date1904").value();
    date1904_ = d1904 == "1" || d1904 == "true";

    for_each_child_named(child_named(wb, "sheets"), "sheet", [&](pugi::xml_node sheet) {
        const auto rel = rels->find(attr_named(sheet, "id").value());
        if (rel == rels->end() || !ends_with(rel->second.type, "/worksheet")) return;
        names_.emplace_back(sheet.attribute("name").value());
        parts_.push_back(rel->second.target);
    });

    std::string strings_part = first_of_type(*rels, "/sharedStrings").value_or("xl/sharedStrings.xml");
    if (zip_.contains(strings_part)) {
        auto sst = load_xml(zip_, strings_part);
        if (!sst) return std::unexpected(sst.error());
        shared_strings_xml_bytes_ = (*sst)->buffer.size();
        for_each_child_named(child_named((*sst)->doc, "sst"), "si",
                             [&](pugi::xml_node si) { shared_strings_.push_back(rich_text(si)); });
    }

    std::string styles_part = first_of_type(*rels, "/styles").value_or("xl/styles.xml");
    if (zip_.contains(styles_part)) {
        auto styles = load_xml(zip_, styles_part);
        if (!styles) return std::unexpected(styles.error());
        const auto sheet = child_named((*styles)->doc, "styleSheet");
        std::map<std::uint32_t, bool> custom;
        for_each_child_named(child_named(sheet, "numFmts"), "numFmt", [&](pugi::xml_node f) {
            const auto id = parse_whole<std::uint32_t>(attr_named(f, "numFmtId").value());
            if (id) custom[*id] = is_date_format_code(attr_named(f, "formatCode").value());
        });
        for_each_child_named(child_named(sheet, "cellXfs"), "xf", [&](pugi::xml_node xf) {
            const std::uint32_t id =
                parse_whole<std::uint32_t>(attr_named(xf, "numFmtId").value()).value_or(0);
            const auto c = custom.find(id);
            date_styles_.push_back(c != custom.end() ? c->second : is_builtin_date_format(id));
        });
    }
    return {};
}

Result<WorksheetRange> Workbook::worksheet_range(std::size_t index) {
    if (index >= parts_.size()) return fail("그런 시트가 없습니다", fmt("sheet index {}", index));
    const std::string& part = parts_[index];
    std::vector<SparseCell> cells;
    if (auto read = read_cells(part, cells); !read) return printable(read.error());
    auto range = sparse_range(part, std::move(cells));
    if (!range) return printable(range.error());
    return range;
}

Result<void> Workbook::read_cells(const std::string& part, std::vector<SparseCell>& cells) {
    auto xml = load_xml(zip_, part);
    if (!xml) return std::unexpected(xml.error());
    const auto data = child_named(child_named((*xml)->doc, "worksheet"), "sheetData");
    const std::uint64_t text_budget =
        max_text_per_xml_byte * ((*xml)->buffer.size() + shared_strings_xml_bytes_) + free_text_bytes;
    std::uint64_t text_bytes = 0;

    std::uint32_t row = 0;
    bool first_row = true;
    std::optional<Error> error;

    for (pugi::xml_node r = data.first_child(); r && !error; r = r.next_sibling()) {
        if (r.type() != pugi::node_element || local_name(r.name()) != "row") continue;
        if (const auto rn = attr_named(r, "r"); rn) {
            const auto n = parse_whole<std::uint32_t>(rn.value());
            if (!n || *n == 0 || *n > max_rows) {
                error = Error{fmt("행 번호가 잘못되었습니다: {}", rn.value()), part};
                break;
            }
            row = *n - 1;
        } else if (!first_row) {
            ++row;
        }
        first_row = false;

        std::uint32_t column = 0;
        bool first_cell = true;
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element || local_name(c.name()) != "c") continue;
            std::uint32_t cell_row = row;
            if (const auto ref = attr_named(c, "r"); ref) {
                if (!parse_cell_ref(ref.value(), cell_row, column)) {
                    error = Error{fmt("셀 위치가 잘못되었습니다: {}", ref.value()), part};
                    break;
                }
            } else if (!first_cell) {
                if (++column >= max_columns) {
                    error = Error{"열이 너무 많습니다", part};
                    break;
                }
            }
            first_cell = false;

            const std::string_view type = attr_named(c, "t").value();
            const auto v = child_named(c, "v");
            const std::string_view text = v.text().get();
            Cell value;
            if (type == "inlineStr") {
                value = rich_text(child_named(c, "is"));
            } else if (!v) {
                // No cached value (a formula never calculated, a formatted blank).
            } else if (type == "s") {
                const auto i = parse_whole<std::size_t>(text);
                if (!i || *i >= shared_strings_.size()) {
                    error = Error{fmt("공유 문자열 번호가 잘못되었습니다: {}", text), part};
                    break;
                }
                value = shared_strings_[*i];
            } else if (type == "str") {
                value = decode_xstring(text);
            } else if (type == "b") {
                const auto t = trim(text);
                if (t == "1" || t == "true")
                    value = true;
                else if (t == "0" || t == "false")
                    value = false;
                else if (!t.empty())
                    value = std::string(text);
            } else if (type == "e") {
                if (const auto kind = error_kind(trim(text)))
                    value = *kind;
                else if (!text.empty())
                    value = std::string(text);  // an error this reader does not know by name
            } else if (type == "d") {
                const auto t = trim(text);
                if (t.starts_with('P') || t.starts_with("-P"))
                    value = DurationIso{std::string(t)};
                else if (!t.empty())
                    value = DateTimeIso{std::string(t)};
            } else if (!trim(text).empty()) {
                if (const auto number = parse_whole<double>(text)) {
                    const auto style = parse_whole<std::size_t>(attr_named(c, "s").value()).value_or(0);
                    const bool is_date = style < date_styles_.size() && date_styles_[style];
                    if (is_date)
                        value = ExcelDateTime{*number};
                    else
                        value = *number;
                } else {
                    value = std::string(text);  // keep what cannot be read as a number rather than lose it
                }
            }
            if (const auto* str = std::get_if<std::string>(&value)) {
                text_bytes += str->size();
                if (text_bytes > text_budget) {
                    error = Error{fmt("시트의 글자가 너무 많습니다 ({}바이트 넘음)", text_budget),
                                  fmt("{}: text of the cells exceeds {} bytes", part, text_budget)};
                    break;
                }
            }
            if (!std::holds_alternative<std::monostate>(value))
                cells.push_back({cell_row, column, std::move(value)});
        }
    }
    if (error) return std::unexpected(*error);
    return {};
}

Result<WorksheetRange> Workbook::sparse_range(const std::string& part, std::vector<SparseCell> cells) {
    WorksheetRange range;
    if (cells.empty()) return range;
    std::uint32_t top = max_rows, left = max_columns, bottom = 0, right = 0;
    for (const auto& cell : cells) {
        top = std::min(top, cell.row);
        bottom = std::max(bottom, cell.row);
        left = std::min(left, cell.column);
        right = std::max(right, cell.column);
    }
    const std::uint64_t height = std::uint64_t{bottom} - top + 1;
    const std::uint64_t width = std::uint64_t{right} - left + 1;
    if (height * width > max_range_cells)
        return fail(fmt("시트의 사용 범위가 너무 큽니다 ({}행 × {}열)", height, width), part);
    if (height * width > max_cells_per_value * cells.size() + free_range_cells)
        return fail(fmt("시트의 사용 범위가 값이 든 셀에 비해 너무 큽니다 ({}행 × {}열, 값이 든 셀 {}개)", height,
                        width, cells.size()),
                    part);
    range.first_row = top;
    range.first_column = left;
    range.width = static_cast<std::size_t>(width);
    range.height = static_cast<std::size_t>(height);
    // Cells come in file order; a later cell at the same place replaces an
    // earlier one, as it did in the grid.
    std::stable_sort(cells.begin(), cells.end(), [](const SparseCell& a, const SparseCell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    range.placed.reserve(cells.size());
    for (auto& cell : cells) {
        PlacedCell placed{cell.row - top, cell.column - left, std::move(cell.value)};
        if (!range.placed.empty() && range.placed.back().row == placed.row &&
            range.placed.back().column == placed.column)
            range.placed.back() = std::move(placed);
        else
            range.placed.push_back(std::move(placed));
    }
    return range;
}

const Cell& range_cell(const WorksheetRange& range, std::size_t row, std::size_t column) {
    static const Cell empty;
    if (row >= range.height || column >= range.width) return empty;
    if (!range.cells.empty()) {
        const std::size_t at = row * range.width + column;
        return at < range.cells.size() ? range.cells[at] : empty;
    }
    const auto it = std::lower_bound(range.placed.begin(), range.placed.end(), std::pair{row, column},
                                     [](const PlacedCell& c, const std::pair<std::size_t, std::size_t>& at) {
                                         return c.row != at.first ? c.row < at.first : c.column < at.second;
                                     });
    if (it != range.placed.end() && it->row == row && it->column == column) return it->value;
    return empty;
}

}  // namespace tav::table
