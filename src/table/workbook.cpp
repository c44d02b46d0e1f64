/*
 * Turns the bytes of an .xlsx zip package into a list of sheets and, on demand, the cells of one
 * sheet. open() checks the file's size and reads it for from_bytes(), which opens the zip and runs
 * load() to fill the sheet list, the shared strings and the date flags of the styles.
 * worksheet_range() later streams one sheet and looks its cells up in those tables, so they must
 * be filled first. Relationships, workbook and styles are parsed into a pugixml tree, shared
 * strings and sheets pass through a pull parser, and both ways share one memory bound.
 */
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
#include "table/workbook_common.h"
#include "table/xml_pull.h"
#include "tvr/file_ops.h"

namespace tav::table {

namespace {

// Prefixes vary between writers (x:c, c), so elements and attributes are
// matched by their local name.
std::string_view local_name(std::string_view n) {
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

// Accepts a value only if it fills the whole string apart from outer blanks: " 12 " gives 12,
// while "12a", "+12" and an empty string give nothing, as do numbers out of range for T. For
// unsigned types a minus sign fails as well.
template <class T>
std::optional<T> parse_whole(std::string_view s) {
    s = trim(s);
    if (s.empty()) return std::nullopt;
    T value{};
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

// Needs seven characters from `i`, so it answers nothing near or past the end and a caller may
// probe there freely. The pointer check demands four hex digits: "_x00G0_" is left as plain text.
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
        // Stepping past the whole escape keeps its result from being read again: "_x005F_x000D_"
        // yields "_" and then the plain characters "x000D_", so the literal text "_x000D_" comes
        // back.
        i += 7;
        std::uint32_t cp = *unit;
        // Characters above U+FFFF come as two escapes: "_xD83D_" and "_xDE00_" give 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. A half without its partner becomes U+FFFD, and whatever
        // follows it is decoded on its own.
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

// Handed around by pointer because the tree points into `buffer`, and moving a short string would
// move its characters too. Members are destroyed in reverse order, so the tree goes before the
// text it refers to.
struct XmlPart {
    std::string buffer;  // parsed in place: must outlive `doc`
    pugi::xml_document doc;
};

// An upper bound of what the parsed tree of a part takes: every element and
// comment starts with "<", every text run ends at one, every attribute has an
// "=" (node and attribute records of the parser: 64 and 40 bytes). Counted
// piece by piece for the parts that are streamed, so a part is judged the
// same way whichever reader takes it.
class TreeBound {
  public:
    void add(std::string_view xml) {
        for (const char c : xml) {
            // A "<" may be the last byte of one piece and its "/" the first of the next, so the
            // decision waits in `lt_pending_` for the following character, whichever call brings
            // it.
            if (lt_pending_) {
                if (c != '/') ++opens_;
                lt_pending_ = false;
            }
            if (c == '<') {
                ++lts_;
                lt_pending_ = true;
            } else if (c == '=') {
                ++eqs_;
            }
        }
    }
    // An element with one attribute and a short text, closed by its own end tag, has two "<", one
    // of them opening, and one "=": (1 + 2 + 1) * 64 + 1 * 40 = 296 bytes. A "=" inside text
    // counts too, which can only raise the bound.
    [[nodiscard]] std::uint64_t bytes() const { return (opens_ + lts_ + 1) * 64 + eqs_ * 40; }

  private:
    std::uint64_t opens_ = 0, lts_ = 0, eqs_ = 0;
    bool lt_pending_ = false;
};

std::uint64_t tree_bytes_bound(std::string_view xml) {
    TreeBound bound;
    bound.add(xml);
    return bound.bytes();
}

Error tree_too_big(const std::string& name, std::uint64_t need) {
    return Error{
        fmt("{} 항목이 너무 큽니다 (읽는 데 {}바이트 넘게 필요합니다)", name, Workbook::max_tree_bytes),
        fmt("tree bound {} bytes", need)};
}

Error bad_xml(const std::string& name, const XmlPullParser& parser) {
    return Error{fmt("{} 항목의 XML이 올바르지 않습니다", name), parser.error()};
}

// A large part read as it is inflated, its events handed to `handler`
// (on_start, on_end, on_text), never whole in memory. The handler keeps its
// own refusal and ignores what follows it; the whole part is still read, so a
// damaged entry, a part with too many elements and broken XML are told in that
// order before anything the handler found. `size` is the part's size, set
// before the first event.
template <class Handler>
Result<void> stream_xml(ZipArchive& zip, const std::string& name, std::uint64_t& size, Handler& handler,
                        const PieceWatch& watch = {}) {
    XmlPullParser parser;
    TreeBound bound;
    bool xml_failed = false;
    bool stopped = false;
    std::uint64_t done = 0;
    const auto drain = [&] {
        while (!xml_failed) {
            switch (parser.next()) {
                case XmlPullParser::Event::start:
                    handler.on_start(parser);
                    break;
                case XmlPullParser::Event::end:
                    handler.on_end(parser);
                    break;
                case XmlPullParser::Event::text:
                    handler.on_text(parser);
                    break;
                case XmlPullParser::Event::error:
                    xml_failed = true;
                    break;
                case XmlPullParser::Event::need_more:
                case XmlPullParser::Event::done:
                    return;
            }
        }
    };
    size = 0;
    auto read =
        zip.read_pieces(name, Workbook::max_part_bytes, [&](std::string_view piece, std::uint64_t declared) {
            size = declared;
            done += piece.size();
            // `watch` gets the bytes so far and the total; false from it ends the parsing. The
            // remaining pieces are then dropped unparsed and the call fails as stopped, unless the
            // read itself failed.
            if (stopped || (watch && !watch(done, declared))) {
                stopped = true;
                return;
            }
            // Counted even after broken XML, so that an oversized part is reported as such
            // whatever its syntax.
            bound.add(piece);
            if (xml_failed) return;
            parser.feed(piece);
            drain();
        });
    if (!read) return std::unexpected(read.error());
    if (stopped) return fail("읽기를 멈췄습니다", "stopped");
    if (const auto need = bound.bytes(); need > Workbook::max_tree_bytes)
        return std::unexpected(tree_too_big(name, need));
    // No more pieces can come, so the parser is told the input is complete and drained once more
    // for events still held back or an error that only the end of the text reveals.
    parser.finish();
    drain();
    if (xml_failed) return std::unexpected(bad_xml(name, parser));
    return {};
}

// The value of the first attribute with this local name; `scratch` holds it
// when entities or whitespace had to be decoded.
std::optional<std::string_view> attribute(const XmlPullParser& parser, std::string_view name,
                                          std::string& scratch) {
    // The returned view points at the raw value, or into `scratch` if decoding was needed. It must
    // be used or copied before the parser moves on or `scratch` serves another lookup.
    for (const auto& a : parser.attributes()) {
        if (local_name(a.name) != name) continue;
        if (a.raw.find_first_of("&\t\r\n") == std::string_view::npos) return a.raw;
        scratch = XmlPullParser::attribute_value(a.raw);
        return std::string_view(scratch);
    }
    return std::nullopt;
}

// The text of a shared-string item or an inline string as its events pass: its
// plain <t> and the <t> of each rich-text run (the first text of each);
// phonetic guides (<rPh>) are not part of the value.
class RichText {
  public:
    // `depth` is the item element's.
    void begin(std::size_t depth) {
        base_ = depth;
        raw_.clear();
        in_run_ = false;
        t_depth_ = 0;
    }
    void on_start(const XmlPullParser& p) {
        const auto name = local_name(p.name());
        // Levels are counted from the item: a "t" one level down is plain text, and two levels
        // down it counts only inside an "r". A phonetic guide never sets `in_run_`, so its "t" is
        // passed over. Runs "ab" and "cd" with a guide "x" give "abcd".
        if (p.depth() == base_ + 1) {
            if (name == "t") open_t(p.depth());
            if (name == "r") in_run_ = true;
        } else if (in_run_ && p.depth() == base_ + 2 && name == "t") {
            open_t(p.depth());
        }
    }
    void on_end(const XmlPullParser& p) {
        if (p.depth() == t_depth_) t_depth_ = 0;
        if (p.depth() == base_ + 1) in_run_ = false;
    }
    void on_text(const XmlPullParser& p) {
        if (t_depth_ != 0 && !t_has_text_ && p.depth() == t_depth_) {
            raw_ += p.text();
            t_has_text_ = true;
        }
    }
    // Decoding waits until the runs are joined, so a surrogate pair split between two runs still
    // gives one character.
    [[nodiscard]] std::string value() const { return decode_xstring(raw_); }

  private:
    void open_t(std::size_t depth) {
        t_depth_ = depth;
        t_has_text_ = false;
    }
    std::size_t base_ = 0;
    std::string raw_;
    bool in_run_ = false;
    std::size_t t_depth_ = 0;  // the <t> being read, 0 for none
    bool t_has_text_ = false;
};

Result<std::unique_ptr<XmlPart>> load_xml(ZipArchive& zip, const std::string& name) {
    auto bytes = zip.read(name, Workbook::max_part_bytes);
    if (!bytes) return std::unexpected(bytes.error());
    // Tiny elements ("<c/>" in the millions) fit the size cap yet would need
    // many times that memory once parsed.
    if (const auto need = tree_bytes_bound(*bytes); need > Workbook::max_tree_bytes)
        return std::unexpected(tree_too_big(name, need));
    auto part = std::make_unique<XmlPart>();
    // The text must reach its final place before parsing, since the in-place parser writes into it
    // and keeps pointers to it.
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

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty part name gives "_rels/.rels",
// the relationships of the package itself, which load() relies on.
std::string rels_of(std::string_view part) {
    const auto slash = part.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return folder_of(part) + "_rels/" + std::string(file) + ".rels";
}

// A relationship target relative to the part that names it, as a zip entry name.
std::string resolve_target(std::string_view source_part, std::string_view target) {
    // From "xl/workbook.xml", the target "worksheets/sheet1.xml" becomes
    // "xl/worksheets/sheet1.xml", "../a.xml" becomes "a.xml" and "/xl/b.xml" becomes "xl/b.xml". A
    // ".." with no folder left to leave is ignored.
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
        // emplace keeps the first of several relationships with one id. Missing attributes read as
        // empty strings.
        rels.emplace(attr_named(r, "Id").value(),
                     Relationship{attr_named(r, "Type").value(),
                                  resolve_target(source_part, attr_named(r, "Target").value())});
    });
    return rels;
}

std::optional<std::string> first_of_type(const std::map<std::string, Relationship>& rels,
                                         std::string_view type_tail) {
    // The tail of the type is enough, because the namespace before it differs between the
    // transitional and strict forms of the format. Ids sort as strings, so among several matches
    // "rId10" wins over "rId2".
    for (const auto& [id, rel] : rels)
        if (ends_with(rel.type, type_tail)) return rel.target;
    return std::nullopt;
}

// "B3" → row 2, column 1 (0-based).
bool parse_cell_ref(std::string_view ref, std::uint32_t& row, std::uint32_t& column) {
    // For "AA10" the first letter gives 1 and the second 1 * 26 + 1 = 27, so the column is 26 and
    // the row 9. Testing the limit at each letter keeps a long run of letters from overflowing
    // `col`. The outputs are written only on success.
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

Result<Workbook> Workbook::open(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // A failed size query is passed over: reading the file decides whether it can be used, and
    // from_bytes() measures the bytes actually read.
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
    // Tested before the zip is opened, so that the user reads a likely cause instead of the
    // archive reader's error.
    if (bytes.starts_with(compound_file))
        return fail("암호로 보호된 문서이거나 예전 엑셀 형식(.xls)입니다", "compound file signature");
    auto zip = ZipArchive::open(std::move(bytes));
    if (!zip) return printable(zip.error());
    Workbook book(std::move(*zip));
    // A book whose load() fails is dropped here, so callers never get one with partly filled
    // tables.
    if (auto loaded = book.load(); !loaded) return printable(loaded.error());
    return book;
}

namespace {

// The items of <sst> in order.
struct SharedStringsReader {
    std::vector<std::string>& out;
    bool sst_seen = false;
    bool in_sst = false;
    bool in_item = false;
    RichText item;

    void on_start(const XmlPullParser& p) {
        const auto name = local_name(p.name());
        if (p.depth() == 1) {
            in_sst = !sst_seen && name == "sst";
            sst_seen = sst_seen || in_sst;
        } else if (in_sst && p.depth() == 2 && name == "si") {
            in_item = true;
            item.begin(2);
        } else if (in_item) {
            item.on_start(p);
        }
    }
    void on_end(const XmlPullParser& p) {
        if (p.depth() == 1) in_sst = false;
        if (!in_item) return;
        if (p.depth() == 2) {
            in_item = false;
            // An item is added even when it is empty, because cells refer to shared strings by
            // position; skipping one would shift the text of later cells.
            out.push_back(item.value());
        } else {
            item.on_end(p);
        }
    }
    void on_text(const XmlPullParser& p) {
        if (in_item) item.on_text(p);
    }
};

}  // namespace

// Order matters: the package relationships name the workbook part, whose own relationships locate
// the sheets, strings and styles. Sheet parts are only listed here, not read. Strings and styles
// may be absent, which leaves their tables empty, but a part that is present and cannot be read
// fails the load.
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
        // This is the relationship id, usually written r:id; "sheetId" has another local name and
        // does not match. Chart sheets and other kinds lack the "/worksheet" type and are left
        // out. Both lists grow together, so one index means the same sheet in names_ and parts_.
        const auto rel = rels->find(attr_named(sheet, "id").value());
        if (rel == rels->end() || !ends_with(rel->second.type, "/worksheet")) return;
        names_.emplace_back(sheet.attribute("name").value());
        parts_.push_back(rel->second.target);
    });

