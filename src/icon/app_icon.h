#pragma once
// The application icon, painted in code at any size from a few shapes in a 64-unit
// design space: base slab, body, face, the "tv" monogram and an optional status dot.
// The same painter serves the window icon and the tray icon. Pure, any thread.
#include <array>
#include <cstdint>
#include <optional>

#include "screen/pixel_image.h"

namespace tav::icon {

// The tray's status dots: bit 0 draws the dot, bits 8-15/16-23/24-31 are its red,
// green and blue.
inline constexpr std::uint32_t kRunningDot = 0x99D33401;  // #34D399
inline constexpr std::uint32_t kTurboDot = 0x6A6AF001;    // #F06A6A

struct RoundedRect {
    float x0, y0, x1, y1, radius;
};

// Requires x1 - R >= x0 + R and y1 - R >= y0 + R. Bounds count as inside.
bool point_in_rounded_rect(float x, float y, const RoundedRect& rect);

// The colour the shapes give one point of the 64-unit design space (x right, y down),
// or none where no shape lies.
std::optional<std::array<std::uint8_t, 3>> design_point_colour(float u, float v, std::uint32_t dot);

// size × size pixels, straight alpha; shapes drawn hard-edged on an 8-times larger
// canvas and shrunk with a Lanczos-3 filter, edges then freed of the black the
// transparent canvas mixed in.
PixelImage render_app_icon(int size, std::uint32_t dot);

}  // namespace tav::icon
