/*
 * Keeps the installed painter in an atomic and builds the shared icon in a function-local static,
 * so a painter installed after the first window_icon() call is returned by app_icon_painter() but
 * leaves the finished icon as it is.
 */
#include "ui/theme/window_icon.h"

#include <atomic>

namespace tav::ui {

namespace {
std::atomic<AppIconPainter> g_painter{nullptr};
}  // namespace

void set_app_icon_painter(AppIconPainter painter) {
    g_painter.store(painter);
}

AppIconPainter app_icon_painter() {
    return g_painter.load();
}

std::shared_ptr<const IconImage> window_icon() {
    static const std::shared_ptr<const IconImage> icon = [] {
        if (AppIconPainter paint = g_painter.load()) return std::make_shared<const IconImage>(paint(32, 0));
        IconImage blank;
        blank.width = 32;
        blank.height = 32;
        blank.rgba.assign(32 * 32 * 4, 0);
        return std::make_shared<const IconImage>(std::move(blank));
    }();
    return icon;
}

}  // namespace tav::ui