    std::string strings_part = first_of_type(*rels, "/sharedStrings").value_or("xl/sharedStrings.xml");
    if (zip_.contains(strings_part)) {
        // The reader writes straight into shared_strings_, so a failure midway has to clear what
        // was added. The size set by stream_xml() here also feeds the text budget of each sheet.
        SharedStringsReader reader{shared_strings_};
        if (auto read = stream_xml(zip_, strings_part, shared_strings_xml_bytes_, reader); !read) {
            shared_strings_.clear();
            return std::unexpected(read.error());
        }
    }

    std::string styles_part = first_of_type(*rels, "/styles").value_or("xl/styles.xml");
    if (zip_.contains(styles_part)) {
        auto styles = load_xml(zip_, styles_part);
        if (!styles) return std::unexpected(styles.error());
        const auto sheet = child_named((*styles)->doc, "styleSheet");
        // Filled before the cell formats are walked, since they look up their number format here.
        // A custom format overrides the built-in meaning of its id, and the last of several with
        // one id counts.
        std::map<std::uint32_t, bool> custom;
        for_each_child_named(child_named(sheet, "numFmts"), "numFmt", [&](pugi::xml_node f) {
            const auto id = parse_whole<std::uint32_t>(attr_named(f, "numFmtId").value());
            if (id) custom[*id] = is_date_format_code(attr_named(f, "formatCode").value());
        });
        for_each_child_named(child_named(sheet, "cellXfs"), "xf", [&](pugi::xml_node xf) {
            // One flag per "xf", in file order, because a cell's "s" attribute is an index into
            // this list. If format 164 is a date code and the third "xf" uses it, date_styles_[2]
            // is true and a number in a cell with s="2" becomes a date. An "xf" without a readable
            // id counts as id 0.
            const std::uint32_t id =
                parse_whole<std::uint32_t>(attr_named(xf, "numFmtId").value()).value_or(0);
            const auto c = custom.find(id);
            date_styles_.push_back(c != custom.end() ? c->second : is_builtin_date_format(id));
        });
    }
    return {};
}

// Each call streams the sheet anew and keeps nothing of it in the book. `index` counts the listed
// worksheets, not every sheet the workbook names. Cells gathered before a failure are discarded
// with the local vector.
Result<WorksheetRange> Workbook::worksheet_range(std::size_t index, const PieceWatch& watch) {
    if (index >= parts_.size()) return fail("그런 시트가 없습니다", fmt("sheet index {}", index));
    const std::string& part = parts_[index];
    std::vector<PlacedCell> cells;
    if (auto read = read_cells(part, cells, watch); !read) return printable(read.error());
    auto range = sparse_range(part, std::move(cells));
    if (!range) return printable(range.error());
    return range;
}

// The cells with values of <worksheet><sheetData> as its events pass: no part
// of the sheet is kept but the cell being read.
struct Workbook::SheetReader {
    const Workbook& book;
    const std::string& part;
    // A reference, since the size is still 0 when the reader is built; stream_xml() sets it before
    // the first event and end_cell() needs it for the text budget.
    const std::uint64_t& part_bytes;
    std::vector<PlacedCell>& cells;
    // The first refusal. Once it is set, later events are ignored, so no more cells are added and
    // the message names the earliest problem.
    std::optional<Error> error;

