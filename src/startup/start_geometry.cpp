#include "startup/start_geometry.h"

#include <algorithm>

namespace tav::startup {

namespace {

// Part of the top-left strip (160 wide, the title bar's 24 high) lies on the screen,
// so the user can still grab the window. 64-bit sums cannot overflow 32-bit inputs.
bool title_strip_reachable(const WindowRect& r, const ScreenRect& screen) {
    const std::int64_t x = r.x;
    const std::int64_t y = r.y;
    const std::int64_t strip = std::min<std::int64_t>(r.width, 160);
    return x < screen.right && x + strip > screen.left && y + 24 > screen.top && y < screen.bottom;
}

std::int32_t clamp_to_int32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

std::optional<WindowRect> fit_start_geometry(const std::optional<WindowRect>& stored,
                                             const ScreenQuery& screens) {
    if (!stored || stored->width < 0 || stored->height < 0) return std::nullopt;
    const WindowRect& r = *stored;
    if (title_strip_reachable(r, screens.virtual_screen())) return r;

    const ScreenRect work = screens.nearest_work_area(r.x, r.y).value_or(screens.primary_screen());
    const std::int64_t work_w = work.right - work.left;
    const std::int64_t work_h = work.bottom - work.top;
    const std::int64_t w = std::min<std::int64_t>(std::max<std::int64_t>(r.width, kFitMinWidth), work_w);
    const std::int64_t h = std::min<std::int64_t>(std::max<std::int64_t>(r.height, kFitMinHeight), work_h);
    const std::int64_t x = std::max<std::int64_t>(std::min<std::int64_t>(r.x, work.right - w), work.left);
    const std::int64_t y = std::max<std::int64_t>(std::min<std::int64_t>(r.y, work.bottom - h), work.top);
    return WindowRect{clamp_to_int32(x), clamp_to_int32(y), clamp_to_int32(w), clamp_to_int32(h)};
}

}  // namespace tav::startup
