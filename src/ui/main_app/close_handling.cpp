// What a request to close the main window does: hide to the tray, quit through the
// engine's shut-down, or ask. The window itself closes only on the engine's Quit.
#include "engine/shutdown.h"
#include "ui/main_app/app_logic.h"
#include "ui/theme/context.h"

namespace tav::ui {

void handle_close_request(MainApp& app) {
    if (app.quit_confirmed || app.close_question_open) return;
    const std::string action = json_get_str(app.settings, "close_action");
    // The preview has no tray icon to come back from.
    if (action == "tray" && app.has_engine()) {
        hide_to_tray(app);
        return;
    }
    if (action == "exit") {
        // Saving is settled by the engine when the quit runs (unsaved changes
        // then are saved); the snapshot may be a frame old.
        quit_app(app, true);
        return;
    }
    app.close_question_open = true;
    app.close_question_check = false;
}

void hide_to_tray(MainApp& app) {
    if (app.snapshot.tray_icon) {
        send_viewport_command(viewport_command::Visible{false});
    } else {
        send_viewport_command(viewport_command::Minimized{true});
    }
}

void quit_app(MainApp& app, bool save) {
    if (app.has_engine()) {
        const std::optional<WindowRect> geometry = current_viewport_info();
        const ShutdownMode mode = save ? ShutdownMode::SaveFirst : ShutdownMode::Discard;
        queue_job(app, [mode, geometry](Engine& engine) -> std::optional<std::string> {
            shutdown(engine, mode, geometry);
            return std::nullopt;
        });
        return;
    }
    app.quit_confirmed = true;
    send_viewport_command(viewport_command::Close{});
}

bool quit_at_session_end(MainApp& app, std::chrono::milliseconds limit) {
    if (!app.has_engine()) return true;
    const std::optional<WindowRect> geometry = current_viewport_info();
    bool quitting = false;
    {
        auto engine = app.engine->lock();
        shutdown(*engine, ShutdownMode::SaveFirst, geometry);
        quitting = engine->quitting;
    }
    if (!quitting) return false;
    app.quit_confirmed = true;
    // The macros and the state are saved; the usage counts are stored as the engine's
    // threads end. Other events no longer matter.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (auto event = app.events.recv_until(deadline)) {
        if (std::holds_alternative<app_event::Quit>(*event)) break;
    }
    send_viewport_command(viewport_command::Close{});
    return true;
}

}  // namespace tav::ui
