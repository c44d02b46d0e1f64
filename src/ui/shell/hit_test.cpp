/*
 * Classifies a pointer position by its distances to the four rounded window edges.
 */
#include "ui/shell/hit_test.h"

#include <cmath>

namespace tav::ui {

namespace {
// Snaps to the nearest 1/32: 10.02 becomes 10.03125.
float round32(float v) {
    return std::round(v * 32.0f) / 32.0f;
}
}  // namespace

std::optional<ResizeDirection> resize_direction(EdgeRect w, float x, float y, bool maximized) {
    if (maximized || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    const float dl = x - round32(w.left);
    const float dt = y - round32(w.top);
    const float dr = round32(w.right) - x;
    const float db = round32(w.bottom) - y;
    const float e = resize_edge;
    const float c = resize_corner;
    // Corners come before plain edges, which would otherwise claim their points: dl 3 with dt 10
    // is NorthWest, while dl 3 with dt 20, far from the other edges, falls through to West.
    if ((dl < e && dt < c) || (dl < c && dt < e)) return ResizeDirection::NorthWest;
    if ((dr < e && dt < c) || (dr < c && dt < e)) return ResizeDirection::NorthEast;
    if ((dl < e && db < c) || (db < e && dl < c)) return ResizeDirection::SouthWest;
    if ((dr < e && db < c) || (db < e && dr < c)) return ResizeDirection::SouthEast;
    if (db < e) return ResizeDirection::South;
    if (dr < e) return ResizeDirection::East;
    if (dl < e) return ResizeDirection::West;
    if (dt < e) return ResizeDirection::North;
    return std::nullopt;
}

}  // namespace tav::ui
