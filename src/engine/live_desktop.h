#pragma once
// What live input handling asks of the desktop beyond the engine platform:
// the cursor, one screen pixel, the window under a point, the double-click
// time, the real state of the modifier keys, the auto-fire threads and the
// desktop a run acts on. Called with the engine lock held; tests use a fake.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input/turbo.h"
#include "screen/screen_capture.h"
#include "runner/desktop.h"
#include "wins/window_lookup.h"

namespace tav {

class LiveDesktop {
public:
    virtual ~LiveDesktop() = default;

    // (0, 0) when it cannot be read.
    [[nodiscard]] virtual ScreenPoint cursor_pos() = 0;
    // None when the point lies off every screen or the screen cannot be read.
    [[nodiscard]] virtual std::optional<Rgb> read_pixel(ScreenPoint at) = 0;
    [[nodiscard]] virtual std::optional<WindowAtPoint> window_at_point(std::int32_t x, std::int32_t y) = 0;
    // The system's double-click time in milliseconds.
    [[nodiscard]] virtual std::uint32_t double_click_ms() = 0;

    // Detached firing threads that run while the flag is set.
    virtual void spawn_turbo_mouse(std::string button, std::int64_t rate, TurboFlag flag) = 0;
    virtual void spawn_turbo_key(std::string key, std::int64_t rate, TurboFlag flag) = 0;

    // The desktop a new run acts on; none where there is no desktop.
    [[nodiscard]] virtual std::shared_ptr<Desktop> run_desktop() = 0;

    // The pre-run check's view of the desktop: the titles of the visible titled
    // top-level windows in the system's order, and the virtual screen. Without a
    // desktop there are no windows and no screen.
    [[nodiscard]] virtual std::vector<std::string> window_titles() { return {}; }
    [[nodiscard]] virtual CaptureRect virtual_screen() { return {}; }
};

// The real desktop on Windows; elsewhere one with no screen, no keyboard and
// no auto-fire, whose runs act on nothing.
std::shared_ptr<LiveDesktop> make_system_live_desktop();

}  // namespace tav
