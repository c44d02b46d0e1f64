#pragma once
// GDI screen capture into a 32-bit top-down DIB section, and single-pixel
// reads with GetPixel. Each call owns its device contexts and bitmap; any
// thread (run thread, capture worker, overlay thread).
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"
#include "screen/pixel_image.h"
#include "screen/pixel_test.h"
#include "screen/screen_capture.h"

namespace tav {

// The rectangle as an RGBA image of its full size; the part off the virtual
// screen is opaque black. Errors are the capture's Korean texts, with the
// system's description in the detail where there is one.
[[nodiscard]] Result<PixelImage> capture_screen_region(const CaptureRect& rect);

// BitBlt with SRCCOPY from the screen into the memory DC; the error code on
// failure.
[[nodiscard]] std::optional<DWORD> blit_screen(HDC memory, int x, int y, int width, int height, HDC screen,
                                               int source_x, int source_y);

// "화면을 캡처할 수 없습니다: {}" with the system's description of the code.
[[nodiscard]] std::string capture_error_text(DWORD code);

// The virtual screen (all monitors) as a rectangle.
[[nodiscard]] CaptureRect virtual_screen_rect();

// The colour of one screen pixel; none when the screen cannot be read there.
[[nodiscard]] std::optional<Rgb> read_screen_pixel(ScreenPoint at);

// The ScreenCapture seam over capture_screen_region.
class GdiScreenCapture final : public ScreenCapture {
  public:
    [[nodiscard]] Result<PixelImage> capture(const CaptureRect& rect) override {
        return capture_screen_region(rect);
    }
    [[nodiscard]] std::optional<CaptureRect> screen_bounds() override { return virtual_screen_rect(); }
};

}  // namespace tav
