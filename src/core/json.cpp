#include "core/json.h"

#include <bit>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/float_text.h"
#include "core/json_release.h"
#include "core/printable.h"
#include "core/text.h"
#include "core/utf8.h"

namespace tav {

namespace {

constexpr std::size_t kMaxDepth = 128;

// The tree a text parses into may take a small multiple of the text plus a
// little room. Real documents (macro collections, settings, replies) need
// under 12 times their compact text; tiny values in the millions ("[],[],..."
// or "{},{},...") need over 20 times it: a text that would exceed the budget
// is refused before the tree outgrows it. Error details quote the bytes the
// parser last read, so they are made printable.
constexpr std::size_t kBudgetRatio = 16;
constexpr std::size_t kBudgetFloor = std::size_t{1} << 20;

std::size_t memory_budget(std::size_t text_size) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    if (text_size > (kMax - kBudgetFloor) / kBudgetRatio) return kMax;
    return kBudgetRatio * text_size + kBudgetFloor;
}

// What the tree will take, counted as it is built, in the library's own terms:
// an array or object owns a heap container; an array's values are 16-byte
// slots in one buffer that doubles as it fills, and while it grows the old and
// the new buffer are held at once, so the new one is counted before it is
// taken and the old one given back after; an object member is a map node
// holding its key and its value's slot; a string is a heap string whose text
// lives inline up to 15 bytes. Allocator overheads are left out, so the count
// stays a little under the real use.
constexpr std::size_t kValueBytes = 16;
constexpr std::size_t kContainerBytes = 48;
constexpr std::size_t kMemberBytes = 64 + kValueBytes;
constexpr std::size_t kStringBytes = 32;
constexpr std::size_t kInlineText = 15;

std::size_t text_bytes(const std::string& s) {
    return s.size() > kInlineText ? s.size() + 1 : 0;
}

// Builds the tree from the parser's events, keeping the number forms apart,
// growing each array itself so that its room is counted before it is taken,
// and refusing deep nesting before it is built.
class SaxBuilder {
  public:
    SaxBuilder(Json& root, std::size_t budget, bool unique_keys)
        : root_(root), budget_(budget), unique_keys_(unique_keys) {}

    bool null() { return place(Json(nullptr)); }
    bool boolean(bool b) { return place(Json(b)); }
    bool number_integer(Json::number_integer_t v) {
        // "-0" is the only way to get a non-negative signed value from text.
        if (v >= 0) return place(Json(static_cast<Json::number_unsigned_t>(v)));
        return place(Json(v));
    }
    bool number_unsigned(Json::number_unsigned_t v) { return place(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return place(Json(v)); }
    bool string(Json::string_t& s) {
        // A copy, not a move: the copy holds just its text, the parser's own
        // buffer may hold far more.
        return spend(kStringBytes + text_bytes(s)) && place(Json(s));
    }
    bool binary(Json::binary_t&) { return false; }  // never in JSON text
    bool start_object(std::size_t) {
        if (!spend(kContainerBytes) || !enter()) return false;
        Json* object = slot();
        if (object == nullptr) return false;
        *object = Json::object();
        open_.push_back(object);
        if (unique_keys_) keys_.emplace_back();
        return true;
    }
    bool key(Json::string_t& k) {
        if (!spend(kMemberBytes + text_bytes(k))) return false;
        if (unique_keys_) {
            // The keys seen are counted against the budget a second time.
            if (!spend(kMemberBytes + text_bytes(k))) return false;
            if (!keys_.back().insert(k).second) {
                error_ = "key \"" + printable_text(k) + "\" given twice";
                return false;
            }
        }
        // A key named again takes the later value, as the library's own builder does.
        member_ = &open_.back()->get_ref<Json::object_t&>()[k];
        return true;
    }
    bool end_object() {
        --depth_;
        if (unique_keys_) keys_.pop_back();
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (!spend(kContainerBytes) || !enter()) return false;
        Json* array = slot();
        if (array == nullptr) return false;
        *array = Json::array();
        open_.push_back(array);
        return true;
    }
    bool end_array() {
        --depth_;
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const std::exception& ex) {
        std::string_view what = ex.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (!what.empty() && what.front() == '[') {
            const auto close = what.find("] ");
            if (close != std::string_view::npos) what.remove_prefix(close + 2);
        }
        error_ = std::string(what);
        return false;
    }

    bool too_deep() const { return too_deep_; }
    bool over_budget() const { return over_budget_; }
    const std::string& error() const { return error_; }

  private:
    bool spend(std::size_t bytes) {
        if (bytes > budget_ - spent_) {
            over_budget_ = true;
            return false;
        }
        spent_ += bytes;
        return true;
    }

    bool enter() {
        if (++depth_ >= kMaxDepth) {
            too_deep_ = true;
            return false;
        }
        return true;
    }

    // Where the next value goes: the root, a new slot at the end of the open
    // array, or the member whose key came last. None when a full array's
    // larger buffer would exceed the budget.
    Json* slot() {
        if (open_.empty()) return &root_;
        Json& top = *open_.back();
        if (!top.is_array()) return member_;
        auto& list = top.get_ref<Json::array_t&>();
        if (list.size() == list.capacity()) {
            const std::size_t held = list.capacity();
            const std::size_t grown = held == 0 ? 1 : 2 * held;
            if (grown > list.max_size() || !spend(grown * kValueBytes)) {
                over_budget_ = true;
                return nullptr;
            }
            list.reserve(grown);
            spent_ -= held * kValueBytes;
        }
        return &list.emplace_back();
    }

    bool place(Json value) {
        Json* at = slot();
        if (at == nullptr) return false;
        *at = std::move(value);
        return true;
    }

    Json& root_;
    std::size_t budget_;
    std::size_t spent_ = 0;
    std::size_t depth_ = 0;
    std::vector<Json*> open_;  // the arrays and objects being filled, innermost last
    Json* member_ = nullptr;
    bool unique_keys_;
    std::vector<std::set<std::string>> keys_;  // of each open object, when keys must be unique
    bool too_deep_ = false;
    bool over_budget_ = false;
    std::string error_;
};

// Line and column (1-based, in bytes) of the bracket that opens the level
// where nesting reaches the limit.
std::string depth_error_text(std::string_view text) {
    std::size_t depth = 0;
    std::size_t line = 1;
    std::size_t column = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (c == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth >= kMaxDepth) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return "recursion limit exceeded at line " + std::to_string(line) + " column " + std::to_string(column);
}

void write_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        const auto cp = utf8_next(s, pos);
        if (!cp) {
            utf8_append(out, 0xFFFD);
            continue;
        }
        switch (*cp) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (*cp < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[(*cp >> 4) & 0xF]);
                    out.push_back(kHex[*cp & 0xF]);
                } else {
                    out.append(s.substr(start, pos - start));
                }
        }
    }
    out.push_back('"');
}

