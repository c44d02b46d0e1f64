#include "steps/step_fields.h"

#include <algorithm>

#include "core/float_text.h"
#include "core/utf8.h"

namespace tav {

bool step_flag(const Step& step, std::string_view key) {
    return value_truthy(json_find(step, key));
}

std::int64_t step_amount(const Step& step) {
    const Json* v = json_find(step, "amount");
    return v ? json_number_as_i64(*v).value_or(0) : 0;
}

double step_hold(const Step& step) {
    const Json* v = json_find(step, "hold");
    return v ? json_number_as_f64(*v).value_or(0.0) : 0.0;
}

std::uint8_t step_tol(const Step& step) {
    const Json* v = json_find(step, "tol");
    const auto n = v ? json_number_as_i64(*v) : std::nullopt;
    if (!n) return 10;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(*n, 0, 255));
}

Result<CaptureRect> step_region(const Step& step) {
    const auto r = parse_region(json_find(step, "region"));
    if (!r || (*r)[0] >= (*r)[2] || (*r)[1] >= (*r)[3]) return fail("검색 영역을 지정하세요");
    return CaptureRect{(*r)[0], (*r)[1], (*r)[2], (*r)[3]};
}

std::string step_image_label(const Step& step) {
    const Json* v = json_find(step, "name");
    if (v != nullptr && v->is_string()) return v->get<std::string>();
    return "이미지";
}

namespace {

std::optional<std::uint8_t> hex_byte(std::string_view group) {
    if (!utf8_valid(group)) return std::nullopt;
    if (!group.empty() && group.front() == '+') group.remove_prefix(1);
    if (group.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : group) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return static_cast<std::uint8_t>(value);  // two digits at most: always fits
}

}  // namespace

Result<Rgb> parse_step_color(const Step& step) {
    std::string_view text;
    if (const Json* v = json_find(step, "color"); v != nullptr && v->is_string()) {
        text = v->get_ref<const std::string&>();
    }
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() < 6) return fail("색은 #rrggbb 형식이어야 합니다");
    const auto r = hex_byte(text.substr(0, 2));
    const auto g = hex_byte(text.substr(2, 2));
    const auto b = hex_byte(text.substr(4, 2));
    if (!r || !g || !b) return fail("색은 #rrggbb 형식이어야 합니다");
    return Rgb{*r, *g, *b};
}

std::string step_field_text(const Step& step, std::string_view key, std::string_view default_text) {
    const Json* v = json_find(step, key);
    return v ? value_display_text(*v) : std::string(default_text);
}

namespace {

std::string quote_text(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    const bool has_single = s.find('\'') != std::string_view::npos;
    const bool has_double = s.find('"') != std::string_view::npos;
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        const auto cp = utf8_next(s, pos);
        if (!cp) {
            utf8_append(out, 0xFFFD);
            continue;
        }
        if (*cp == '\\') {
            out += "\\\\";
        } else if (*cp == '\t') {
            out += "\\t";
        } else if (*cp == '\n') {
            out += "\\n";
        } else if (*cp == '\r') {
            out += "\\r";
        } else if (*cp == static_cast<char32_t>(quote)) {
            out.push_back('\\');
            out.push_back(quote);
        } else if (*cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F)) {
            out += "\\x";
            out.push_back(kHex[(*cp >> 4) & 0xF]);
            out.push_back(kHex[*cp & 0xF]);
        } else {
            out.append(s.substr(start, pos - start));
        }
    }
    out.push_back(quote);
    return out;
}

}  // namespace

std::string value_display_text(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return "None";
        case Json::value_t::boolean:
            return v.get<bool>() ? "True" : "False";
        case Json::value_t::number_integer:
            return std::to_string(v.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(v.get<std::uint64_t>());
        case Json::value_t::number_float:
            return display_float_text(v.get<double>());
        case Json::value_t::string:
            return v.get<std::string>();
        case Json::value_t::binary:
            return "[]";
        case Json::value_t::array: {
            std::string out = "[";
            bool first = true;
            for (const auto& el : v) {
                if (!first) out += ", ";
                first = false;
                out += quote_for_display(el);
            }
            return out + "]";
        }
        case Json::value_t::object: {
            std::string out = "{";
            bool first = true;
            for (const auto& [key, el] : v.get_ref<const Json::object_t&>()) {
                if (!first) out += ", ";
                first = false;
                out += quote_text(key);
                out += ": ";
                out += quote_for_display(el);
            }
            return out + "}";
        }
    }
    return {};
}

std::string quote_for_display(const Json& v) {
    if (v.is_string()) return quote_text(v.get_ref<const std::string&>());
    return value_display_text(v);
}

}  // namespace tav
