/*
 * Carries out the Desktop interface on Windows by passing each call to the matching input, screen,
 * window or launch helper. It keeps no run state: what lasts between calls is one set of input
 * devices, shared by the keyboard, mouse and paste calls, and a timer resolution scope. Failed
 * system reads become empty values or a zero position instead of errors.
 */
#include "runner/desktop_win.h"

#include <windows.h>

#include "core/precise_sleep.h"
#include "input/input_synthesis.h"
#include "input/text_entry.h"
#include "runner/activation_win.h"
#include "runner/launch_win.h"
#include "screen/screen_capture_win.h"
#include "wins/window_lookup_win.h"

namespace tav {

namespace {

HWND to_hwnd(WindowId id) {
    return reinterpret_cast<HWND>(id);
}

// The top bit of the key state means down at this moment; the low bit can reflect an earlier press
// and is masked out.
bool key_down_now(int vk) {
    return (static_cast<std::uint16_t>(GetAsyncKeyState(vk)) & 0x8000U) != 0;
}

class WinDesktop final : public Desktop {
  public:
    WinDesktop() : devices_(system_input_devices()) {}

    SteadyTime now() override { return SteadyClock::now(); }
    void sleep_for(SteadyClock::duration duration) override {
        precise_sleep(std::chrono::duration_cast<std::chrono::nanoseconds>(duration));
    }

    // The qualified name is needed: inside the class a plain send_key would find this member, not
    // the free function. The same holds for the other tav:: calls below.
    void send_key(std::string_view key, bool down) override { tav::send_key(devices_, key, down); }
    void type_char(char32_t ch) override { devices_.sink.send(unicode_char_tap_records(ch)); }
    bool paste_text(std::string_view text, const std::atomic<bool>& stop) override {
        return paste_text_via_clipboard(devices_, text, &stop);
    }
    bool any_modifier_down() override {
        // The control, alt and shift codes cover both sides of the keyboard, but the Windows keys
        // have no joint code and are asked separately.
        return key_down_now(VK_CONTROL) || key_down_now(VK_MENU) || key_down_now(VK_SHIFT) ||
               key_down_now(VK_LWIN) || key_down_now(VK_RWIN);
    }

    void move_mouse(ScreenPoint to) override { send_mouse_move_abs(devices_, to.x, to.y); }
    void send_button(std::string_view button, bool down) override {
        tav::send_button(devices_, button, down);
    }
    void send_wheel(std::int32_t notches) override { tav::send_wheel(devices_, notches); }
    ScreenPoint cursor_pos() override {
        POINT p;
        if (!GetCursorPos(&p)) return {};
        return {p.x, p.y};
    }

    std::optional<Rgb> read_pixel(ScreenPoint at) override { return read_screen_pixel(at); }
    Result<PixelImage> capture(const CaptureRect& rect) override { return capture_screen_region(rect); }
    std::optional<CaptureRect> screen_bounds() override { return virtual_screen_rect(); }

    std::optional<WindowId> find_window(std::string_view title, bool exact) override {
        const auto window = find_window_by_title(title, exact);
        if (!window) return std::nullopt;
        return reinterpret_cast<WindowId>(*window);
    }
    std::optional<CaptureRect> window_rect(WindowId window) override {
        RECT r;
        // The window can close between the lookup and this call; the handle is then invalid and
        // the result is none.
        if (!GetWindowRect(to_hwnd(window), &r)) return std::nullopt;
        return CaptureRect{r.left, r.top, r.right, r.bottom};
    }
    bool activate_window(WindowId window) override { return activate_window_once(to_hwnd(window)); }

    bool is_existing_file(std::string_view path) override { return tav::is_existing_file(path); }
    std::int64_t shell_open(std::string_view target) override { return tav::shell_open(target); }
    std::expected<std::unique_ptr<StartedProcess>, std::string> start_process(
        const LaunchCommand& command) override {
        return tav::start_process(command);
    }

  private:
    // A member, so the scope lasts exactly as long as the desktop object and spans all of its
    // sleeps.
    TimerResolutionScope timer_resolution_;
    InputDevices devices_;
};

}  // namespace

// The class is local to this file, so callers get it only through the interface, and they own the
// result.
std::unique_ptr<Desktop> make_system_desktop() {
    return std::make_unique<WinDesktop>();
}

}  // namespace tav
