/*
 * Rebuilds an edited step from scratch: normalize_step() looks its kind up in a table and runs
 * that kind's reader, which checks fields of the input and puts the accepted ones into a new
 * object. Keys that no reader asks for are therefore dropped without being listed anywhere. Small
 * field readers return either a value or a Fault, and the kind readers pass the first Fault
 * straight up, so the order of their calls decides which message the user sees. A half-filled
 * output is discarded on a Fault. The table-row helper at the end stands apart and accepts what
 * the readers refuse.
 */
#include "steps/normalize.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "core/base64.h"
#include "core/text.h"
#include "core/utf8.h"
#include "image_find/png_decode.h"
#include "input/key_names.h"

namespace tav {

namespace {

constexpr const char* kNeedText = "문자열을 입력하세요";
constexpr const char* kBadChoice = "동작 옵션을 확인하세요";
constexpr const char* kNeedInt = "{}은(는) 정수여야 합니다";
constexpr const char* kNeedSeconds = "{}은(는) 0 이상의 숫자여야 합니다";
constexpr const char* kBadTol = "허용 오차는 0부터 255까지입니다";
constexpr const char* kBadColor = "색은 #rrggbb 형식이어야 합니다";
constexpr const char* kBadRows = "표 데이터의 행과 열을 확인하세요";

// Each reader returns none on success or the message that ends the work.
using Fault = std::optional<std::string>;

// One run's input and output. `in` is a reference, so the step must outlive the reader, and `out`
// must start as an object because put() throws on any other type.
struct Reader {
    const Step& in;
    Json out;

    const Json* find(std::string_view key) const { return json_find(in, key); }

