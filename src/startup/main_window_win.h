#pragma once
// Runs the main window on the calling (main) thread until it closes: the window shell
// with the start values, the application object built once the window exists, and per
// frame the window's logic and then its UI. Windows only.
#include <cstdint>
#include <functional>
#include <optional>

#include "core/channel.h"
#include "core/error.h"
#include "engine/app_event.h"
#include "engine/engine.h"
#include "state/state_file.h"

namespace tav::startup {

// What the main window starts with. Without an engine the window shows the preview's
// sample data. `minimized` starts a visible window minimised.
struct MainWindowStart {
    SharedEngine engine;
    std::optional<WindowRect> geometry;
    std::int64_t font_size = 0;
    bool hidden = false;
    bool minimized = false;
};

// `start` runs on another thread while the window and its OpenGL context are made; the
// window is placed and shown (or kept hidden) once it has returned, and never when it
// fails: its error is returned as it is. The window and its application object own the
// engine handle; it goes when the window has closed.
Result<void> run_main_window(const std::function<Result<MainWindowStart>()>& start,
                             Receiver<AppEvent> events);

}  // namespace tav::startup
