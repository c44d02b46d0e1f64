#pragma once
// The engine's platform on the real system: steady and wall clocks, the
// executable's folder as the data folder, the system random generator, the
// foreground window, named system threads, the hooks thread with its key
// translator, the overlay and the tray icon (Windows only; elsewhere there is
// no desktop to watch).
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/platform.h"

namespace tav {

struct SystemPlatformOptions {
    // In place of the executable's folder (tests, a portable copy).
    std::optional<std::filesystem::path> data_dir;
};

std::shared_ptr<EnginePlatform> make_system_platform(SystemPlatformOptions options = {});

namespace system_platform {
// The parts that differ between systems.
std::optional<std::array<std::uint8_t, 16>> random_bytes();
bool own_window_in_front();
Result<std::unique_ptr<HooksLink>> start_input_threads(ThreadStarter& threads, Sender<HookEvent> events);
// The overlay thread and the tray icon's thread body; none without a desktop.
std::optional<OverlayLink> start_overlay();
std::optional<TrayThreadBody> tray_thread_body();
}  // namespace system_platform

}  // namespace tav
