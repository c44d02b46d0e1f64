#pragma once
// Where on the borderless window's edges the pointer is: the one rule behind the resize
// cursors, the system resize started from the UI, and the native hit test. Pure.
#include <optional>

#include "ui/shell/viewport.h"

namespace tav::ui {

struct EdgeRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// Resize zones in points: the outer 6 points of every edge, and corners that reach
// 14 points along each edge.
inline constexpr float resize_edge = 6;
inline constexpr float resize_corner = 14;

// The resize direction at pointer (x, y) in the window's content rectangle (points),
// none inside or when the window is maximised. Edges are rounded to 1/32 point first.
std::optional<ResizeDirection> resize_direction(EdgeRect window, float x, float y, bool maximized);

}  // namespace tav::ui
