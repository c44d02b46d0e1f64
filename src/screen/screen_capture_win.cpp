/*
 * Copies a rectangle of the screen into a PixelImage through GDI, and reads single pixels. A
 * capture checks the size, creates a 32-bit bitmap whose bytes it can reach directly, blits the
 * visible part into it through a memory DC and copies the bytes out while the bitmap still exists.
 * The small classes undo their GDI call in the destructor, so each early return cleans up, in
 * reverse order of declaration.
 */
#include "screen/screen_capture_win.h"

#include <cstring>
#include <utility>

#include "core/text.h"
#include "core/win_util_win.h"

namespace tav {

namespace {

// The screen's DC, released on every path.
class ScreenDc {
  public:
    ScreenDc() : dc_(GetDC(nullptr)) {}
    ~ScreenDc() {
        if (dc_) ReleaseDC(nullptr, dc_);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    [[nodiscard]] HDC get() const { return dc_; }

  private:
    HDC dc_;
};

// A DC made by CreateCompatibleDC must be ended with DeleteDC, not ReleaseDC as for the screen's
// DC.
class MemoryDc {
  public:
    explicit MemoryDc(HDC compatible_with) : dc_(CreateCompatibleDC(compatible_with)) {}
    ~MemoryDc() {
        if (dc_) DeleteDC(dc_);
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    [[nodiscard]] HDC get() const { return dc_; }

  private:
    HDC dc_;
};

// The object must no longer be selected into a DC when this is destroyed, because DeleteObject
// fails on a selected one; the Selection has to end first.
class GdiObject {
  public:
    explicit GdiObject(HGDIOBJ object) : object_(object) {}
    ~GdiObject() {
        if (object_) DeleteObject(object_);
    }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    [[nodiscard]] HGDIOBJ get() const { return object_; }

  private:
    HGDIOBJ object_;
};

// Selects an object into a DC and puts the previous one back.
class Selection {
  public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~Selection() {
        if (ok()) SelectObject(dc_, previous_);
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    // SelectObject reports failure as null or HGDI_ERROR; in both cases there is no previous
    // object to put back.
    [[nodiscard]] bool ok() const { return previous_ != nullptr && previous_ != HGDI_ERROR; }

  private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace

CaptureRect virtual_screen_rect() {
    // The origin is negative when a monitor lies left of or above the primary one: x = -1920 with
    // a width of 3840 gives a right edge of 1920.
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return CaptureRect{x, y, static_cast<std::int32_t>(std::int64_t{x} + w),
                       static_cast<std::int32_t>(std::int64_t{y} + h)};
}

std::optional<DWORD> blit_screen(HDC memory, int x, int y, int width, int height, HDC screen, int source_x,
                                 int source_y) {
    if (BitBlt(memory, x, y, width, height, screen, source_x, source_y, SRCCOPY)) return std::nullopt;
    // Read straight after the failed call, before another system call can replace the code.
    return GetLastError();
}

std::string capture_error_text(DWORD code) {
    return fmt("화면을 캡처할 수 없습니다: {}", hresult_error_text(code));
}

Result<PixelImage> capture_screen_region(const CaptureRect& rect) {
    const auto size = check_capture_rect(rect);
    if (!size) return std::unexpected(size.error());
    const auto [width, height] = *size;
    // A DIB's sides are signed 32-bit numbers and its byte size must fit a DWORD.
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || std::uint64_t{width} * height * 4 > 0xFFFFFFFFULL) {
        // 32768 × 32768 pixels end here: they need 4,294,967,296 bytes, one more than a DWORD
        // holds.
        return fail("캡처 영역이 너무 큽니다");
    }

    const ScreenDc screen;
    if (!screen.get()) return fail("화면 캡처를 시작할 수 없습니다");

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const GdiObject bitmap(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap.get()) {
        const std::string system = hresult_error_text(GetLastError());
        return fail(fmt("캡처 이미지를 만들 수 없습니다: {}", system), system);
    }
    const MemoryDc memory(screen.get());
    if (!memory.get() || bits == nullptr) return fail("캡처 이미지를 만들 수 없습니다");

    const std::size_t bytes = std::size_t{width} * height * 4;
    const CaptureRect desktop = virtual_screen_rect();
    // Parts of the rectangle outside the virtual screen are never blitted, so these zeros are what
    // makes them black.
    std::memset(bits, 0, bytes);

    std::optional<DWORD> blit_error;
    {
        // Lives only in this block, so the memory DC has its old bitmap back before the pixels are
        // read.
        const Selection selected(memory.get(), bitmap.get());
        if (!selected.ok()) return fail("캡처 이미지를 선택할 수 없습니다");
        // Without any overlap nothing is copied, and the capture succeeds with a black image.
        if (const auto area = clip_to_virtual_screen(rect, desktop)) {
            blit_error =
                blit_screen(memory.get(), static_cast<int>(area->image_x), static_cast<int>(area->image_y),
                            static_cast<int>(area->width), static_cast<int>(area->height), screen.get(),
                            area->screen_x, area->screen_y);
        }
        // GDI may batch its drawing calls; the flush completes the blit before the bitmap's memory
        // is read directly.
        GdiFlush();
    }
    if (blit_error) {
        const std::string system = hresult_error_text(*blit_error);
        return fail(capture_error_text(*blit_error), system);
    }

    PixelImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(bytes);
    // One copy is enough because rows of 32-bit pixels have no padding between them.
    std::memcpy(image.pixels.data(), bits, bytes);
    bgra_to_rgba_opaque(image.pixels);
    return image;
}

std::optional<Rgb> read_screen_pixel(ScreenPoint at) {
    const ScreenDc screen;
    if (!screen.get()) return std::nullopt;
    const COLORREF c = GetPixel(screen.get(), at.x, at.y);
    // GetPixel gives CLR_INVALID for a point outside the clipping region, such as one off the
    // screen; it becomes none instead of a colour.
    if (c == CLR_INVALID) return std::nullopt;
    return Rgb{GetRValue(c), GetGValue(c), GetBValue(c)};
}

}  // namespace tav
