#include "startup/start_geometry.h"

#include <algorithm>
#include <cmath>

namespace tav::startup {

namespace {

// Part of the top-left strip (160 pixels wide, the title bar's 24 high) lies on the
// screen, so the user can still grab the window. 64-bit sums cannot overflow 32-bit
// inputs.
bool title_strip_reachable(const WindowRect& r, std::int64_t width_px, const ScreenRect& screen) {
    const std::int64_t x = r.x;
    const std::int64_t y = r.y;
    const std::int64_t strip = std::min<std::int64_t>(width_px, 160);
    return x < screen.right && x + strip > screen.left && y + 24 > screen.top && y < screen.bottom;
}

std::int32_t clamp_to_int32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// A stored size in points as pixels of a monitor; doubles hold every 32-bit size exactly.
std::int64_t to_pixels(std::int32_t points, double ppp) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(points) * ppp));
}

// Back to points, never past the pixels available.
std::int64_t to_points(std::int64_t pixels, double ppp) {
    return static_cast<std::int64_t>(std::floor(static_cast<double>(pixels) / ppp));
}

}  // namespace

std::optional<WindowRect> fit_start_geometry(const std::optional<WindowRect>& stored,
                                             const ScreenQuery& screens) {
    if (!stored || stored->width < 0 || stored->height < 0) return std::nullopt;
    const WindowRect& r = *stored;
    double ppp = screens.pixels_per_point(r.x, r.y);
    if (!std::isfinite(ppp) || ppp <= 0) ppp = 1;
    if (title_strip_reachable(r, to_pixels(r.width, ppp), screens.virtual_screen())) return r;

    const ScreenRect work = screens.nearest_work_area(r.x, r.y).value_or(screens.primary_screen());
    const std::int64_t work_w = work.right - work.left;
    const std::int64_t work_h = work.bottom - work.top;
    const std::int64_t w =
        std::min<std::int64_t>(std::max<std::int64_t>(r.width, kFitMinWidth), to_points(work_w, ppp));
    const std::int64_t h =
        std::min<std::int64_t>(std::max<std::int64_t>(r.height, kFitMinHeight), to_points(work_h, ppp));
    const std::int64_t w_px = to_pixels(clamp_to_int32(w), ppp);
    const std::int64_t h_px = to_pixels(clamp_to_int32(h), ppp);
    const std::int64_t x = std::max<std::int64_t>(std::min<std::int64_t>(r.x, work.right - w_px), work.left);
    const std::int64_t y = std::max<std::int64_t>(std::min<std::int64_t>(r.y, work.bottom - h_px), work.top);
    return WindowRect{clamp_to_int32(x), clamp_to_int32(y), clamp_to_int32(w), clamp_to_int32(h)};
}

}  // namespace tav::startup
