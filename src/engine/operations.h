#pragma once
// The engine operations that the engine core calls and that live in the
// engine's other modules (hotkeys, runs, auto-fire, recording, schedules,
// macro files) or in the web services (update, sign-in, sync, usage upload).
// The core reaches them through this table, so it starts, ticks and shuts
// down with any of them absent and tests can watch each call. Every entry
// runs with the engine lock held, on the thread that holds it.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/worker_message.h"
#include "hooks/hook_event.h"

namespace tav {

struct Engine;

enum class TurboMode { Off = 0, On = 1, Toggle = 2 };

struct EngineOperations {
    // --- Live input, runs and auto-fire.
    // Every reaction to one live input event.
    std::function<void(Engine&, const HookEvent&)> handle_hook_event;
    // The pre-run check and the start of the macro at the index, with its own
    // repeat settings and no start delay; the refusal or failure text.
    std::function<std::optional<std::string>(Engine&, std::size_t macro_index)> run_macro;
    std::function<void(Engine&, TurboMode)> toggle_turbo;
    // Republishes the overlay's badges and run text.
    std::function<void(Engine&)> refresh_indicators;
    // Stops auto-fire while the program's own window is in front and restarts
    // a latched one when it is not.
    std::function<void(Engine&, bool own_window_focused)> apply_turbo_focus_rule;
    // Ends the recording in progress and keeps what it recorded as a macro.
    std::function<void(Engine&)> finish_recording;

    // --- Schedules and macro files.
    // Starts at most one macro whose schedule is due.
    std::function<void(Engine&)> run_due_schedule;
    // Writes the macro collection to its file; the error text on failure.
    std::function<std::optional<std::string>(Engine&)> save_macros;
    // Opens a macro file as the current collection; a text to report.
    std::function<std::optional<std::string>(Engine&, const std::filesystem::path&)> import_macro_file;

    // --- Web services.
    std::function<void(Engine&, bool manual)> start_update_check;
    std::function<void(Engine&, UpdateInfo)> start_update_download;
    std::function<std::optional<std::string>(Engine&, const std::string& code)> start_web_login;
    std::function<std::optional<std::string>(Engine&)> start_sync;
    // Starts the staged new version; the error text when it cannot.
    std::function<std::optional<std::string>()> relaunch_new_version;
    // Moves usage counts on to today and starts their daily upload when due.
    std::function<void()> telemetry_maybe_upload;
};

}  // namespace tav
