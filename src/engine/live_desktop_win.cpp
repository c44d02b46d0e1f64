/*
 * Answers the live input code's questions about the Windows desktop and starts its auto-fire
 * threads, handing each call on to the system or to the screen, window and input helpers. The
 * object holds no state of its own; what must last, such as the auto-fire flags, belongs to the
 * caller.
 */
#include <windows.h>

#include "engine/live_desktop.h"
#include "input/keyboard_layout_win.h"
#include "runner/desktop_win.h"
#include "screen/screen_capture_win.h"
#include "wins/window_lookup_win.h"

namespace tav {

namespace {

class SystemLiveDesktop final : public LiveDesktop {
public:
    ScreenPoint cursor_pos() override {
        POINT p{};
        // A failed call gives the origin, which callers cannot tell from a real cursor at (0, 0).
        if (!GetCursorPos(&p)) return {};
        return {static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
    }
    std::optional<Rgb> read_pixel(ScreenPoint at) override { return read_screen_pixel(at); }
    std::optional<WindowAtPoint> window_at_point(std::int32_t x, std::int32_t y) override {
        // The qualified name picks the free function; unqualified, the method would find itself
        // and recurse.
        return tav::window_at_point(x, y);
    }
    std::uint32_t double_click_ms() override { return GetDoubleClickTime(); }
    void spawn_turbo_mouse(std::string button, std::int64_t rate, TurboFlag flag) override {
        spawn_turbo_mouse_thread(std::move(button), rate, std::move(flag));
    }
    void spawn_turbo_key(std::string key, std::int64_t rate, TurboFlag flag) override {
        spawn_turbo_key_thread(std::move(key), rate, std::move(flag));
    }
    std::shared_ptr<Desktop> run_desktop() override { return make_system_desktop(); }
    std::vector<std::string> window_titles() override { return list_window_titles(false); }
    CaptureRect virtual_screen() override { return virtual_screen_rect(); }
};

}  // namespace

std::shared_ptr<LiveDesktop> make_system_live_desktop() { return std::make_shared<SystemLiveDesktop>(); }

}  // namespace tav
