/*
 * Reads loosely typed JSON values of a step: its kind, whole numbers, a four-number region and
 * flags. Unusable input gives an empty result or false, which leaves the choice between a default
 * and a refusal to the caller; expect_object() is the exception and throws. Nothing is kept
 * between calls, and the views and references returned point into the JSON passed in.
 */
#include "steps/step.h"

#include <limits>

#include "core/utf8.h"

namespace tav {

std::string_view step_kind(const Step& step) {
    const Json* type = json_find(step, "type");
    return type ? json_as_str(*type).value_or(std::string_view{}) : std::string_view{};
}

namespace {

// Takes one optional sign followed by digits, with blanks around them: " -12 " gives -12 and "007"
// gives 7, while "1.5", "+-5" and a lone "-" give none.
std::optional<std::int64_t> int_from_text(std::string_view text) {
    std::string_view s = trim_unicode(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    constexpr std::uint64_t kLimit = std::numeric_limits<std::uint64_t>::max() / 10;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying, since unsigned arithmetic would wrap silently. The first
        // test keeps magnitude * 10 in range for the second, which catches the last digit:
        // 18446744073709551615 passes and 18446744073709551616 does not.
        if (magnitude > kLimit || magnitude * 10 > std::numeric_limits<std::uint64_t>::max() - digit) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        // The negative side reaches one further than the positive. That magnitude,
        // 9223372036854775808, does not fit as a positive number to negate, so the minimum is
        // returned directly.
        if (magnitude > kMax + 1) return std::nullopt;
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace

// Floating-point numbers are refused even when whole, as 3.0 is, and so are booleans.
std::optional<std::int64_t> value_as_int(const Json& v) {
    switch (v.type()) {
        case Json::value_t::number_integer:
            return v.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        case Json::value_t::string:
            return int_from_text(v.get_ref<const std::string&>());
        default:
            return std::nullopt;
    }
}

std::optional<std::array<std::int32_t, 4>> parse_region(const Json* v) {
    if (v == nullptr || !v->is_array() || v->size() != 4) return std::nullopt;
    std::array<std::int32_t, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Json& el = (*v)[i];
        // Unsigned must be tested first, because is_number_integer() accepts it too:
        // 18446744073709551615 read as signed would become -1 and pass the range check. Number
        // texts are not accepted, and the order of the corners is left to the caller.
        if (el.is_number_unsigned()) {
            const auto u = el.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
            out[i] = static_cast<std::int32_t>(u);
        } else if (el.is_number_integer()) {
            const auto n = el.get<std::int64_t>();
            if (n < std::numeric_limits<std::int32_t>::min() ||
                n > std::numeric_limits<std::int32_t>::max()) {
                return std::nullopt;
            }
            out[i] = static_cast<std::int32_t>(n);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

bool value_truthy(const Json* v) {
    if (v == nullptr) return false;
    switch (v->type()) {
        case Json::value_t::boolean:
            return v->get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return json_number_as_f64(*v).value_or(0.0) != 0.0;
        case Json::value_t::string:
            // Any non-empty text is true, including "false" and "0".
            return !v->get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return !v->empty();
        default:
            return false;
    }
}

// Other texts, such as "tap" or an unknown action, pass unchanged, so applying it twice does no
// harm.
std::string normalize_key_action(std::string_view action) {
    if (action == "up") return "release";
    if (action == "down") return "press";
    return std::string(action);
}

// get_ref() throws when `v` is not an object. The reference lasts only as long as `v` does.
const Json::object_t& expect_object(const Json& v) {
    return v.get_ref<const Json::object_t&>();
}

}  // namespace tav
