#pragma once
// Quitting: `shutdown` settles unsaved macros, stores the state, marks the
// engine as quitting, stops everything that acts on input, clears the
// overlay, and hands every thread still to be ended to the shutdown worker,
// which reports Quit to the inbox when all have ended. Also the delayed
// update check, the other short engine thread.
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "core/channel.h"
#include "core/thread.h"
#include "engine/links.h"
#include "engine/platform.h"
#include "engine/worker_message.h"
#include "runner/run_context.h"
#include "state/state_file.h"

namespace tav {

struct Engine;

enum class ShutdownMode {
    Discard = 0,    // quit without saving the macros
    SaveFirst = 1,  // save unsaved macros first; a failed save abandons the quit
    Ask = 2,        // ask about unsaved macros first
};

// Does nothing once quitting. Runs under the engine lock; the only thread it
// waits for is the overlay thread.
void shutdown(Engine& engine, ShutdownMode mode, std::optional<WindowRect> geometry);

// Everything the shutdown worker ends, moved out of the engine.
struct ShutdownHandover {
    std::unique_ptr<HooksLink> hooks;
    std::optional<TrayLink> tray;
    std::optional<JoinHandle<RunOutcome>> run;
    std::vector<JoinHandle<void>> workers;  // in start order
    Sender<WorkerMessage> inbox;
};

// How long the quit waits, in all, for the workers (sync, sign-in, update
// download) to end; a request in flight on a stalled network is abandoned.
inline constexpr std::chrono::milliseconds kWorkerGrace{500};

// The shutdown worker's body, in this order: tells the hooks thread to end,
// closes the tray link and waits for the tray thread, waits for the run
// thread, stores the usage counts, waits for the workers (all together no
// longer than the grace), sends Quit. Never takes the engine lock; faults of
// the threads it waits for are dropped.
void shutdown_worker(ShutdownHandover handover) noexcept;

// The delayed update check's body: sleeps 3 s, then sends AutoUpdateCheck.
void delayed_update_check(Sender<WorkerMessage> inbox, std::shared_ptr<EnginePlatform> platform) noexcept;

}  // namespace tav