    std::uint64_t text_bytes = 0;
    bool worksheet_seen = false, in_worksheet = false;
    bool data_seen = false, in_data = false;
    bool in_row = false, in_cell = false;
    std::uint32_t row = 0;
    bool first_row = true;
    std::uint32_t column = 0;
    bool first_cell = true;

    // The cell being read.
    std::uint32_t cell_row = 0;
    std::string type, style;
    bool v_seen = false, in_v = false, v_has_text = false;
    std::string v_text;
    bool is_seen = false, in_is = false;
    RichText rich;
    std::string scratch;

    void on_start(const XmlPullParser& p) {
        if (error) return;
        const auto name = local_name(p.name());
        // Depth fixes the role of an element: 1 worksheet, 2 sheetData, 3 row, 4 c, 5 v or is. A
        // level opens only inside an open one above it, so a "row" elsewhere in the part is
        // ignored. The "seen" flags let just the first worksheet, sheetData, v and is count.
        switch (p.depth()) {
            case 1:
                in_worksheet = !worksheet_seen && name == "worksheet";
                worksheet_seen = worksheet_seen || in_worksheet;
                return;
            case 2:
                in_data = in_worksheet && !data_seen && name == "sheetData";
                data_seen = data_seen || in_data;
                return;
            case 3:
                if (in_data && name == "row") start_row(p);
                return;
            case 4:
                if (in_row && name == "c") start_cell(p);
                return;
            case 5:
                if (!in_cell) return;
                if (name == "v" && !v_seen) {
                    v_seen = in_v = true;
                } else if (name == "is" && !is_seen) {
                    is_seen = in_is = true;
                    rich.begin(5);
                }
                return;
            default:
                if (in_is) rich.on_start(p);
        }
    }

