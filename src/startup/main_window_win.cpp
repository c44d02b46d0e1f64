#include "startup/main_window_win.h"

#include <chrono>
#include <variant>

#include "core/env.h"
#include "core/exe_dir.h"
#include "core/path.h"
#include "engine/shutdown.h"
#include "startup/main_window.h"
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

Result<void> run_main_window(SharedEngine engine, Receiver<AppEvent> events,
                             const std::optional<WindowRect>& geometry, std::int64_t font_size, bool hidden,
                             bool minimized) {
    const bool preview_min = !engine && env_utf8("TAVRUNE_UI_PREVIEW_MIN").has_value();
    const MainWindowPlan plan = main_window_plan(preview_min, geometry, hidden);

    ui::ShellOptions options;
    options.title = std::string(kMainWindowTitle);
    options.width = plan.width;
    options.height = plan.height;
    options.min_width = kMainWindowMinWidth;
    options.min_height = kMainWindowMinHeight;
    if (plan.x && plan.y) options.position = POINT{*plan.x, *plan.y};
    options.visible = plan.visible;
    options.minimized = minimized;
    options.font_size = window_font_size(font_size);
    options.icon = ui::window_icon();
    options.fonts =
        std::make_shared<ui::ThemeFonts>(exe_dir() / path_from_utf8(std::string(ui::font_cache_file_name)));

    auto shell = ui::WindowShell::create(options);
    if (!shell) {
        if (engine) end_engine_without_window(engine, events);
        return std::unexpected(shell.error());
    }
    ui::WindowShell& window = **shell;

    ui::MainAppStart start{std::move(events), std::move(engine), font_size, nullptr};
    std::unique_ptr<ui::MainApp> app = ui::create_main_app(
        std::move(start), window.ui(), [handle = window.repaint_handle()] { handle.request(); });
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