    void put(std::string_view key, Json value) {
        out.get_ref<Json::object_t&>().insert_or_assign(std::string(key), std::move(value));
    }
};

// Absent (none), a text (its view), or a value of another type.
struct NotText {};
using TextField = std::variant<std::monostate, std::string_view, NotText>;

// The view points into the input step, so it is good only while that step lives unchanged. Callers
// copy it into a std::string before storing it.
TextField text_field(const Reader& r, std::string_view key) {
    const Json* v = r.find(key);
    if (v == nullptr) return std::monostate{};
    if (!v->is_string()) return NotText{};
    return std::string_view(v->get_ref<const std::string&>());
}

// A required text key: "문자열을 입력하세요" for another type, `missing` when
// absent or blank; the trimmed text otherwise.
std::variant<std::string, Fault> required_text(const Reader& r, std::string_view key, const char* missing) {
    const TextField f = text_field(r, key);
    // The Fault is spelled out because a plain std::string returned here would be taken as the
    // successful text.
    if (std::holds_alternative<NotText>(f)) return Fault(kNeedText);
    if (std::holds_alternative<std::monostate>(f)) return Fault(missing);
    const std::string_view trimmed = trim_unicode(std::get<std::string_view>(f));
    // Blank counts as missing, so a title of three spaces gets the same message as no title at
    // all.
    if (trimmed.empty()) return Fault(missing);
    return std::string(trimmed);
}

// An optional text key: absent gives `fallback`; another type is refused.
std::variant<std::string, Fault> optional_text(const Reader& r, std::string_view key, bool trim,
                                               std::string_view fallback = {}) {
    const TextField f = text_field(r, key);
    if (std::holds_alternative<NotText>(f)) return Fault(kNeedText);
    if (std::holds_alternative<std::monostate>(f)) return std::string(fallback);
    const std::string_view text = std::get<std::string_view>(f);
    return std::string(trim ? trim_unicode(text) : text);
}

// The text must match exactly, without trimming or case folding: "tap" passes, "Tap" and " tap"
// are refused. `fallback` is returned unchecked, so callers must pass a value they can store.
std::variant<std::string, Fault> read_choice_field(const Reader& r, std::string_view key,
                                                   std::string_view fallback,
                                                   std::initializer_list<std::string_view> allowed) {
    const TextField f = text_field(r, key);
    if (std::holds_alternative<NotText>(f)) return Fault(kNeedText);
    if (std::holds_alternative<std::monostate>(f)) return std::string(fallback);
    const std::string_view text = std::get<std::string_view>(f);
    for (const auto a : allowed) {
        if (text == a) return std::string(text);
    }
    return Fault(kBadChoice);
}

// Accepts what value_as_int() does, so the text " 12 " gives 12, while 12.0 and "12.0" are refused
// with the label in the message. The range is left to the caller.
std::variant<std::int64_t, Fault> read_int_field(const Reader& r, std::string_view key, std::int64_t fallback,
                                                 std::string_view label) {
    const Json* v = r.find(key);
    if (v == nullptr) return fallback;
    if (const auto n = value_as_int(*v)) return *n;
    return Fault(fmt(kNeedInt, label));
}

// A decimal floating-point text: optional sign, digits with an optional
// fraction and exponent; "inf" and "nan" are read (and refused later as not
// finite).
std::optional<double> parse_decimal(std::string_view text) {
    std::string_view s = text;
    // from_chars() takes a leading '-' but no '+', so the plus is removed by hand. The second sign
    // check keeps "+-5" from then being read as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // from_chars() leaves `value` untouched when the number is out of range, so strtod() supplies
    // the limit: "1e400" becomes infinity and "1e-400" becomes zero or close to it. The copy gives
    // strtod() the terminating null that a view lacks.
    if (ec == std::errc::result_out_of_range) {
        // Magnitudes past the double range read as infinity or zero, as a
        // decimal reader does; both end up checked below.
        std::string copy(s);
        char* stop = nullptr;
        value = std::strtod(copy.c_str(), &stop);
        if (stop != copy.c_str() + copy.size()) return std::nullopt;
        return value;
    }
    // The whole text must be used up: "1.5s" parses as 1.5 but stops before the end, so it is
    // refused.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Expects a finite value, which
// read_number_field() checks beforehand.
double round_half_even(double x) {
    const double fl = std::floor(x);
    const double diff = x - fl;
    if (diff < 0.5) return fl;
    if (diff > 0.5) return fl + 1.0;
    return std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
}

// Reads a number or a decimal text and rounds it to 1/scale. With scale 10, 1.26 becomes 12.6,
// then 13, then 1.3; 0.25 becomes 2.5, then 2, then 0.2. An absent key returns `fallback` without
// checking or rounding it.
std::variant<double, Fault> read_number_field(const Reader& r, std::string_view key, double fallback,
                                              std::string_view label, double scale) {
    const Json* v = r.find(key);
    if (v == nullptr) return fallback;
    std::optional<double> value = json_number_as_f64(*v);
    if (!value && v->is_string()) value = parse_decimal(trim_unicode(v->get_ref<const std::string&>()));
    if (!value || !std::isfinite(*value) || *value < 0.0) return Fault(fmt(kNeedSeconds, label));
    const double scaled = *value * scale;
    // A huge but finite value can overflow when scaled, as 1e308 does with scale 10. It is then
    // kept unrounded, since rounding would turn it into infinity.
    if (!std::isfinite(scaled)) return *value;
    return round_half_even(scaled) / scale;
}

// Stores "x" and "y" in every successful case, as 0 when absent. With `here` set, an unreadable
// coordinate also becomes 0 instead of a Fault, and "win" is not carried over. "here" and "win"
// are written only when they are set, so a plain screen point has neither key.
Fault read_point_fields(Reader& r, bool here) {
    for (const auto& [key, label] : {std::pair<const char*, const char*>{"x", "X"}, {"y", "Y"}}) {
        std::int64_t n = 0;
        if (const Json* v = r.find(key)) {
            if (const auto parsed = value_as_int(*v)) {
                n = *parsed;
            } else if (!here) {
                return fmt(kNeedInt, label);
            }
        }
        r.put(key, json_int(n));
    }
    if (here) {
        r.put("here", true);
        return std::nullopt;
    }
    auto win = optional_text(r, "win", true);
    if (auto* f = std::get_if<Fault>(&win)) return *f;
    if (auto& w = std::get<std::string>(win); !w.empty()) r.put("win", std::move(w));
    return std::nullopt;
}

// The title is stored trimmed and must not be blank. "exact" is always written, as false when
// absent.
Fault read_title_fields(Reader& r) {
    auto title = required_text(r, "title", "창 제목을 입력하세요");
    if (auto* f = std::get_if<Fault>(&title)) return *f;
    r.put("title", std::move(std::get<std::string>(title)));
    r.put("exact", value_truthy(r.find("exact")));
    return std::nullopt;
}

// Both ends of 0 to 255 are allowed. The caller chooses the default, because colour tests and
// image searches use different ones.
Fault read_tol_field(Reader& r, std::int64_t fallback) {
    auto tol = read_int_field(r, "tol", fallback, "허용 오차");
    if (auto* f = std::get_if<Fault>(&tol)) return *f;
    const std::int64_t n = std::get<std::int64_t>(tol);
    if (n < 0 || n > 255) return Fault(kBadTol);
    r.put("tol", json_int(n));
    return std::nullopt;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Runs the point, colour and tolerance checks in that order. The '#' is optional on input and the
// stored form is lower case, so "FFAA00" becomes "#ffaa00". Only an absent colour becomes white;
// an empty text fails the length check.
Fault read_color_fields(Reader& r) {
    if (auto f = read_point_fields(r, false)) return f;
    auto color = optional_text(r, "color", true, "#ffffff");
    if (auto* f = std::get_if<Fault>(&color)) return *f;
    std::string_view digits = std::get<std::string>(color);
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    if (digits.size() != 6) return Fault(kBadColor);
    std::string stored = "#";
    for (const char c : digits) {
        if (!is_hex_digit(c)) return Fault(kBadColor);
        stored.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    r.put("color", std::move(stored));
    return read_tol_field(r, kPixelTolDefault);
}

// The template must be canonical base64 of a picture the PNG decoder accepts
// (which refuses headers declaring more than it will ever search).
bool is_png_template(std::string_view base64) {
    const auto bytes = base64_decode(base64);
    if (!bytes) return false;
    // The decoded picture is thrown away; only whether decoding succeeded matters here.
    return decode_png(std::span<const std::uint8_t>(bytes->data(), bytes->size())).has_value();
}

Fault read_image_fields(Reader& r) {
    auto image = required_text(r, "image", "이미지를 캡처하세요");
    if (auto* f = std::get_if<Fault>(&image)) return *f;
    // A reference into `image`, so the text can be checked in place and moved out once, after the
    // region and name have also passed.
    std::string& base64 = std::get<std::string>(image);
    if (!is_png_template(base64)) return Fault("이미지를 다시 캡처하세요");

    const auto region = parse_region(r.find("region"));
    // Each side must span at least 8: [0, 0, 8, 8] passes, [0, 0, 7, 8] does not, and reversed
    // corners fail with a negative span. The subtraction is done in 64 bits because the difference
    // of two 32-bit values can overflow.
    if (!region || std::int64_t{(*region)[2]} - (*region)[0] < 8 ||
        std::int64_t{(*region)[3]} - (*region)[1] < 8) {
        return Fault("검색 영역을 지정하세요");
    }
    auto name = optional_text(r, "name", true);
    if (auto* f = std::get_if<Fault>(&name)) return *f;
    std::string& label = std::get<std::string>(name);

    r.put("image", std::move(base64));
    Json area = Json::array();
    for (const std::int32_t n : *region) area.push_back(json_int(n));
    r.put("region", std::move(area));
    // A blank name is replaced here rather than through the fallback of optional_text(), which
    // would cover only an absent key.
    r.put("name", label.empty() ? std::string("이미지") : std::move(label));
    return read_tol_field(r, kImageTolDefault);
}

// One cell that is not a text refuses the whole list. An empty array is accepted and gives an
// empty list.
std::variant<Json, Fault> read_text_list(const Json& v) {
    if (!v.is_array()) return Fault(kBadRows);
    Json out = Json::array();
    for (const Json& el : v) {
        if (!el.is_string()) return Fault(kBadRows);
        out.push_back(std::string(trim_unicode(el.get_ref<const std::string&>())));
    }
    return out;
}

// --- kinds -----------------------------------------------------------------

Fault read_key(Reader& r) {
    auto key = required_text(r, "key", "키를 눌러 지정하세요");
    if (auto* f = std::get_if<Fault>(&key)) return *f;
    std::string& name = std::get<std::string>(key);
    // Any single character passes without a lookup, so "한" is accepted; a longer name must be one
    // that key_name_to_vk() knows.
    if (utf8_char_count(name) != 1 && !key_name_to_vk(name)) return Fault("실행할 키를 다시 지정하세요");
    r.put("key", std::move(name));

    auto action = read_choice_field(r, "action", "tap", {"tap", "press", "release", "down", "up"});
    if (auto* f = std::get_if<Fault>(&action)) return *f;
    // "down" and "up" are stored as "press" and "release", so the test for "tap" below and later
    // readers of the step meet one spelling.
    const std::string stored = normalize_key_action(std::get<std::string>(action));
    r.put("action", stored);

    if (stored == "tap") {
        // A bad hold is not worth refusing the step for: it counts as none.
        const auto hold = read_number_field(r, "hold", 0.0, "누르는 시간", 100.0);
        const double* seconds = std::get_if<double>(&hold);
        // A hold that rounds to nothing is left out too: 0.004 times 100 is 0.4, which rounds to
        // 0. Hundredths are the finest step kept.
        if (seconds != nullptr && *seconds > 0.0) r.put("hold", json_float(*seconds));
    }
    return std::nullopt;
}

// The text is kept untrimmed, since leading and trailing spaces may be part of what is to be
// entered. An empty text is accepted.
Fault read_text(Reader& r) {
    auto text = optional_text(r, "text", false);
    if (auto* f = std::get_if<Fault>(&text)) return *f;
    r.put("text", std::move(std::get<std::string>(text)));
    r.put("seq", value_truthy(r.find("seq")));
    r.put("paste", value_truthy(r.find("paste")));
    return std::nullopt;
}

Fault read_seconds(Reader& r, std::string_view key, double fallback, std::string_view label, double scale) {
    auto v = read_number_field(r, key, fallback, label, scale);
    if (auto* f = std::get_if<Fault>(&v)) return *f;
    r.put(key, json_float(std::get<double>(v)));
    return std::nullopt;
}

Fault read_mouse(Reader& r) {
    // Read before the coordinates because it decides whether bad ones are refused or become 0.
    const bool here = value_truthy(r.find("here"));
    if (auto f = read_point_fields(r, here)) return f;
    auto button = read_choice_field(r, "button", "none", {"none", "left", "right", "middle"});
    if (auto* f = std::get_if<Fault>(&button)) return *f;
    auto action = read_choice_field(r, "action", "click",
                                    {"click", "double", "down", "up", "press", "release", "move", "scroll"});
    if (auto* f = std::get_if<Fault>(&action)) return *f;
    std::string& b = std::get<std::string>(button);
    std::string& a = std::get<std::string>(action);
    // A move has no action of its own in the stored form: it becomes a "click" with button "none",
    // whatever button was given. This has to happen before both fields are put.
    if (a == "move") {
        b = "none";
        a = "click";
    } else {
        a = normalize_key_action(a);
    }
    r.put("button", b);
    r.put("action", a);
    // "amount" is stored for scrolling alone, so changing a step to another action drops it. The
    // default is -3, and neither sign nor size is limited.
    if (a == "scroll") {
        auto amount = read_int_field(r, "amount", -3, "휠 칸 수");
        if (auto* f = std::get_if<Fault>(&amount)) return *f;
        r.put("amount", json_int(std::get<std::int64_t>(amount)));
    }
    return std::nullopt;
}

Fault read_run(Reader& r) {
    auto cmd = required_text(r, "cmd", "실행할 대상을 입력하세요");
    if (auto* f = std::get_if<Fault>(&cmd)) return *f;
    r.put("cmd", std::move(std::get<std::string>(cmd)));
    auto args = optional_text(r, "args", true);
    if (auto* f = std::get_if<Fault>(&args)) return *f;
    r.put("args", std::move(std::get<std::string>(args)));
    r.put("wait", value_truthy(r.find("wait")));
    return std::nullopt;
}

// Checks only that a name is given; whether such a macro exists is not looked up here.
Fault read_call(Reader& r) {
    auto name = required_text(r, "name", "호출할 매크로가 없습니다");
    if (auto* f = std::get_if<Fault>(&name)) return *f;
    r.put("name", std::move(std::get<std::string>(name)));
    return std::nullopt;
}

Fault read_activate(Reader& r) {
    if (auto f = read_title_fields(r)) return f;
    // The timeout is kept in tenths of a second: 4.96 is stored as 5.0.
    return read_seconds(r, "timeout", 5.0, "제한 시간", 10.0);
}

Fault read_wait_pixel(Reader& r) {
    if (auto f = read_color_fields(r)) return f;
    if (auto f = read_seconds(r, "timeout", 10.0, "제한 시간", 10.0)) return f;
    auto until = read_choice_field(r, "until", "match", {"match", "differ"});
    if (auto* f = std::get_if<Fault>(&until)) return *f;
    r.put("until", std::move(std::get<std::string>(until)));
    return std::nullopt;
}

Fault read_find_image(Reader& r) {
    if (auto f = read_image_fields(r)) return f;
    if (auto f = read_seconds(r, "timeout", 10.0, "제한 시간", 10.0)) return f;
    const Json* click = r.find("click");
    // An absent "click" means true, unlike the other flags, which value_truthy() turns into false
    // when absent. Hence the separate null test.
    r.put("click", click == nullptr ? true : value_truthy(click));
    return std::nullopt;
}

// "cond" picks the one group of fields that is read. Keys belonging to another condition, such as
// a "title" left over in a pixel test, do not reach the output.
Fault read_if_start(Reader& r) {
    auto cond = read_choice_field(r, "cond", "pixel", {"pixel", "window", "image"});
    if (auto* f = std::get_if<Fault>(&cond)) return *f;
    const std::string c = std::get<std::string>(cond);
    r.put("cond", c);
    r.put("negate", value_truthy(r.find("negate")));
    if (c == "pixel") return read_color_fields(r);
    if (c == "window") return read_title_fields(r);
    return read_image_fields(r);
}

Fault read_loop_start(Reader& r) {
    auto step = read_int_field(r, "step", 1, "간격");
    if (auto* f = std::get_if<Fault>(&step)) return *f;
    // A step below 1 is refused before "start" and "stop" are read, so its message comes first.
    // Those two are not compared with each other: start 10 with stop 1 passes.
    if (std::get<std::int64_t>(step) < 1) return Fault("간격은 1 이상이어야 합니다");
    auto start = read_int_field(r, "start", 1, "시작");
    if (auto* f = std::get_if<Fault>(&start)) return *f;
    auto stop = read_int_field(r, "stop", 10, "중지");
    if (auto* f = std::get_if<Fault>(&stop)) return *f;
    r.put("start", json_int(std::get<std::int64_t>(start)));
    r.put("stop", json_int(std::get<std::int64_t>(stop)));
    r.put("step", json_int(std::get<std::int64_t>(step)));
    return std::nullopt;
}

Fault read_data_start(Reader& r) {
    const Json* rows = r.find("rows");
    // An absent table, a wrong type and an empty array share one message. A single row that is
    // itself an empty array is enough to pass.
    if (rows == nullptr || !rows->is_array() || rows->empty())
        return Fault("표 데이터를 한 줄 이상 넣으세요");
    Json header = Json::array();
    if (const Json* h = r.find("header")) {
        auto list = read_text_list(*h);
        if (auto* f = std::get_if<Fault>(&list)) return *f;
        header = std::move(std::get<Json>(list));
    }
    // The table is built aside and put only after every row has passed. Row lengths are not
    // compared with the header or with each other.
    Json table = Json::array();
    for (const Json& row : *rows) {
        auto list = read_text_list(row);
        if (auto* f = std::get_if<Fault>(&list)) return *f;
        table.push_back(std::move(std::get<Json>(list)));
    }
    auto path = optional_text(r, "path", false);
    if (auto* f = std::get_if<Fault>(&path)) return *f;
    r.put("header", std::move(header));
    r.put("rows", std::move(table));
    r.put("path", std::move(std::get<std::string>(path)));
    return std::nullopt;
}

Fault read_divider(Reader& r) {
    auto text = optional_text(r, "text", true);
    if (auto* f = std::get_if<Fault>(&text)) return *f;
    r.put("text", std::move(std::get<std::string>(text)));
    return std::nullopt;
}

// Has no fields to read, but needs its entry in the table so that normalize_step() accepts the
// kind and returns a step holding just "type".
Fault read_else(Reader&) {
    return std::nullopt;
}

struct KindReader {
    std::string_view kind;
    Fault (*read)(Reader&);
};

// The kinds that can be edited; normalize_step() refuses any other. To add a kind, write its
// reader and list it here. The delay entry rounds to thousandths, so 1.2346 seconds is stored as
// 1.235.
constexpr KindReader kEditableKinds[] = {
    {"key", read_key},
    {"text", read_text},
    {"delay", [](Reader& r) { return read_seconds(r, "sec", 1.0, "지연 시간", 1000.0); }},
    {"mouse", read_mouse},
    {"run", read_run},
    {"call", read_call},
    {"activate", read_activate},
    {"wait_pixel", read_wait_pixel},
    {"find_image", read_find_image},
    {"if_start", read_if_start},
    {"else", read_else},
    {"loop_start", read_loop_start},
    {"data_start", read_data_start},
    {"divider", read_divider},
};

}  // namespace

Result<Step> normalize_step(const Step& step) {
    try {
        // A view into `step`. A missing "type" or one that is not a text gives an empty kind,
        // which matches no entry and ends in the refusal below.
        const std::string_view kind = step_kind(step);
        for (const auto& k : kEditableKinds) {
            if (k.kind != kind) continue;
            Reader r{step, Json::object()};
            r.put("type", std::string(kind));
            if (auto fault = k.read(r)) return fail(std::move(*fault));
            // The explicit move is needed because `out` is a member of `r`, and returning a member
            // would otherwise copy the whole step.
            return std::move(r.out);
        }
        return fail("편집할 수 없는 동작입니다");
    } catch (const std::exception& ex) {
        // Only allocation can throw here; the step is refused rather than lost.
        return fail("편집할 수 없는 동작입니다", ex.what());
    }
}

// Lenient where read_text_list() is strict: texts are not trimmed and no cell is refused. The
// number 12 gives "12" and a nested list gives its JSON text.
std::vector<std::string> read_table_rows(const Json& row) {
    std::vector<std::string> cells;
    if (!row.is_array()) return cells;
    cells.reserve(row.size());
    for (const Json& cell : row) {
        if (cell.is_null()) {
            cells.emplace_back();
        } else if (cell.is_string()) {
            // Texts are taken directly, because json_write() would put quotes around them.
            cells.push_back(cell.get<std::string>());
        } else {
            cells.push_back(json_write(cell));
        }
    }
    return cells;
}

}  // namespace tav
