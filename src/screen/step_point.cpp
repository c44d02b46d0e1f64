/*
 * Picks a step's point from the cursor, from plain coordinates, or from coordinates offset by a
 * window's corner, and asks the desktop only for what the chosen case needs.
 */
#include "screen/step_point.h"

#include <limits>
#include <string>

#include "core/json.h"
#include "core/text.h"

namespace tav {

namespace {

// Wraps instead of clamping: 4294967297 becomes 1 and 4294967295 becomes -1.
std::int32_t low_32_bits(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

bool fits_32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

Result<ScreenPoint> resolve_step_point(const Step& step, PointLookup& desktop) {
    if (value_truthy(json_find(step, "here"))) return desktop.cursor_position().value_or(ScreenPoint{0, 0});

    const ScreenPoint given{low_32_bits(json_get_i64(step, "x")), low_32_bits(json_get_i64(step, "y"))};
    const Json* win = json_find(step, "win");
    const auto title = win ? json_as_str(*win) : std::nullopt;
    if (!title || title->empty()) return given;

    const bool exact = value_truthy(json_find(step, "win_exact"));
    const auto origin = desktop.window_top_left(*title, exact);
    if (origin) {
        // Added in 64 bits because two 32-bit values can overflow 32. A sum out of range falls
        // through to the same failure as a window that was not found.
        const std::int64_t x = std::int64_t{given.x} + origin->x;
        const std::int64_t y = std::int64_t{given.y} + origin->y;
        if (fits_32(x) && fits_32(y))
            return ScreenPoint{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    }
    return fail(fmt("기준 창을 찾을 수 없습니다: {}", *title));
}

}  // namespace tav
