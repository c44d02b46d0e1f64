#include "startup/main_window.h"

#include <algorithm>

namespace tav::startup {

MainWindowPlan main_window_plan(bool preview_min, const std::optional<WindowRect>& geometry, bool hidden) {
    MainWindowPlan plan;
    if (preview_min) {
        plan.width = kMainWindowMinWidth;
        plan.height = kMainWindowMinHeight;
    }
    if (geometry) {
        plan.x = geometry->x;
        plan.y = geometry->y;
        plan.width = std::max<int>(geometry->width, kMainWindowMinWidth);
        plan.height = std::max<int>(geometry->height, kMainWindowMinHeight);
    }
    plan.visible = !hidden;
    return plan;
}

int window_font_size(std::int64_t font_size) {
    return static_cast<int>(std::clamp<std::int64_t>(font_size, 8, 24));
}

}  // namespace tav::startup
