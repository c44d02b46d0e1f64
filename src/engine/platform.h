#pragma once
// What the engine asks of the platform: clocks, the data folder, random
// bytes, the foreground window, and the starters of its threads and of the
// threads of other modules (overlay, input hooks, tray). The system platform
// answers with the real calls; tests hand the engine a fake. Any thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/error.h"
#include "core/handshake.h"
#include "core/thread.h"
#include "engine/links.h"
#include "hooks/hook_event.h"

namespace tav {

using EngineClock = std::chrono::steady_clock;
using Instant = EngineClock::time_point;

// The tray thread's start: its menu and window exist. The notification area may
// not hold the icon yet (no task bar so early at log-on); the thread keeps trying
// and tells the engine with `tray_cmd::IconShown` when that changes.
struct TrayStarted {
    bool icon_shown = true;
};

// The tray thread's start report: success, or the failure text of creating
// its icon or menu.
using TrayStartResult = std::expected<TrayStarted, std::string>;

// The tray thread's body: given the command sender, the start-report sender,
// the update receiver and the macro names; it reports once, before its loop,
// and ends when its update channel closes.
using TrayThreadBody = std::function<void(Sender<TrayCommand>, HandshakeSender<TrayStartResult>,
                                          Receiver<TrayUpdate>, std::vector<std::string>)>;

class EnginePlatform {
  public:
    virtual ~EnginePlatform() = default;

    // --- Clocks. Due times are monotonic; texts and dates use the wall clock.
    [[nodiscard]] virtual Instant now() = 0;
    [[nodiscard]] virtual std::chrono::system_clock::time_point wall_now() = 0;
    // Sleeps the calling thread (the delayed update check).
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;

    // --- The process.
    // The folder of the state, log, snippets and usage-count files.
    [[nodiscard]] virtual std::filesystem::path data_dir() = 0;
    [[nodiscard]] virtual std::uint32_t process_id() = 0;
    // 16 bytes from the system's preferred random generator; none when it fails.
    [[nodiscard]] virtual std::optional<std::array<std::uint8_t, 16>> random_bytes() = 0;
    // The foreground window belongs to this process.
    [[nodiscard]] virtual bool own_window_in_front() = 0;

    // --- Threads.
    virtual ThreadStarter& threads() = 0;

    // The overlay thread "tavrune-overlay" with its channel. None when this
    // build has no overlay; a link whose thread could not start loses its
    // messages.
    virtual std::optional<OverlayLink> start_overlay() = 0;

    // The key translator and the hooks thread feeding `events`; returns once
    // the hooks thread has reported (id 0 when its hooks could not be
    // installed). Fails only when a thread cannot be created.
    virtual Result<std::unique_ptr<HooksLink>> start_input_threads(Sender<HookEvent> events) = 0;

    // The tray thread's body; none when this build has no tray icon.
    virtual std::optional<TrayThreadBody> tray_thread_body() = 0;
};

}  // namespace tav
