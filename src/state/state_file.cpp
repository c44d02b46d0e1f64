/*
 * Turns the engine's live settings into JSON text on disk and back, with the account token sealed
 * on the way out and opened on the way in. build_state_file copies the engine's values, and
 * write_state_json checks the paths, orders the keys and replaces the file through the atomic
 * writer. load_state_file drops a byte-order mark and hands the text to read_state, which checks
 * syntax, then repeated keys, then field types, and opens the token last. Keys outside kKnownKeys
 * pass through `extra` in both directions.
 */
#include "state/state_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

#include "core/path.h"
#include "core/text.h"
#include "core/utf8.h"
#include "steps/step.h"
#include "tvr/atomic_write.h"
#include "tvr/file_ops.h"

namespace tav {

namespace {

// Must match the entry calls in write_state_json and the key branches in read_state. A field
// missing here could be repeated in the file unnoticed, and written twice if `extra` held it.
constexpr std::array<std::string_view, 6> kKnownKeys = {"last_file",  "recent",    "cloud",
                                                        "cloud_sent", "cloud_rev", "geometry"};

bool is_known_key(std::string_view key) {
    return std::find(kKnownKeys.begin(), kKnownKeys.end(), key) != kKnownKeys.end();
}

// The DOM keeps the last of repeated keys; a known key given twice must make
// the file invalid, so the text is walked once more for the top level's keys.
class TopLevelKeys final : public nlohmann::json_sax<Json> {
  public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        ++depth_;
        return true;
    }
    // Depth 1 is inside the root object, so "email" within "cloud" (depth 2) is not counted. Only
    // known top-level keys reach insert, whose false result means the key was seen before.
    // Returning false stops the walk at the first repeat.
    bool key(string_t& k) override {
        if (depth_ == 1 && is_known_key(k) && !seen_.insert(k).second) repeated_ = k;
        return repeated_.empty();
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    const std::string& repeated() const { return repeated_; }

  private:
    std::size_t depth_ = 0;
    std::set<std::string> seen_;
    std::string repeated_;
};

std::unexpected<Error> invalid(std::string detail) {
    return std::unexpected(Error{"상태 파일 형식이 올바르지 않습니다.", std::move(detail)});
}

// UTF-8 of a path, none when the path is not valid Unicode (unpaired UTF-16
// surrogates on Windows, invalid byte sequences elsewhere).
std::optional<std::string> strict_utf8(const std::filesystem::path& p) {
    const auto& native = p.native();
#ifdef _WIN32
    // A high unit D800-DBFF needs a low unit DC00-DFFF after it, and the pair is stepped over
    // together. D83D DE00 passes; D83D 0041 fails, as does a low unit on its own.
    for (std::size_t i = 0; i < native.size(); ++i) {
        const auto u = static_cast<std::uint32_t>(native[i]);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= native.size()) return std::nullopt;
            const auto low = static_cast<std::uint32_t>(native[i + 1]);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
    }
    return path_to_utf8(p);
#else
    if (!utf8_valid(native)) return std::nullopt;
    return std::string(native);
#endif
}

std::string display_name(const std::filesystem::path& path) {
    const auto name = path.filename();
    return utf8_sanitize(path_to_utf8(name.empty() ? path : name));
}

// Shifts a value under its top-level key: a closing "]" at column 0 of its own text lands at
// column 2. The first line stays as it is because it follows the key.
std::string indent_nested(std::string text) {
    // Strings never hold a raw line break, so every one starts a nested line.
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        out.push_back(c);
        if (c == '\n') out += "  ";
    }
    return out;
}

// from_chars takes a minus but no plus, so one plus is removed first: "+120" gives 120, "++120"
// gives none. The number must fill the whole text and fit 32 bits, so "12a" and "2147483648" give
// none.
std::optional<std::int32_t> parse_i32(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || s.starts_with('+')) return std::nullopt;
    std::int32_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::string geometry_text(const WindowRect& r) {
    return fmt("{}x{}+{}+{}", r.x, r.y, r.width, r.height);
}

