#include "engine/shutdown.h"

#include <chrono>
#include <utility>

#include "engine/engine.h"
#include "engine/state_io.h"
#include "engine/status.h"
#include "telemetry/usage_file.h"

namespace tav {

namespace {

void ask_before_quitting(Engine& engine, std::optional<WindowRect> geometry) {
    app_event::Ask ask{
        .title = "종료",
        .text = "저장하지 않은 변경이 있습니다. 저장할까요?",
        .buttons = {"저장", "저장 안 함", "취소"},
        .initial_input = std::nullopt,
        .question_id = 0,
        .danger = false,
    };
    ask_question(engine, std::move(ask), [geometry](Engine& e, const QuestionAnswer& answer) {
        const auto* button = std::get_if<question_answer::Button>(&answer);
        if (!button) return;
        if (button->index == 0) shutdown(e, ShutdownMode::SaveFirst, geometry);
        if (button->index == 1) shutdown(e, ShutdownMode::Discard, geometry);
    });
}

void clear_and_close_overlay(Engine& engine) {
    if (!engine.overlay) return;
    OverlayLink link = std::move(*engine.overlay);
    engine.overlay.reset();
    link.sender.send(overlay_msg::Text{std::nullopt});
    link.sender.send(overlay_msg::Badges{});
    link.close();
}

}  // namespace

void shutdown(Engine& engine, ShutdownMode mode, std::optional<WindowRect> geometry) {
    if (engine.quitting) return;

    // What was recorded so far becomes a macro before anything is asked or
    // saved, so quitting never throws a recording away unseen. A caller that
    // chose not to save decided before that macro existed (the window, the
    // update restart): the new macro is saved all the same.
    if (engine.recorder) {
        engine.ops.finish_recording(engine);
        if (mode == ShutdownMode::Discard && engine.dirty) mode = ShutdownMode::SaveFirst;
    }

    if (mode == ShutdownMode::Ask && engine.dirty) {
        ask_before_quitting(engine, geometry);
        return;
    }
    if (mode == ShutdownMode::SaveFirst && engine.dirty) {
        if (auto error = engine.ops.save_macros(engine)) {
            engine.restart_after_quit = false;
            show_toast(engine, std::move(*error), 2500);
            return;
        }
    }
    if (geometry) engine.geometry = geometry;
    save_state(engine);
    engine.quitting = true;
    // Everything is saved: the window goes now, whatever the threads still take to end.
    notify(engine, app_event::HideWindow{});
    // A running sync pass ends after its current request; one that waits longer is let go.
    if (engine.sync_cancel) engine.sync_cancel->store(true);
    engine.pending_questions.clear();
    engine.run_context->stop.store(true);
    engine.run_context->pause.store(false);
    stop_auto_fire(engine);
    engine.recorder.reset();
    engine.capture_target.reset();
    clear_and_close_overlay(engine);

    ShutdownHandover handover{
        .hooks = std::move(engine.hooks_thread),
        .tray = std::move(engine.tray),
        .run = std::nullopt,
        .workers = std::move(engine.workers),
        .inbox = engine.inbox_tx,
    };
    engine.tray.reset();
    engine.workers.clear();
    if (engine.active_run) handover.run = std::move(engine.active_run->thread);
    engine.active_run.reset();

    auto started = engine.platform->threads().start(
        "", [handover = std::move(handover)]() mutable noexcept { shutdown_worker(std::move(handover)); });
    if (started) {
        (*started)->detach();
        return;
    }
    // No thread for the worker: the handles went with its body and their
    // threads end on their own (the hooks are told to quit, the tray's
    // channel is closed). Store the counts here and let the inbox finish.
    telemetry_flush_on_exit();
    engine.inbox_tx.send(worker_msg::Quit{});
}

void shutdown_worker(ShutdownHandover handover) noexcept {
    handover.hooks.reset();
    if (handover.tray) handover.tray->close();
    if (handover.run) (void)handover.run->join();
    telemetry_flush_on_exit();
    // A worker still waiting on the network after the grace is let go: its result
    // would only be recorded by a program that is ending, and the process takes it along.
    const auto deadline = std::chrono::steady_clock::now() + kWorkerGrace;
    for (auto& worker : handover.workers) {
        if (worker && !worker.join_until(deadline)) worker.detach();
    }
    handover.inbox.send(worker_msg::Quit{});
    handover.inbox.reset();
}

void delayed_update_check(Sender<WorkerMessage> inbox, std::shared_ptr<EnginePlatform> platform) noexcept {
    platform->sleep_for(std::chrono::milliseconds(3000));
    inbox.send(worker_msg::AutoUpdateCheck{});
}

}  // namespace tav
