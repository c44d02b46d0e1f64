#pragma once
// The window icon every window of the program shares: the application icon painted
// once at 32 × 32 without a status dot. Any thread; built on first use.
#include <cstdint>
#include <memory>

#include "ui/shell/viewport.h"

namespace tav::ui {

// The painter of the application icon: size in pixels and a status-dot word (0: none).
using AppIconPainter = IconImage (*)(int size, std::uint32_t dot);

// Installs the painter the first window_icon() call uses; the program's entry calls it
// once at start. Without one the icon is fully transparent.
void set_app_icon_painter(AppIconPainter painter);

// The installed painter; null before set_app_icon_painter (the tray paints its
// own sizes and status dots with it).
AppIconPainter app_icon_painter();

// The shared 32 × 32 icon, the same object on every call.
std::shared_ptr<const IconImage> window_icon();

}  // namespace tav::ui
