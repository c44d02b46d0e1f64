/*
 * Works out a capture's size and placement and reorders its pixels, without any system calls. A
 * rectangle is first measured and refused if it is empty or too large, then clipped to learn what
 * to copy where; the copied pixels are converted last. The functions share no state.
 */
#include "screen/screen_capture.h"

#include <algorithm>
#include <limits>

namespace tav {

Result<CaptureSize> check_capture_rect(const CaptureRect& rect) {
    // Widened before subtracting, as the sides of a 32-bit rectangle can lie up to 4,294,967,295
    // apart.
    const std::int64_t width = std::int64_t{rect.right} - rect.left;
    const std::int64_t height = std::int64_t{rect.bottom} - rect.top;
    if (width <= 0 || height <= 0) return fail("캡처 영역이 올바르지 않습니다");
    // Both sides are below 2^32, so the pixel count fits in 64 bits unsigned.
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // The limit is divided because pixels * 4 could itself overflow.
    if (pixels > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 4) {
        return fail("캡처 영역이 너무 큽니다");
    }
    return CaptureSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

// For a rectangle (-100, 0, 200, 50) on a screen (0, 0, 1920, 1080), reading starts at screen x 0,
// writing at image x 100, and the width is 200.
std::optional<BlitArea> clip_to_virtual_screen(const CaptureRect& rect, const CaptureRect& virtual_screen) {
    const std::int64_t x0 = std::max<std::int64_t>(rect.left, virtual_screen.left);
    const std::int64_t y0 = std::max<std::int64_t>(rect.top, virtual_screen.top);
    const std::int64_t x1 = std::min<std::int64_t>(rect.right, virtual_screen.right);
    const std::int64_t y1 = std::min<std::int64_t>(rect.bottom, virtual_screen.bottom);
    if (x0 >= x1 || y0 >= y1) return std::nullopt;
    return BlitArea{
        static_cast<std::int32_t>(x0),
        static_cast<std::int32_t>(y0),
        static_cast<std::uint32_t>(x0 - rect.left),
        static_cast<std::uint32_t>(y0 - rect.top),
        static_cast<std::uint32_t>(x1 - x0),
        static_cast<std::uint32_t>(y1 - y0),
    };
}

void bgra_to_rgba_opaque(std::span<std::uint8_t> pixels) {
    // Rounded down to whole pixels; leftover bytes stay as they are.
    const std::size_t n = pixels.size() / 4 * 4;
    for (std::size_t i = 0; i < n; i += 4) {
        std::swap(pixels[i], pixels[i + 2]);
        pixels[i + 3] = 255;
    }
}

std::optional<CaptureRect> intersect_rects(const CaptureRect& rect, const CaptureRect& bounds) {
    const CaptureRect out{std::max(rect.left, bounds.left), std::max(rect.top, bounds.top),
                          std::min(rect.right, bounds.right), std::min(rect.bottom, bounds.bottom)};
    if (out.left >= out.right || out.top >= out.bottom) return std::nullopt;
    return out;
}

}  // namespace tav
