/*
 * Reads the region and the colour out of a step's JSON. Bad input ends in one fixed message per
 * key, so a caller gets either a usable value or a text to show.
 */
#include "screen/step_screen_keys.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/utf8.h"

namespace tav {

Result<CaptureRect> step_region(const Step& step) {
    const auto r = parse_region(json_find(step, "region"));
    // Equal edges are refused as well, so 5, 5, 5, 9 fails for having no width.
    if (!r || (*r)[0] >= (*r)[2] || (*r)[1] >= (*r)[3]) return fail("검색 영역을 지정하세요");
    return CaptureRect{(*r)[0], (*r)[1], (*r)[2], (*r)[3]};
}

namespace {

// One leading '+' is dropped before the digits are read, so "+f" gives 15, while "+" alone gives
// none.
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
        // For "a0" the value goes from 0 to 10 and then to 160.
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
    // A missing or non-text colour arrives here empty and fails too. The check also keeps the
    // substr calls below in range, as substr throws when it starts past the end.
    if (text.size() < 6) return fail("색은 #rrggbb 형식이어야 합니다");
    const auto r = hex_byte(text.substr(0, 2));
    const auto g = hex_byte(text.substr(2, 2));
    const auto b = hex_byte(text.substr(4, 2));
    if (!r || !g || !b) return fail("색은 #rrggbb 형식이어야 합니다");
    return Rgb{*r, *g, *b};
}

}  // namespace tav