void newline_indent(std::string& out, std::size_t level) {
    out.push_back('\n');
    out.append(level * 2, ' ');
}

void write_value(std::string& out, const Json& v, bool pretty, std::size_t level) {
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            out += "null";
            return;
        case Json::value_t::boolean:
            out += v.get_ref<const Json::boolean_t&>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
            out += std::to_string(v.get_ref<const Json::number_integer_t&>());
            return;
        case Json::value_t::number_unsigned:
            out += std::to_string(v.get_ref<const Json::number_unsigned_t&>());
            return;
        case Json::value_t::number_float:
            out += json_float_text(v.get_ref<const Json::number_float_t&>());
            return;
        case Json::value_t::string:
            write_string(out, v.get_ref<const Json::string_t&>());
            return;
        case Json::value_t::binary:
            // Never produced by the parser; written as the empty array.
            out += "[]";
            return;
        case Json::value_t::array: {
            const auto& arr = v.get_ref<const Json::array_t&>();
            if (arr.empty()) {
                out += "[]";
                return;
            }
            out.push_back('[');
            bool first = true;
            for (const auto& el : arr) {
                if (!first) out.push_back(',');
                first = false;
                if (pretty) newline_indent(out, level + 1);
                write_value(out, el, pretty, level + 1);
            }
            if (pretty) newline_indent(out, level);
            out.push_back(']');
            return;
        }
        case Json::value_t::object: {
            const auto& obj = v.get_ref<const Json::object_t&>();
            if (obj.empty()) {
                out += "{}";
                return;
            }
            out.push_back('{');
            bool first = true;
            for (const auto& [key, el] : obj) {
                if (!first) out.push_back(',');
                first = false;
                if (pretty) newline_indent(out, level + 1);
                write_string(out, key);
                out += pretty ? ": " : ":";
                write_value(out, el, pretty, level + 1);
            }
            if (pretty) newline_indent(out, level);
            out.push_back('}');
            return;
        }
    }
}

}  // namespace

std::optional<JsonNumberForm> json_number_form(const Json& v) {
    switch (v.type()) {
        case Json::value_t::number_unsigned:
            return JsonNumberForm::Unsigned;
        case Json::value_t::number_integer:
            return v.get_ref<const Json::number_integer_t&>() < 0 ? JsonNumberForm::Negative
                                                                  : JsonNumberForm::Unsigned;
        case Json::value_t::number_float:
            return JsonNumberForm::Float;
        default:
            return std::nullopt;
    }
}

Json json_int(std::int64_t v) {
    if (v >= 0) return Json(static_cast<std::uint64_t>(v));
    return Json(v);
}

Json json_uint(std::uint64_t v) {
    return Json(v);
}

