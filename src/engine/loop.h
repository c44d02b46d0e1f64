#pragma once
// The engine loop thread: waits on a 75 ms tick, the hook events of the key
// translator and the tray's commands, and handles one item at a time under
// the engine lock. Holds the engine only weakly: it ends when the window has
// dropped the engine, or after the quit has run through the inbox.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/channel.h"
#include "engine/engine.h"
#include "engine/links.h"
#include "hooks/hook_event.h"

namespace tav {

inline constexpr std::chrono::milliseconds kTickPeriod{75};

// A closed or empty channel is no longer watched; only the tick wakes the
// loop then. `wake_ups`, when given, counts every return from the wait.
void engine_event_loop(WeakEngine engine, Receiver<HookEvent> hook_events, Receiver<TrayCommand> tray_commands,
                       std::atomic<std::uint64_t>* wake_ups = nullptr) noexcept;

// One tray command, with the engine lock held (not while quitting).
void handle_tray_command(Engine& engine, TrayCommand command);

}  // namespace tav
