/*
 * Runs the engine thread as a cycle: wait without the lock, choose one ready source, take its
 * item, then lock the engine and handle it. Tray commands fan out to the engine's operations
 * table, to window notifications or to the shutdown. Once the engine is quitting, hook events and
 * tray commands are still received but dropped, and ticks run engine_inbox until it reports that
 * the loop may end.
 */
#include "engine/loop.h"

#include <array>
#include <utility>

#include "core/overloaded.h"
#include "engine/inbox.h"
#include "engine/shutdown.h"
#include "engine/tick.h"

namespace tav {

namespace {

using LoopClock = std::chrono::steady_clock;

enum class Source { Tick, Hook, Tray };

// The menu was built from an earlier list: an entry runs only the macro it
// was made for, never another one that took its place or shares its name.
void run_tray_entry(Engine& engine, std::size_t index, const std::string& name) {
    if (index >= engine.macros.size() || engine.macros[index].name != name) {
        show_toast(engine, "실행할 매크로를 선택하세요", 1500);
        return;
    }
    if (auto text = engine.ops.run_macro(engine, index)) show_toast(engine, std::move(*text), 1500);
}

void stop_run(Engine& engine) {
    if (!engine.active_run) {
        show_toast(engine, "실행 중이 아닙니다", 1500);
        return;
    }
    // The stop flag is set before the pause is lifted, so a paused run that wakes up already finds
    // the stop. The active run is not cleared here.
    engine.run_context->stop.store(true);
    engine.run_context->pause.store(false);
    show_toast(engine, "중지되었습니다", 1500);
    notify(engine, app_event::Refresh{});
}

}  // namespace

// The visit needs a handler for each command type, so a type added to TrayCommand without one does
// not compile.
void handle_tray_command(Engine& engine, TrayCommand command) {
    std::visit(Overloaded{
                   [&](tray_cmd::Show&) { notify(engine, app_event::ShowWindow{}); },
                   [&](tray_cmd::RunMacro& c) { run_tray_entry(engine, c.index, c.name); },
                   [&](tray_cmd::Stop&) { stop_run(engine); },
                   [&](tray_cmd::ToggleTurbo&) { engine.ops.toggle_turbo(engine, TurboMode::Toggle); },
                   [&](tray_cmd::Quit&) {
                       // With unsaved changes the window is asked to show first, ahead of the
                       // shutdown in Ask mode.
                       if (engine.dirty) notify(engine, app_event::ShowWindow{});
                       shutdown(engine, ShutdownMode::Ask, std::nullopt);
                   },
                   [&](tray_cmd::IconShown& c) {
                       engine.tray_icon_shown = c.shown;
                       notify(engine, app_event::Refresh{});
                   },
               },
               command);
}

void engine_event_loop(WeakEngine weak, Receiver<HookEvent> hook_events, Receiver<TrayCommand> tray_commands,
                       std::atomic<std::uint64_t>* wake_ups) noexcept {
    auto next_tick = LoopClock::now() + kTickPeriod;
    std::size_t turn = 0;  // rotates which ready source goes first: none has priority
    Waiter waiter;

    for (;;) {
        waiter.wait_any(next_tick, hook_events, tray_commands);
        // Relaxed order is enough because the counter orders no other data.
        if (wake_ups != nullptr) wake_ups->fetch_add(1, std::memory_order_relaxed);

        std::array<Source, 3> ready{};
        std::size_t count = 0;
        if (LoopClock::now() >= next_tick) ready[count++] = Source::Tick;
        if (hook_events.ready()) ready[count++] = Source::Hook;
        if (tray_commands.ready()) ready[count++] = Source::Tray;
        // The wait can return with nothing ready; the turn counter then stays as it is.
        if (count == 0) continue;
        // With a tick and a hook event both ready, count is 2: turn 4 picks the tick and turn 5
        // the hook event. A flood of input therefore cannot hold back the ticks, nor the ticks the
        // input.
        const Source source = ready[turn++ % count];

        std::optional<HookEvent> event;
        std::optional<TrayCommand> command;
        if (source == Source::Tick) {
            // Ticks do not queue up: the next one is due a period after this one was taken.
            next_tick = LoopClock::now() + kTickPeriod;
        } else if (source == Source::Hook) {
            // An empty result that is not Closed leaves the event unset, and the turn then ends
            // without doing anything.
            auto got = hook_events.try_recv();
            if (got) {
                event = std::move(*got);
            } else if (got.error() == RecvError::Closed) {
                hook_events = Receiver<HookEvent>{};  // empty: never ready again
            }
        } else {
            auto got = tray_commands.try_recv();
            if (got) {
                command = std::move(*got);
            } else if (got.error() == RecvError::Closed) {
                tray_commands = Receiver<TrayCommand>{};
            }
        }

        // The strong reference lasts for this turn only. Kept across the wait, it would hold the
        // engine alive after its owner had let go, and the loop would not end.
        const SharedEngine strong = weak.lock();
        if (!strong) return;
        bool done = false;
        {
            auto engine = strong->lock();
            if (source == Source::Tick) {
                if (engine->quitting) {
                    // While quitting, a tick handles the inbox alone and engine_tick no longer
                    // runs.
                    done = engine_inbox(*engine);
                } else {
                    engine_tick(*engine);
                }
            } else if (event && !engine->quitting) {
                engine->ops.handle_hook_event(*engine, *event);
            } else if (command && !engine->quitting) {
                handle_tray_command(*engine, std::move(*command));
            }
        }
        if (done) return;
    }
}

}  // namespace tav