    void on_end(const XmlPullParser& p) {
        if (error) return;
        switch (p.depth()) {
            case 1:
                in_worksheet = false;
                return;
            case 2:
                in_data = false;
                return;
            case 3:
                in_row = false;
                return;
            case 4:
                // The value is settled at the end of the cell, since its type, "v" and "is" must
                // all have passed by then.
                if (in_cell) end_cell();
                in_cell = false;
                return;
            case 5:
                in_v = in_is = false;
                return;
            default:
                if (in_is) rich.on_end(p);
        }
    }

    void on_text(const XmlPullParser& p) {
        if (error) return;
        if (in_v && p.depth() == 5 && !v_has_text) {
            v_text = p.text();
            v_has_text = true;
        } else if (in_is) {
            rich.on_text(p);
        }
    }

    void start_row(const XmlPullParser& p) {
        in_row = true;
        // A stated number wins; without one the row follows the previous, and a first row is row
        // 0. A row with r="5" and two without a number land at indexes 4, 5 and 6.
        if (const auto rn = attribute(p, "r", scratch)) {
            const auto n = parse_whole<std::uint32_t>(*rn);
            if (!n || *n == 0 || *n > max_rows) {
                error = Error{fmt("행 번호가 잘못되었습니다: {}", *rn), part};
                return;
            }
            row = *n - 1;
        } else if (!first_row) {
            ++row;
        }
        first_row = false;
        column = 0;
        first_cell = true;
    }

