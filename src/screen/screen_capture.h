#pragma once
// Screen capture: the rectangle and point types of the virtual desktop, the
// seam through which a rectangle of the desktop becomes a PixelImage, and the
// platform-free steps of a capture (checks, clipping, pixel order). The seam
// is filled by the GDI capture on Windows and by fakes in tests; any thread
// (each call owns its buffers).
#include <cstdint>
#include <optional>
#include <span>

#include "core/error.h"
#include "screen/pixel_image.h"

namespace tav {

// Virtual-desktop pixels; left and top inside, right and bottom just outside.
// A step's "region" key holds the same four numbers in this order.
struct CaptureRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const CaptureRect&, const CaptureRect&) = default;
};

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// Copies a rectangle of the desktop into an RGBA image of exactly the
// rectangle's size, A = 255; parts outside the virtual screen are opaque black.
// Errors carry the capture's Korean texts.
class ScreenCapture {
  public:
    virtual ~ScreenCapture() = default;
    [[nodiscard]] virtual Result<PixelImage> capture(const CaptureRect& rect) = 0;
    // The virtual screen, for callers that clip a rectangle read from a file
    // before asking for it; none when unknown (no clipping).
    [[nodiscard]] virtual std::optional<CaptureRect> screen_bounds() { return std::nullopt; }
};

// The part of `rect` inside `bounds`; none when they do not overlap.
[[nodiscard]] std::optional<CaptureRect> intersect_rects(const CaptureRect& rect, const CaptureRect& bounds);

struct CaptureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size of a capture, checked before anything is allocated:
// "캡처 영역이 올바르지 않습니다" for an empty or inverted rectangle,
// "캡처 영역이 너무 큽니다" when width × height × 4 bytes exceed the signed
// 64-bit range.
[[nodiscard]] Result<CaptureSize> check_capture_rect(const CaptureRect& rect);

// The part of the rectangle that lies on the virtual screen: where to read on
// the screen and where to write in the capture. None when nothing overlaps.
struct BlitArea {
    std::int32_t screen_x = 0;
    std::int32_t screen_y = 0;
    std::uint32_t image_x = 0;
    std::uint32_t image_y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const BlitArea&, const BlitArea&) = default;
};
[[nodiscard]] std::optional<BlitArea> clip_to_virtual_screen(const CaptureRect& rect,
                                                             const CaptureRect& virtual_screen);

// A 32-bit bitmap's B, G, R, x pixels into R, G, B, 255, in place, one pass.
void bgra_to_rgba_opaque(std::span<std::uint8_t> pixels);

}  // namespace tav
