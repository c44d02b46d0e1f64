#pragma once
// Runs the main window on the calling (main) thread until it closes: the window shell
// with the start values, the application object built once the window exists, and per
// frame the window's logic and then its UI. Windows only.
#include <cstdint>
#include <optional>

#include "core/channel.h"
#include "core/error.h"
#include "engine/app_event.h"
#include "engine/engine.h"
#include "state/state_file.h"

namespace tav::startup {

// Without an engine the window shows the preview's sample data. The window and its
// application object own the engine handle; it goes when the window has closed.
// `minimized` starts a visible window minimised.
Result<void> run_main_window(SharedEngine engine, Receiver<AppEvent> events,
                             const std::optional<WindowRect>& geometry, std::int64_t font_size, bool hidden,
                             bool minimized = false);

}  // namespace tav::startup
