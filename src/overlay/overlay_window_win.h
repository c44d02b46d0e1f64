#pragma once
// The overlay's windows: top-most layered pop-ups whose whole content is one
// premultiplied image, the off-screen surface that image goes through, and
// the window procedure. Only the overlay thread that made them uses them.
#include <windows.h>

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "overlay/overlay_image.h"

namespace tav::overlay {

// A failure as a code in the system's HRESULT form.
using OverlayCode = std::uint32_t;
template <class T>
using OverlayResult = std::expected<T, OverlayCode>;

// The last error of the calling thread in HRESULT form (E_FAIL when there is none).
OverlayCode last_overlay_code();
// The system's text for a code, or the code in hexadecimal.
std::string overlay_code_text(OverlayCode code);

// Set by the window procedure when the displays or the work areas change.
bool take_display_changed() noexcept;

LRESULT CALLBACK overlay_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

// A window destroyed with its owner.
class OverlayWindow {
  public:
    OverlayWindow() = default;
    explicit OverlayWindow(HWND window) : window_(window) {}
    OverlayWindow(OverlayWindow&& other) noexcept : window_(std::exchange(other.window_, nullptr)) {}
    OverlayWindow& operator=(OverlayWindow&& other) noexcept {
        if (this != &other) {
            reset();
            window_ = std::exchange(other.window_, nullptr);
        }
        return *this;
    }
    OverlayWindow(const OverlayWindow&) = delete;
    OverlayWindow& operator=(const OverlayWindow&) = delete;
    ~OverlayWindow() { reset(); }

    [[nodiscard]] HWND get() const { return window_; }
    void reset() {
        if (window_) DestroyWindow(window_);
        window_ = nullptr;
    }

  private:
    HWND window_ = nullptr;
};

// A memory context with a top-down 32-bit section selected into it.
class LayeredSurface {
  public:
    LayeredSurface() = default;
    LayeredSurface(LayeredSurface&& other) noexcept { *this = std::move(other); }
    LayeredSurface& operator=(LayeredSurface&& other) noexcept;
    LayeredSurface(const LayeredSurface&) = delete;
    LayeredSurface& operator=(const LayeredSurface&) = delete;
    ~LayeredSurface() { release(); }

    static OverlayResult<LayeredSurface> create(int width, int height);

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] HDC dc() const { return dc_; }
    [[nodiscard]] std::uint8_t* bits() const { return bits_; }

  private:
    void release();

    HDC dc_ = nullptr;
    std::uint8_t* bits_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// Registers the thread's class "tavrune.Overlay.{thread id}"; unregistered by
// the destructor.
class OverlayClass {
  public:
    static OverlayResult<OverlayClass> register_for_this_thread();
    OverlayClass(OverlayClass&& other) noexcept
        : name_(std::move(other.name_)), instance_(std::exchange(other.instance_, nullptr)) {}
    OverlayClass& operator=(OverlayClass&&) = delete;
    OverlayClass(const OverlayClass&) = delete;
    OverlayClass& operator=(const OverlayClass&) = delete;
    ~OverlayClass();

    [[nodiscard]] const std::wstring& name() const { return name_; }
    [[nodiscard]] HINSTANCE instance() const { return instance_; }

  private:
    OverlayClass(std::wstring name, HINSTANCE instance) : name_(std::move(name)), instance_(instance) {}
    std::wstring name_;
    HINSTANCE instance_ = nullptr;
};

// A click-through display window, or the interactive selection window. Kept
// out of screen captures where the system can; elsewhere it is still made.
OverlayResult<OverlayWindow> create_overlay_window(const OverlayClass& cls, bool interactive);

// Writes the image premultiplied into the surface (sizes must match) and
// shows it as the window's content at the screen position.
OverlayResult<void> push_layered_image(LayeredSurface& surface, HWND window, const RgbaImage& image, POINT at);

// One straight RGBA pixel in the surface's premultiplied B, G, R, A order.
void premultiply_pixel(const std::uint8_t* rgba, std::uint8_t* bgra);

}  // namespace tav::overlay
