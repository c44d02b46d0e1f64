// The frame logic of the main window: the engine's events, the queued jobs, the
// hotkey capture watch and the snapshot under one engine lock, and the interception
// of a close request.
#include "ui/main_app/app_logic.h"

#include <chrono>
#include <new>

#include "core/overloaded.h"
#include "engine/live.h"
#include "ui/shell/key_codes.h"
#include "ui/theme/fields.h"
#include "ui/views/side_views.h"

namespace tav::ui {

namespace {

using namespace std::chrono_literals;

// How often the window looks for the outcome of a settings hotkey capture, which
// arrives without any event.
constexpr auto kSettingCapturePoll = 60ms;

void handle_event(MainApp& app, AppEvent event) {
    std::visit(Overloaded{
                   [&](app_event::Toast& toast) {
                       // A toast reaches the window only when the overlay did not show it
                       // (no overlay thread, or after shut-down): the window's notice
                       // shows it for its display time instead.
                       if (toast.text.empty()) return;
                       app.undo_notice =
                           UndoNotice{std::move(toast.text),
                                      app_now(app) + std::chrono::milliseconds(toast.ms), toast.undo_depth};
                   },
                   [&](app_event::Refresh&) { app.refresh_pending = true; },
                   [&](app_event::RunPosition& position) {
                       if (position.step_index) {
                           app.run_position = std::pair{position.macro_index, *position.step_index};
                       } else {
                           app.run_position.reset();
                       }
                       app.refresh_pending = true;
                   },
                   [&](app_event::Status& status) {
                       app.status_line = std::move(status.text);
                       app.refresh_pending = true;
                   },
                   [&](app_event::Ask& ask) { queue_question(app, ask); },
                   [&](app_event::RunCommand& command) {
                       bring_window_up(app);
                       open_view(app, command.name, app.snapshot.selected_macro);
                   },
                   [&](app_event::ShowWindow&) { bring_window_up(app); },
                   [&](app_event::HideWindow&) { send_viewport_command(viewport_command::Visible{false}); },
                   [&](app_event::Quit&) {
                       app.quit_confirmed = true;
                       send_viewport_command(viewport_command::Close{});
                   },
                   [&](app_event::Notice& notice) { app.status_message = std::move(notice.text); },
                   [&](app_event::UpdateState& update) {
                       if (!std::holds_alternative<update_ui::Downloading>(update.state)) {
                           app.update_dialog_hidden = false;
                           bring_window_up(app);
                       }
                       app.update_state = std::move(update.state);
                   },
               },
               event);
}

void drain_events(MainApp& app) {
    while (auto event = app.events.try_recv()) handle_event(app, std::move(*event));
}

// Runs every queued job in order; the last text any of them hands back is shown. A
// job whose memory runs out is told on the status line; the program goes on.
void run_jobs(MainApp& app, Engine& engine) {
    std::vector<UiJob> jobs = std::exchange(app.jobs, {});
    for (UiJob& job : jobs) {
        if (!job) continue;
        try {
            if (std::optional<std::string> text = std::move(job)(engine))
                app.status_message = std::move(text);
        } catch (const std::bad_alloc&) {
            app.status_message = std::string(kJobOutOfMemory);
        }
    }
    if (!jobs.empty()) app.refresh_pending = true;
}

// True when the capture ended in this frame, so the rows show the engine's keys again.
bool watch_key_capture(MainApp& app, Engine& engine) {
    if (!app.key_capture_target) return false;
    if (std::optional<HotkeyCaptureFeedback> feedback =
            std::exchange(engine.hotkey_capture_feedback, std::nullopt)) {
        app.key_capture_target.reset();
        if (auto* failed = std::get_if<hotkey_feedback::Failed>(&*feedback)) {
            app.status_message = std::move(failed->message);
        }
        return true;
    }
    // The Escape that ends a capture is taken here, so it does not also close the
    // settings screen behind the hotkey row.
    if (key_pressed(keys::escape, true)) {
        cancel_pending_captures(engine);
        app.key_capture_target.reset();
        return true;
    }
    if (std::holds_alternative<key_capture::SettingHotkey>(*app.key_capture_target)) {
        if (ViewportHost* viewport = ui_state().viewport)
            viewport->request_repaint_after(kSettingCapturePoll);
    }
    return false;
}

// A notice whose undo was done (by any way of undoing) or whose entry left the history
// (another file opened) offers what can no longer be had. An edit's refresh comes before
// its notice and the snapshot after the jobs and events, so it is never older than the
// notice.
void drop_spent_undo_notice(MainApp& app) {
    if (!app.undo_notice || !app.undo_notice->undo_depth) return;
    if (app.snapshot.undo_depth < *app.undo_notice->undo_depth) app.undo_notice.reset();
}

void intercept_close(MainApp& app) {
    if (app.quit_confirmed) return;
    ViewportHost* viewport = ui_state().viewport;
    if (viewport == nullptr || !viewport->close_requested()) return;
    viewport->send(viewport_command::CancelClose{});
    handle_close_request(app);
}

}  // namespace

std::chrono::steady_clock::time_point app_now(const MainApp& app) {
    return app.platform ? app.platform->now() : std::chrono::steady_clock::now();
}

void bring_window_up(MainApp& /*app*/) {
    send_viewport_command(viewport_command::Visible{true});
    send_viewport_command(viewport_command::Minimized{false});
    send_viewport_command(viewport_command::Focus{});
}

void app_logic(MainApp& app) {
    drain_events(app);
    if (!app.has_engine()) {
        app.refresh_pending = false;
    } else if (app.refresh_pending || !app.jobs.empty() || app.key_capture_target) {
        auto engine = app.engine->lock();
        run_jobs(app, *engine);
        const bool capture_ended = watch_key_capture(app, *engine);
        if (capture_ended || app.refresh_pending) take_snapshot(app, *engine);
        // A snapshot that left work for the next one asks for its frame.
        if (app.refresh_pending) {
            if (ViewportHost* viewport = ui_state().viewport) viewport->request_repaint();
        }
    }
    drop_spent_undo_notice(app);
    intercept_close(app);
}

void run_queued_jobs(MainApp& app) {
    if (!app.has_engine() || app.jobs.empty()) return;
    run_jobs(app, *app.engine->lock());
    if (ViewportHost* viewport = ui_state().viewport) viewport->request_repaint();
}

}  // namespace tav::ui
