#pragma once
// The real engine headless on the test desktop under Wine (real hooks, key
// translator, clock and threads, no window), driven by xdotool on the X
// display while the target window has the X focus.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "core/channel.h"
#include "core/win_util_win.h"
#include "engine/engine.h"
#include "engine/operations.h"
#include "engine/shutdown.h"
#include "engine/start.h"
#include "runner/target_process_win.h"
#include "startup/engine_operations.h"
#include "startup/system_platform.h"

namespace tav::testing {

// Focuses the window titled `title` on the X display, then runs the rest of
// the xdotool command line ("key ctrl+alt+r", "mousedown 1") against it.
inline int xdotool_in(const std::string& title, const std::wstring& commands) {
    return xdotool_on_window(title, commands);
}

// Key presses as the user's keyboard makes them, a short pause between two.
inline int xdotool_keys(const std::string& title, const std::wstring& keys) {
    return xdotool_in(title, L"key --delay 40 " + keys);
}

class LiveEngine {
  public:
    explicit LiveEngine(const std::filesystem::path& data_dir) {
        auto [tx, rx] = make_channel<AppEvent>();
        events_ = std::move(rx);
        // A test never reaches the network.
        EngineOperations ops = default_engine_operations();
        ops.start_update_check = [](Engine&, bool) {};
        ops.start_sync = [](Engine&) -> std::optional<std::string> { return std::nullopt; };
        ops.telemetry_maybe_upload = [] {};
        auto started = engine_start(std::move(tx), make_system_platform({data_dir}), std::move(ops));
        if (started) {
            engine_ = *started;
        } else {
            error_ = started.error().detail;
        }
    }
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;
    ~LiveEngine() {
        if (engine_ && !quit_seen_) quit(ShutdownMode::Discard);
    }

    // Started, with its low-level hooks installed.
    [[nodiscard]] bool hooked() const {
        if (!engine_) return false;
        auto e = engine_->lock();
        return e->hooks_thread && e->hooks_thread->thread_id() != 0;
    }
    [[nodiscard]] const std::string& start_error() const { return error_; }
    [[nodiscard]] auto lock() const { return engine_->lock(); }
    // The engine as a window holds it.
    [[nodiscard]] const SharedEngine& shared() const { return engine_; }

    // The window's quit: asks for the shutdown and waits for the engine's
    // Quit event, which comes after every file has been written.
    bool quit(ShutdownMode mode, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        shutdown(*engine_->lock(), mode, std::nullopt);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (auto event = events_.recv_until(deadline)) {
            if (std::holds_alternative<app_event::Quit>(*event)) {
                quit_seen_ = true;
                return true;
            }
        }
        return false;
    }

  private:
    Receiver<AppEvent> events_;
    SharedEngine engine_;
    std::string error_;
    bool quit_seen_ = false;
};

}  // namespace tav::testing