Json json_float(double v) {
    return Json(v);
}

void json_canonicalize(Json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        const auto n = v.get<std::int64_t>();
        if (n >= 0) v = Json(static_cast<std::uint64_t>(n));
    } else if (v.is_structured()) {
        // Iterating an object visits its values.
        for (auto& el : v) json_canonicalize(el);
    }
}

namespace {

// One word into the running digest; json_fingerprint spreads the bits of the end result.
std::uint64_t mix_in(std::uint64_t h, std::uint64_t v) {
    h = (h ^ v) * 0x9e3779b97f4a7c15ULL;
    return h ^ (h >> 32);
}

std::uint64_t text_digest(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h ^ text.size();
}

std::uint64_t fingerprint_into(std::uint64_t h, const Json& v) {
    if (const auto form = json_number_form(v)) {
        h = mix_in(h, 100 + static_cast<std::uint64_t>(*form));
        switch (*form) {
            case JsonNumberForm::Float: {
                const double d = v.get_ref<const Json::number_float_t&>();
                return mix_in(h, std::bit_cast<std::uint64_t>(d == 0 ? 0.0 : d));  // -0.0 equals 0.0
            }
            case JsonNumberForm::Negative:
                return mix_in(h, static_cast<std::uint64_t>(v.get_ref<const Json::number_integer_t&>()));
            case JsonNumberForm::Unsigned:
                return mix_in(h, v.get<std::uint64_t>());
        }
        return h;
    }
    h = mix_in(h, static_cast<std::uint64_t>(v.type()));
    switch (v.type()) {
        case Json::value_t::array:
            h = mix_in(h, v.size());
            for (const Json& item : v.get_ref<const Json::array_t&>()) h = fingerprint_into(h, item);
            return h;
        case Json::value_t::object:
            h = mix_in(h, v.size());
            for (const auto& [key, item] : v.get_ref<const Json::object_t&>()) {
                h = fingerprint_into(mix_in(h, text_digest(key)), item);
            }
            return h;
        case Json::value_t::string:
            return mix_in(h, text_digest(v.get_ref<const std::string&>()));
        case Json::value_t::boolean:
            return mix_in(h, v.get<bool>() ? 1 : 0);
        case Json::value_t::binary: {
            const auto& bytes = v.get_binary();
            return mix_in(
                h, text_digest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        }
        default:
            return h;
    }
}

}  // namespace

std::uint64_t json_fingerprint(const Json& v) {
    std::uint64_t x = fingerprint_into(0x6a09e667f3bcc908ULL, v);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

bool json_equal(const Json& a, const Json& b) {
    const auto fa = json_number_form(a);
    const auto fb = json_number_form(b);
    if (fa || fb) {
        if (fa != fb) return false;
        switch (*fa) {
            case JsonNumberForm::Float:
                return a.get_ref<const Json::number_float_t&>() == b.get_ref<const Json::number_float_t&>();
            case JsonNumberForm::Negative:
                return a.get_ref<const Json::number_integer_t&>() ==
                       b.get_ref<const Json::number_integer_t&>();
            case JsonNumberForm::Unsigned:
                return a.get<std::uint64_t>() == b.get<std::uint64_t>();
        }
        return false;
    }
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::array: {
            const auto& x = a.get_ref<const Json::array_t&>();
            const auto& y = b.get_ref<const Json::array_t&>();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (!json_equal(x[i], y[i])) return false;
            }
            return true;
        }
        case Json::value_t::object: {
            const auto& x = a.get_ref<const Json::object_t&>();
            const auto& y = b.get_ref<const Json::object_t&>();
            if (x.size() != y.size()) return false;
            for (auto ix = x.begin(), iy = y.begin(); ix != x.end(); ++ix, ++iy) {
                if (ix->first != iy->first || !json_equal(ix->second, iy->second)) return false;
            }
            return true;
        }
        default:
            return a == b;
    }
}

namespace {

// The last value of an array or object; none when it is empty or not one.
Json* last_value(Json& v) noexcept {
    if (auto* list = v.get_ptr<Json::array_t*>()) return list->empty() ? nullptr : &list->back();
    if (auto* map = v.get_ptr<Json::object_t*>())
        return map->empty() ? nullptr : &std::prev(map->end())->second;
    return nullptr;
}

}  // namespace

void json_release(Json& v) noexcept {
    // Values come off the ends, deepest first: each one freed is a plain value
    // or an empty container, whose destruction takes nothing.
    while (last_value(v) != nullptr) {
        Json* parent = &v;
        Json* child = last_value(v);
        while (Json* below = last_value(*child)) {
            parent = child;
            child = below;
        }
        if (auto* list = parent->get_ptr<Json::array_t*>()) {
            list->pop_back();
        } else if (auto* map = parent->get_ptr<Json::object_t*>()) {
            map->erase(std::prev(map->end()));
        }
    }
    v = nullptr;
}

