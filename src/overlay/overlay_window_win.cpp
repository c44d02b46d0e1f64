/*
 * Makes the overlay's layered windows and fills them with premultiplied images through an
 * off-screen bitmap. A thread first registers its own window class, then creates windows from it,
 * makes a LayeredSurface of the image's exact size and passes both to push_layered_image for each
 * picture. Win32 failures become HRESULT-style codes through last_overlay_code and return inside
 * std::expected. The window procedure reports display changes only through a per-thread flag, so
 * take_display_changed must run on the thread that owns the windows.
 */
#include "overlay/overlay_window_win.h"

#include <atomic>
#include <cstdio>

#include "core/win_util_win.h"

namespace tav::overlay {

namespace {

// Windows needs the flag reachable from the window procedure; it belongs to
// the thread that owns the windows.
thread_local bool t_display_changed = false;

constexpr OverlayCode kUnknownFailure = 0x80004005;  // E_FAIL

void note_capture_exclusion_failure(OverlayCode code) {
    // Windows before 10 version 2004 and Wine cannot keep a window out of
    // captures; the overlay works without it, so this is said once.
    static std::atomic<bool> said{false};
    // The atomic exchange lets exactly one caller through, even when several threads fail at once.
    if (said.exchange(true)) return;
    std::fprintf(stderr, "표시 창을 화면 캡처에서 뺄 수 없어 그대로 씁니다: %s\n", overlay_code_text(code).c_str());
}

}  // namespace

// Call it straight after the failed function, before another API call can replace the thread's
// error. Error 5 becomes 0x80070005.
OverlayCode last_overlay_code() {
    const DWORD error = GetLastError();
    if (error == 0) return kUnknownFailure;
    return 0x80070000u | (error & 0xFFFFu);
}

std::string overlay_code_text(OverlayCode code) {
    std::string text;
    // A wrapped Win32 error is looked up by its low 16 bits first, so 0x80070005 asks for message
    // 5; other codes, or an empty answer, use the whole value.
    if ((code & 0xFFFF0000u) == 0x80070000u) text = system_message(code & 0xFFFFu);
    if (text.empty()) text = system_message(code);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    return text.empty() ? std::string(hex) : text + " (" + hex + ")";
}

// Reading clears the flag, so several changes between two calls are reported as one.
bool take_display_changed() noexcept {
    return std::exchange(t_display_changed, false);
}

LRESULT CALLBACK overlay_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    switch (message) {
        case WM_CLOSE:
            // Swallowed because DefWindowProcW would destroy the window while its OverlayWindow
            // still holds the handle.
            return 0;
        case WM_DISPLAYCHANGE:
        case WM_SETTINGCHANGE:
            t_display_changed = true;
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// The move constructor also comes through here; its members start out null, so release() then has
// nothing to free.
LayeredSurface& LayeredSurface::operator=(LayeredSurface&& other) noexcept {
    if (this != &other) {
        release();
        dc_ = std::exchange(other.dc_, nullptr);
        bits_ = std::exchange(other.bits_, nullptr);
        bitmap_ = std::exchange(other.bitmap_, nullptr);
        previous_ = std::exchange(other.previous_, nullptr);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
    }
    return *this;
}

void LayeredSurface::release() {
    // The bitmap has to leave the context before it is deleted, since GDI does not delete a bitmap
    // that is still selected. previous_ is null when the selection never succeeded.
    if (dc_ && previous_) SelectObject(dc_, previous_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    previous_ = nullptr;
    bits_ = nullptr;
}

OverlayResult<LayeredSurface> LayeredSurface::create(int width, int height) {
    LayeredSurface surface;
    surface.dc_ = CreateCompatibleDC(nullptr);
    if (!surface.dc_) return std::unexpected(last_overlay_code());
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory. With 32 bits per pixel the rows need no
    // padding, so in a surface 3 wide, pixel (1, 1) starts at byte (1 * 3 + 1) * 4 = 16.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    surface.bitmap_ = CreateDIBSection(surface.dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!surface.bitmap_ || !bits) return std::unexpected(last_overlay_code());
    surface.bits_ = static_cast<std::uint8_t*>(bits);
    surface.previous_ = SelectObject(surface.dc_, surface.bitmap_);
    if (!surface.previous_ || surface.previous_ == HGDI_ERROR) {
        // HGDI_ERROR is not an object, so it is cleared to keep release() from selecting it back.
        surface.previous_ = nullptr;
        return std::unexpected(last_overlay_code());
    }
    surface.width_ = width;
    surface.height_ = height;
    return surface;
}

OverlayResult<OverlayClass> OverlayClass::register_for_this_thread() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!instance) return std::unexpected(last_overlay_code());
    const HCURSOR cross = LoadCursorW(nullptr, IDC_CROSS);
    if (!cross) return std::unexpected(last_overlay_code());
    // The thread id keeps the names of different threads apart; a second registration on one
    // thread fails while the first is still in place.
    std::wstring name = L"tavrune.Overlay." + std::to_wstring(GetCurrentThreadId());
    WNDCLASSW cls{};
    cls.lpfnWndProc = overlay_wndproc;
    cls.hInstance = instance;
    cls.hCursor = cross;
    cls.lpszClassName = name.c_str();
    if (!RegisterClassW(&cls)) return std::unexpected(last_overlay_code());
    return OverlayClass(std::move(name), instance);
}

OverlayClass::~OverlayClass() {
    // A moved-from object has a null instance and skips this. Windows of the class must be gone by
    // now, or Windows refuses to unregister it.
    if (instance_) UnregisterClassW(name_.c_str(), instance_);
}

// The window starts hidden at size 0 by 0; push_layered_image later gives it size and position.
// Without interactive, mouse input passes through and the window does not take activation.
OverlayResult<OverlayWindow> create_overlay_window(const OverlayClass& cls, bool interactive) {
    DWORD style = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    if (!interactive) style |= WS_EX_NOACTIVATE | WS_EX_TRANSPARENT;
    const HWND window = CreateWindowExW(style, cls.name().c_str(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        cls.instance(), nullptr);
    if (!window) return std::unexpected(last_overlay_code());
    OverlayWindow owned(window);
    if (!SetWindowDisplayAffinity(window, WDA_EXCLUDEFROMCAPTURE)) {
        note_capture_exclusion_failure(last_overlay_code());
    }
    return owned;
}

// Adding 127 before dividing rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 =
// 100. Alpha 255 keeps colours unchanged and alpha 0 gives zeros. The buffers must not overlap,
// because bgra[0] is written before rgba[0] is read.
void premultiply_pixel(const std::uint8_t* rgba, std::uint8_t* bgra) {
    const unsigned a = rgba[3];
    bgra[0] = static_cast<std::uint8_t>((rgba[2] * a + 127) / 255);
    bgra[1] = static_cast<std::uint8_t>((rgba[1] * a + 127) / 255);
    bgra[2] = static_cast<std::uint8_t>((rgba[0] * a + 127) / 255);
    bgra[3] = static_cast<std::uint8_t>(a);
}

OverlayResult<void> push_layered_image(LayeredSurface& surface, HWND window, const RgbaImage& image, POINT at) {
    // Checked before any write, because the loop below fills the whole bitmap from the image's own
    // dimensions.
    if (!is_well_formed(image) || static_cast<int>(image.width) != surface.width() ||
        static_cast<int>(image.height) != surface.height()) {
        return std::unexpected(0x80070057u);  // E_INVALIDARG
    }
    const std::size_t count = std::size_t{image.width} * image.height;
    const std::uint8_t* src = image.pixels.data();
    std::uint8_t* dst = surface.bits();
    for (std::size_t i = 0; i < count; ++i) premultiply_pixel(src + i * 4, dst + i * 4);
    GdiFlush();
    SIZE size{surface.width(), surface.height()};
    POINT source{0, 0};
    // The constant alpha of 255 leaves transparency to the pixels' own alpha, which AC_SRC_ALPHA
    // expects to be premultiplied already.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    if (!UpdateLayeredWindow(window, nullptr, &at, &size, surface.dc(), &source, 0, &blend, ULW_ALPHA)) {
        return std::unexpected(last_overlay_code());
    }
    return {};
}

}  // namespace tav::overlay
