/*
 * Turns command-line arguments, parsed settings and one environment value into typed start-up
 * values. The functions keep no state, and unusable input yields a default instead of an error:
 * false, nothing, 0 or 10. The two font-size readers treat excess differently: the settings number
 * is pinned to the 64-bit limits, while the environment text falls back to 10.
 */
#include "startup/start_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/account_commands.h"
#include "startup/sign_in_link.h"

namespace tav::startup {

bool has_flag(const std::vector<std::string>& args, std::string_view flag) {
    return std::ranges::find(args, flag) != args.end();
}

std::optional<std::string> macro_file_argument(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        // A link is only ever a link, whatever its text ends with.
        if (arg.starts_with('-') || is_link_argument(arg)) continue;
        // Only this copy is lowered for the comparison, so "Song.TVR" matches and is returned with
        // its own spelling, which a case-sensitive file system needs.
        const std::string lower = lower_case_text(arg);
        if (lower.ends_with(".tvr") || lower.ends_with(".json")) return arg;
    }
    return std::nullopt;
}

bool hidden_start(const std::vector<std::string>& args, const Json& settings) {
    if (has_flag(args, kTrayFlag)) return true;
    if (!settings.is_object()) return false;
    const auto it = settings.find("start_in_tray");
    // The type test guards the read: a 1 or the text "true" counts as false and is not converted.
    return it != settings.end() && it->is_boolean() && it->get<bool>();
}

std::int64_t font_size_setting(const Json& settings) {
    if (!settings.is_object()) return 0;
    const auto it = settings.find("font_size");
    if (it == settings.end()) return 0;
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // Unsigned values are taken first because the integer test below accepts them too, and a plain
    // signed read could not hold 2^63 or more. Here 2^63 becomes max.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(max) ? max : static_cast<std::int64_t>(v);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        // Cuts toward zero, so -3.7 gives -3. NaN must leave before the range tests: it would fail
        // both, and casting it to an integer is undefined.
        const double v = std::trunc(it->get<double>());
        if (std::isnan(v)) return 0;
        // 2^63 is exactly representable; anything at or above it saturates.
        if (v >= 9223372036854775808.0) return max;
        if (v <= -9223372036854775808.0) return min;
        return static_cast<std::int64_t>(v);
    }
    return 0;
}

std::int64_t preview_font_size(const std::optional<std::string>& value) {
    constexpr std::int64_t fallback = 10;
    if (!value) return fallback;
    std::string_view text = *value;
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    // Checked after one sign is taken off, so "+-5", "--5" and a lone "-" all fall back.
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
        return fallback;
    }
    // Read with the sign in place, so the most negative value fits as well.
    const std::string signed_text = (negative ? "-" : "") + std::string(text);
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), out);
    // Twenty nines overflow and give 10, whereas "-0012" is read as -12.
    if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return fallback;
    return out;
}

}  // namespace tav::startup
