/*
 * Reads numbers out of loosely typed JSON values and tells which values count as not filled in.
 * Text must parse as a whole, and a failed parse gives no value instead of zero.
 */
#include "engine/edit_values.h"

#include <charconv>

#include "core/utf8.h"

namespace tav {

std::optional<double> decimal_text_value(std::string_view text) {
    text = trim_unicode(text);
    if (text.empty()) return std::nullopt;
    // from_chars takes a minus sign but no plus sign.
    const bool plus = text.front() == '+';
    if (plus) text.remove_prefix(1);
    // Without this check "+-5" would lose its plus and then parse as -5.
    if (plus && (text.empty() || text.front() == '-')) return std::nullopt;
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // "12px" stops at the p and "1e999" is out of range; both give no value.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> number_or_decimal_text(const Json& value) {
    if (auto number = json_number_as_f64(value)) return number;
    if (auto text = json_as_str(value)) return decimal_text_value(*text);
    return std::nullopt;
}

bool value_left_empty(const Json* value) {
    if (!value || value->is_null()) return true;
    if (value->is_boolean()) return !value->get<bool>();
    if (auto number = json_number_as_f64(*value)) return *number == 0.0;
    if (value->is_string() || value->is_array() || value->is_object()) return value->empty();
    return false;
}

}  // namespace tav