// For "120x80+1164+681", x is 120 and the rest splits at each plus into 80, 1164 and 681 for y,
// width and height. "-8x-8+800+600" works too, since a minus belongs to its number.
std::optional<WindowRect> parse_geometry(const Json& value) {
    if (value.is_string()) {
        const std::string_view text = trim_unicode(value.get_ref<const std::string&>());
        const auto cross = text.find('x');
        if (cross == std::string_view::npos) return std::nullopt;
        const auto x = parse_i32(text.substr(0, cross));
        std::string_view rest = text.substr(cross + 1);
        std::array<std::int32_t, 3> parts{};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto plus = rest.find('+');
            // The first two numbers need a plus after them and the third must have none, so both
            // "120x80+1164" and a text with one number too many are refused.
            if ((i < 2) == (plus == std::string_view::npos)) return std::nullopt;
            const auto n = parse_i32(rest.substr(0, plus));
            if (!n) return std::nullopt;
            parts[i] = *n;
            rest = plus == std::string_view::npos ? std::string_view{} : rest.substr(plus + 1);
        }
        if (!x) return std::nullopt;
        return WindowRect{*x, parts[0], parts[1], parts[2]};
    }
    // The array [1164, 681, 120, 80] is reordered to x 120, y 80, width 1164, height 681.
    const auto region = parse_region(&value);
    if (!region) return std::nullopt;
    return WindowRect{(*region)[2], (*region)[3], (*region)[0], (*region)[1]};
}

// The source holds references into the engine; the result holds copies and stays valid when those
// change. Extra state that is not an object becomes an empty one.
StateFile build_state_file(const StateSource& source) {
    StateFile s;
    s.last_file = source.current_file;
    s.recent = source.recent;
    s.cloud = Cloud{source.email, source.token};
    s.cloud_sent = source.cloud_sent;
    s.cloud_rev = source.cloud_rev;
    s.geometry = source.window ? Json(geometry_text(*source.window)) : Json();
    s.extra = source.extra_state.is_object() ? source.extra_state : Json::object();
    return s;
}

Result<void> write_state_json(const std::filesystem::path& target, const StateFile& state,
                              TokenProtector& protector) {
    Json last_file;
    // Paths are checked before anything reaches the disk, so one bad path fails the save and
    // leaves the previous file as it was. Without a last file the value stays null, which
    // read_state accepts.
    if (state.last_file) {
        const auto text = strict_utf8(*state.last_file);
        if (!text) return fail("저장 형식 오류. path contains invalid UTF-8 characters");
        last_file = *text;
    }
    Json recent = Json::array();
    for (const auto& p : state.recent) {
        const auto text = strict_utf8(p);
        if (!text) return fail("저장 형식 오류. path contains invalid UTF-8 characters");
        recent.push_back(*text);
    }
    Json cloud = Json::object();
    cloud["email"] = state.cloud.email;
    cloud["token"] = seal_token(protector, state.cloud.token).value_or(std::string());
    Json sent = Json::object();
    for (const auto& [k, v] : state.cloud_sent) sent[k] = v;
    Json rev = Json::object();
    for (const auto& [k, v] : state.cloud_rev) rev[k] = json_int(v);

    std::string out = "{";
    bool first = true;
    // Appending entries by hand keeps them in call order, whatever order a Json object gives its
    // keys. The comma goes before each entry but the first, so none trails.
    const auto entry = [&](std::string_view key, const Json& value) {
        out += first ? "\n  " : ",\n  ";
        first = false;
        out += json_write(Json(std::string(key)));
        out += ": ";
        out += indent_nested(json_write_pretty(value));
    };
    entry("last_file", last_file);
    entry("recent", recent);
    entry("cloud", cloud);
    entry("cloud_sent", sent);
    entry("cloud_rev", rev);
    entry("geometry", state.geometry);
    if (state.extra.is_object()) {
        // A known key inside `extra` is dropped: written a second time, it would make the file
        // invalid as a duplicate on the next read.
        for (const auto& [key, value] : state.extra.items())
            if (!is_known_key(key)) entry(key, value);
    }
    out += "\n}";

    if (auto written = tvr::write_file_atomic(target, out); !written)
        return fail(fmt("{} 파일을 저장하지 못했습니다. {}", display_name(target), written.error().message),
                    written.error().detail);
    return {};
}

Result<void> write_state_json(const std::filesystem::path& target, const StateFile& state) {
    const auto protector = make_platform_token_protector();
    return write_state_json(target, state, *protector);
}