    void start_cell(const XmlPullParser& p) {
        // The cell starts from the current row, but its reference may place it in another without
        // moving `row`. The column does carry over: after "C1", a cell without a reference gets
        // column 3 (0-based).
        cell_row = row;
        if (const auto ref = attribute(p, "r", scratch)) {
            if (!parse_cell_ref(*ref, cell_row, column)) {
                error = Error{fmt("셀 위치가 잘못되었습니다: {}", *ref), part};
                return;
            }
        } else if (!first_cell) {
            if (++column >= max_columns) {
                error = Error{"열이 너무 많습니다", part};
                return;
            }
        }
        first_cell = false;
        in_cell = true;
        // Both values are copied into strings at once, because the lookups share `scratch`.
        type = attribute(p, "t", scratch).value_or("");
        style = attribute(p, "s", scratch).value_or("");
        v_seen = in_v = v_has_text = false;
        v_text.clear();
        is_seen = in_is = false;
        rich.begin(5);
    }

    void end_cell() {
        const std::string_view text = v_text;
        Cell value;
        // Tested before `v_seen`, as an inline string carries its text in "is" and needs no "v".
        if (type == "inlineStr") {
            value = rich.value();
        } else if (!v_seen) {
            // No cached value (a formula never calculated, a formatted blank).
        } else if (type == "s") {
            // With three shared strings, 0 to 2 are valid. An empty, negative or larger number
            // fails the whole sheet rather than leave a cell with missing or wrong text.
            const auto i = parse_whole<std::size_t>(text);
            if (!i || *i >= book.shared_strings_.size()) {
                error = Error{fmt("공유 문자열 번호가 잘못되었습니다: {}", text), part};
                return;
            }
            value = book.shared_strings_[*i];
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
            // ISO 8601 durations start with "P", as in "PT1H30M"; other text is taken as a date or
            // time. It is stored without outer blanks and not checked further here.
            if (t.starts_with('P') || t.starts_with("-P"))
                value = DurationIso{std::string(t)};
            else if (!t.empty())
                value = DateTimeIso{std::string(t)};
        } else if (!trim(text).empty()) {
            if (const auto number = parse_whole<double>(text)) {
                // A missing or unreadable style means style 0, and an index past the table means a
                // plain number. The date keeps the serial number as written; the 1904 setting is
                // not applied here.
                const auto at = parse_whole<std::size_t>(style).value_or(0);
                const bool is_date = at < book.date_styles_.size() && book.date_styles_[at];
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
            // Shared strings are copied into each cell that names them, so a small sheet could ask
            // for huge text: a 1 MB string named by 10,000 cells would take 10 GB. The budget
            // therefore grows with the size of the XML, plus a fixed allowance, and is checked
            // before the cell is added.
            const std::uint64_t budget =
                max_text_per_xml_byte * (part_bytes + book.shared_strings_xml_bytes_) + free_text_bytes;
            if (text_bytes > budget) {
                error = Error{fmt("시트의 글자가 너무 많습니다 ({}바이트 넘음)", budget),
                              fmt("{}: text of the cells exceeds {} bytes", part, budget)};
                return;
            }
        }
        // Cells still without a value, such as formatted blanks, are left out of the list.
        if (!std::holds_alternative<std::monostate>(value))
            cells.push_back({cell_row, column, std::move(value)});
    }
};

Result<void> Workbook::read_cells(const std::string& part, std::vector<PlacedCell>& cells,
                                  const PieceWatch& watch) {
    std::uint64_t part_bytes = 0;
    SheetReader reader{*this, part, part_bytes, cells, std::nullopt};
    if (auto read = stream_xml(zip_, part, part_bytes, reader, watch); !read)
        return std::unexpected(read.error());
    // Reached only when the part was read to its end and its XML was well formed. `cells` may
    // still hold what was gathered before the refusal, so the caller must not use it after an
    // error.
    if (reader.error) return std::unexpected(*reader.error);
    return {};
}

}  // namespace tav::table
