/*
 * Works out the main window's starting size, place and visibility from the font size, the saved
 * rectangle and the monitor. The minimum size is computed first, because the plan takes it as the
 * floor for whichever width and height it picks.
 */
#include "startup/main_window.h"

#include <algorithm>
#include <cmath>

namespace tav::startup {

MainWindowSize main_window_min_size(int font_size, const std::optional<WindowRect>& geometry,
                                    const ScreenQuery& screens) {
    MainWindowSize size;
    if (font_size <= kMainWindowMinFontSize) return size;
    const auto grown = [font_size](int least) {
        // Integer division rounded up: at font size 24, a least width of 900 gives (21600 + 19) /
        // 20 = 1080, and a height of 560 gives 672.
        return (least * font_size + kMainWindowMinFontSize - 1) / kMainWindowMinFontSize;
    };
    size = {grown(kMainWindowMinWidth), grown(kMainWindowMinHeight)};
    const std::int32_t x = geometry ? geometry->x : 0;
    const std::int32_t y = geometry ? geometry->y : 0;
    const ScreenRect work = screens.nearest_work_area(x, y).value_or(screens.primary_screen());
    // The lower limit keeps `fit` from dividing by zero.
    const double ppp = std::max(screens.pixels_per_point(x, y), 0.01);
    const auto fit = [ppp](int want, std::int64_t pixels, int least) {
        const auto room = static_cast<int>(std::floor(static_cast<double>(pixels) / ppp));
        // The least size is applied last and so beats the room: 1600 pixels at 2.0 per point leave
        // 800 points, yet the width stays 900.
        return std::max(std::min(want, room), least);
    };
    size.width = fit(size.width, work.right - work.left, kMainWindowMinWidth);
    size.height = fit(size.height, work.bottom - work.top, kMainWindowMinHeight);
    return size;
}

MainWindowPlan main_window_plan(bool preview_min, const std::optional<WindowRect>& geometry, bool hidden,
                                MainWindowSize min_size) {
    MainWindowPlan plan;
    if (preview_min) {
        plan.width = min_size.width;
        plan.height = min_size.height;
    }
    // A saved rectangle comes after the preview size and replaces it.
    if (geometry) {
        plan.x = geometry->x;
        plan.y = geometry->y;
        plan.width = geometry->width;
        plan.height = geometry->height;
    }
    plan.width = std::max(plan.width, min_size.width);
    plan.height = std::max(plan.height, min_size.height);
    plan.visible = !hidden;
    return plan;
}

int window_font_size(std::int64_t font_size) {
    // Clamped while still 64 bits wide, so a huge number becomes 24 before the narrowing cast
    // could cut it.
    return static_cast<int>(std::clamp<std::int64_t>(font_size, 8, 24));
}

}  // namespace tav::startup