namespace {

Result<StateFile> read_state(std::string_view text, TokenProtector& protector, bool& plain_token) {
    auto parsed = json_parse(text);
    if (!parsed) return invalid(parsed.error().detail);
    Json& root = *parsed;
    if (!root.is_object()) return invalid(json_invalid_type_text(root, "struct StateFile"));
    TopLevelKeys keys;
    // The root is known to be an object here, which is what makes depth 1 the top level. The
    // walk's result is ignored because json_parse has already accepted the text; only the recorded
    // name matters.
    Json::sax_parse(text.begin(), text.end(), &keys, Json::input_format_t::json, true);
    if (!keys.repeated().empty()) return invalid(fmt("duplicate field `{}`", keys.repeated()));

    StateFile s;
    for (auto& [key, v] : root.get_ref<Json::object_t&>()) {
        if (key == "last_file") {
            if (v.is_string())
                s.last_file = path_from_utf8(v.get_ref<const std::string&>());
            else if (!v.is_null())
                return invalid(json_invalid_type_text(v, "a string"));
        } else if (key == "recent") {
            if (!v.is_array()) return invalid(json_invalid_type_text(v, "a sequence"));
            for (const Json& p : v) {
                if (!p.is_string()) return invalid(json_invalid_type_text(p, "a string"));
                s.recent.push_back(path_from_utf8(p.get_ref<const std::string&>()));
            }
        } else if (key == "cloud") {
            if (!v.is_object()) return invalid(json_invalid_type_text(v, "struct Cloud"));
            for (const auto& [ck, cv] : v.items()) {
                // Other keys in this object are skipped, so the next save drops them. Unknown
                // top-level keys do survive, in `extra`.
                if (ck != "email" && ck != "token") continue;
                if (!cv.is_string()) return invalid(json_invalid_type_text(cv, "a string"));
                if (ck == "email")
                    s.cloud.email = cv.get<std::string>();
                else
                    s.cloud.token = cv.get<std::string>();
            }
        } else if (key == "cloud_sent") {
            if (!v.is_object()) return invalid(json_invalid_type_text(v, "a map"));
            for (const auto& [name, digest] : v.items()) {
                if (!digest.is_string()) return invalid(json_invalid_type_text(digest, "a string"));
                s.cloud_sent[name] = digest.get<std::string>();
            }
        } else if (key == "cloud_rev") {
            if (!v.is_object()) return invalid(json_invalid_type_text(v, "a map"));
            for (const auto& [name, n] : v.items()) {
                const auto form = json_number_form(n);
                // Revisions must be whole and fit a signed 64-bit value: 9223372036854775807 is
                // taken, while 9223372036854775808 arrives as unsigned and is refused, since the
                // cast below would turn it negative.
                if (!form || *form == JsonNumberForm::Float ||
                    (n.is_number_unsigned() &&
                     n.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
                    return invalid(json_invalid_type_text(n, "i64"));
                s.cloud_rev[name] = n.is_number_unsigned() ? static_cast<std::int64_t>(n.get<std::uint64_t>())
                                                           : n.get<std::int64_t>();
            }
        } else if (key == "geometry") {
            // Kept whatever its type, so an odd rectangle does not make the whole file invalid;
            // parse_geometry judges it separately.
            s.geometry = std::move(v);
        } else {
            s.extra[key] = std::move(v);
        }
    }
    // Opened after the fields have passed, so a faulty file does not reach the protector. A token
    // that cannot be opened becomes empty and the rest of the state is still used.
    auto opened = open_token(protector, s.cloud.token);
    s.cloud.token = std::move(opened.token);
    plain_token = opened.was_plain;
    return s;
}

}  // namespace

Result<StateFile> read_state_file(std::string_view text, TokenProtector& protector) {
    bool plain_token = false;
    return read_state(text, protector, plain_token);
}

StateLoad load_state_file(const std::filesystem::path& path, TokenProtector& protector) {
    StateLoad load;
    auto bad_copy = path;
    bad_copy += ".bad";
    auto bytes = tvr::read_whole_file(path);
    if (!bytes) {
        // A missing file is no fault: the defaults of StateLoad, with outcome `missing`, are
        // returned as they are.
        if (bytes.error().not_found) return load;
        // Unreadable now, perhaps fine later: move it aside before the first
        // save replaces it.
        load.outcome = StateLoad::Outcome::unreadable;
        load.detail = bytes.error().text;
        load.kept_aside = tvr::rename_replace(path, bad_copy).has_value();
        return load;
    }
    std::string_view text = *bytes;
    // The mark is cut from the view only; `*bytes` still holds it, so the ".bad" copy below
    // matches the file that was read.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

    bool plain_token = false;
    auto state = read_state(text, protector, plain_token);
    if (!state) {
        load.outcome = StateLoad::Outcome::invalid;
        load.detail = state.error().detail;
        load.kept_aside = tvr::write_file_atomic(bad_copy, *bytes).has_value();
        return load;
    }
    load.state = std::move(*state);
    load.outcome = StateLoad::Outcome::loaded;
    // The result is ignored because the load has succeeded either way, and load.state keeps the
    // opened token in memory.
    if (plain_token) (void)write_state_json(path, load.state, protector);
    return load;
}

StateLoad load_state_file(const std::filesystem::path& path) {
    const auto protector = make_platform_token_protector();
    return load_state_file(path, *protector);
}

}  // namespace tav
