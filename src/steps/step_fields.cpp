/*
 * Reads single keys of a step with a fallback for each, and turns any JSON value into the text
 * shown on screen. The readers go through json_find, so a missing key arrives as a null pointer
 * and not as an error. value_display_text and quote_for_display call each other to walk nested
 * values: the outermost string is printed bare, while strings inside an array or object are
 * quoted. No state is kept between calls.
 */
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
    // The clamp must come before the narrowing cast: 300 becomes 255, where the cast alone would
    // give 44.
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(*n, 0, 255));
}

std::string step_image_label(const Step& step) {
    const Json* v = json_find(step, "name");
    if (v != nullptr && v->is_string()) return v->get<std::string>();
    return "이미지";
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
    // Double quotes are chosen only when the text holds a single quote and no double one; a text
    // with both keeps single quotes, and those inside it are escaped below.
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        const auto cp = utf8_next(s, pos);
        if (!cp) {
            // Bytes that do not decode are shown as U+FFFD. The loop relies on utf8_next moving
            // pos forward here too; otherwise it would not end.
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
            // Two hex digits are enough, since the largest value that gets here is 0x9F; U+001B is
            // written as \x1b.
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
                // Quoting the elements keeps texts and numbers apart: the array holding the text 1
                // and the number 1 is shown as ['1', 1].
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
