#include "startup/main_window_win.h"

#include <chrono>
#include <variant>

#include "core/env.h"
#include "core/exe_dir.h"
#include "core/path.h"
#include "engine/shutdown.h"
#include "startup/main_window.h"
#include "startup/start_geometry.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_app/app_ui.h"
#include "ui/shell/window_shell_win.h"
#include "ui/theme/font_cache.h"
#include "ui/theme/window_icon.h"

namespace tav::startup {

namespace {

// With no window to run, the engine's threads are ended as a quit ends them before
// the failure is told: a thread still running while the process exits can hold the
// exit up for good.
void end_engine_without_window(const SharedEngine& engine, Receiver<AppEvent>& events) {
    {
        auto e = engine->lock();
        shutdown(*e, ShutdownMode::SaveFirst, std::nullopt);
        // A save that failed keeps the engine running; there is no window to ask in.
        if (!e->quitting) shutdown(*e, ShutdownMode::Discard, std::nullopt);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (auto event = events.recv_until(deadline)) {
        if (std::holds_alternative<app_event::Quit>(*event)) break;
    }
}

}  // namespace

Result<void> run_main_window(const std::function<Result<MainWindowStart>()>& start,
                             Receiver<AppEvent> events) {
    const bool preview_min_asked = env_utf8("TAVRUNE_UI_PREVIEW_MIN").has_value();
    // Set on the shell's preparing thread, read once the shell has been made (or has
    // failed), which waits for that thread.
    SharedEngine engine;
    std::int64_t font_size = 0;
    std::optional<Error> start_error;

    ui::ShellOptions options;
    options.title = std::string(kMainWindowTitle);
    options.min_width = kMainWindowMinWidth;
    options.min_height = kMainWindowMinHeight;
    options.icon = ui::window_icon();
    options.fonts =
        std::make_shared<ui::ThemeFonts>(exe_dir() / path_from_utf8(std::string(ui::font_cache_file_name)));
    options.prepare = [&](ui::ShellOptions& o) -> Result<void> {
        auto started = start();
        if (!started) {
            start_error = started.error();
            return std::unexpected(std::move(started.error()));
        }
        engine = std::move(started->engine);
        font_size = started->font_size;
        o.font_size = window_font_size(font_size);
        const MainWindowSize min_size =
            main_window_min_size(o.font_size, started->geometry, system_screens());
        const MainWindowPlan plan =
            main_window_plan(!engine && preview_min_asked, started->geometry, started->hidden, min_size);
        o.min_width = min_size.width;
        o.min_height = min_size.height;
        o.width = plan.width;
        o.height = plan.height;
        if (plan.x && plan.y) o.position = POINT{*plan.x, *plan.y};
        o.visible = plan.visible;
        o.minimized = started->minimized;
        return {};
    };

    auto shell = ui::WindowShell::create(options);
    if (!shell) {
        // A start that failed comes first: without it there would have been no window to try.
        if (start_error) return std::unexpected(std::move(*start_error));
        if (engine) end_engine_without_window(engine, events);
        return std::unexpected(shell.error());
    }
    ui::WindowShell& window = **shell;

    ui::MainAppStart app_start{std::move(events), std::move(engine), font_size, nullptr};
    std::unique_ptr<ui::MainApp> app = ui::create_main_app(
        std::move(app_start), window.ui(), [handle = window.repaint_handle()] { handle.request(); });
    // Windows ends the process soon after the session ends; what is unsaved goes first.
    window.on_session_end([&app] { (void)ui::quit_at_session_end(*app, std::chrono::seconds(4)); });
    window.run([&app](ui::WindowShell& w) {
        ui::app_logic(*app);
        ui::app_ui(*app, w.hwnd());
    });
    window.on_session_end(nullptr);
    // The application object holds the last strong reference to the engine.
    app.reset();
    return {};
}

}  // namespace tav::startup