namespace {

Result<Json> parse_text(std::string_view text, bool unique_keys) {
    // nlohmann skips a leading byte-order mark on its own; JSON has none, and
    // the file readers drop the one mark they accept before calling here.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return fail("JSON 형식이 올바르지 않습니다.", "expected value at line 1, column 1");
    }
    // A refused text's partial tree is released, not destroyed, so that a refusal
    // takes no more than the budget.
    Json root;
    try {
        const std::size_t budget = memory_budget(text.size());
        SaxBuilder builder(root, budget, unique_keys);
        const bool ok =
            Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
        if (ok) return root;
        json_release(root);
        if (builder.over_budget())
            return fail("JSON 형식이 올바르지 않습니다.",
                        fmt("the values need more than {} bytes of memory for {} bytes of text", budget,
                            text.size()));
        // The library quotes the bytes it last read, which may be anything.
        const std::string detail =
            builder.too_deep() ? depth_error_text(text) : printable_text(builder.error());
        return fail("JSON 형식이 올바르지 않습니다.", detail);
    } catch (const std::bad_alloc&) {
        json_release(root);
        return fail("JSON 형식이 올바르지 않습니다.", "out of memory");
    } catch (const std::exception& ex) {
        json_release(root);
        return fail("JSON 형식이 올바르지 않습니다.", printable_text(ex.what()));
    }
}

}  // namespace

Result<Json> json_parse(std::string_view text) {
    return parse_text(text, false);
}

Result<Json> json_parse_unique_keys(std::string_view text) {
    return parse_text(text, true);
}

std::string json_write(const Json& v, JsonStyle style) {
    std::string out;
    write_value(out, v, style == JsonStyle::Pretty, 0);
    return out;
}

const Json* json_find(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    const auto& map = obj.get_ref<const Json::object_t&>();
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

Json* json_find(Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto& map = obj.get_ref<Json::object_t&>();
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

std::string json_get_str(const Json& obj, std::string_view key) {
    const Json* v = json_find(obj, key);
    if (v == nullptr || !v->is_string()) return {};
    return v->get_ref<const Json::string_t&>();
}

std::optional<std::int64_t> json_number_as_i64(const Json& v) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    switch (v.type()) {
        case Json::value_t::number_integer:
            return v.get_ref<const Json::number_integer_t&>();
        case Json::value_t::number_unsigned: {
            const auto u = v.get_ref<const Json::number_unsigned_t&>();
            return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
        }
        case Json::value_t::number_float: {
            const double f = v.get_ref<const Json::number_float_t&>();
            if (std::isnan(f)) return 0;
            // 2^63 is exactly representable; anything at or above it saturates.
            if (f >= 9223372036854775808.0) return kMax;
            if (f <= -9223372036854775808.0) return kMin;
            return static_cast<std::int64_t>(f);
        }
        default:
            return std::nullopt;
    }
}

std::int64_t json_get_i64(const Json& obj, std::string_view key) {
    const Json* v = json_find(obj, key);
    if (v == nullptr) return 0;
    return json_number_as_i64(*v).value_or(0);
}

std::optional<double> json_number_as_f64(const Json& v) {
    switch (v.type()) {
        case Json::value_t::number_integer:
            return static_cast<double>(v.get_ref<const Json::number_integer_t&>());
        case Json::value_t::number_unsigned:
            return static_cast<double>(v.get_ref<const Json::number_unsigned_t&>());
        case Json::value_t::number_float:
            return v.get_ref<const Json::number_float_t&>();
        default:
            return std::nullopt;
    }
}

std::optional<std::string_view> json_as_str(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    return std::string_view(v.get_ref<const Json::string_t&>());
}

std::optional<bool> json_get_bool(const Json& obj, std::string_view key) {
    const Json* v = json_find(obj, key);
    if (v == nullptr || !v->is_boolean()) return std::nullopt;
    return v->get_ref<const Json::boolean_t&>();
}

std::string json_invalid_type_text(const Json& found, std::string_view expected) {
    std::string what;
    switch (found.type()) {
        case Json::value_t::null:
            what = "null";
            break;
        case Json::value_t::boolean:
            what = found.get<bool>() ? "boolean `true`" : "boolean `false`";
            break;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            what = "integer `" + json_write(found) + "`";
            break;
        case Json::value_t::number_float:
            what = "floating point `" + json_write(found) + "`";
            break;
        case Json::value_t::string:
            what = "string " + json_write(found);
            break;
        case Json::value_t::array:
        case Json::value_t::binary:
            what = "sequence";
            break;
        case Json::value_t::object:
            what = "map";
            break;
        case Json::value_t::discarded:
            what = "discarded value";
            break;
    }
    return "invalid type: " + what + ", expected " + std::string(expected);
}

}  // namespace tav
