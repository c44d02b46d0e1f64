/*
 * Opens a fixed-size window, runs the updater's interface in it and blocks the calling thread
 * until the window closes. The shell is created first because the services need its repaint
 * handle; the services then move into the app that the window's loop draws. Only a failure to
 * create the window is returned as an error, not how the update went.
 */
#include "startup/updater_window_win.h"

#include <thread>

#include "core/env.h"
#include "core/exe_dir.h"
#include "core/path.h"
#include "startup/relaunch.h"
#include "ui/shell/window_shell_win.h"
#include "ui/theme/font_cache.h"
#include "ui/theme/window_icon.h"
#include "ui/updater/updater.h"
#include "update/stage_update.h"

namespace tav::startup {

Result<void> run_updater_window(const UpdateInfo& info, const std::vector<std::string>& arguments) {
    ui::ShellOptions options;
    options.title = std::string(ui::kUpdaterTitle);
    options.width = ui::kUpdaterWidth;
    options.height = ui::kUpdaterHeight;
    // Equal to the starting size, which together with the resizable flag keeps the layout at one
    // size.
    options.min_width = ui::kUpdaterWidth;
    options.min_height = ui::kUpdaterHeight;
    options.resizable = false;
    options.font_size = 10;
    options.icon = ui::window_icon();
    options.fonts =
        std::make_shared<ui::ThemeFonts>(exe_dir() / path_from_utf8(std::string(ui::font_cache_file_name)));
    auto shell = ui::WindowShell::create(options);
    if (!shell) return std::unexpected(shell.error());
    // One star unwraps the result, the other the pointer it holds. The local shell owns the
    // window, so this reference is good until the function returns.
    ui::WindowShell& window = **shell;

    auto services = std::make_shared<ui::UpdaterServices>();
    services->stage_update = [](const UpdateInfo& info, const ui::UpdateProgressFn& progress) {
        return update::stage_update(info, progress);
    };
    services->relaunch_new_version = &relaunch_new_version;
    // The handle is captured by value, so the callback does not depend on the window reference.
    services->repaint = [handle = window.repaint_handle()] { handle.request(); };
    services->sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    services->data_dir = exe_dir();
    // Presence alone decides: a value of "0" also turns the simulation on.
    services->simulate = env_utf8("TAVRUNE_UI_PREVIEW_UPDATER").has_value();

    ui::UpdaterApp app = ui::create_updater_app(info, arguments, std::move(services));
    // Capturing by reference works because run blocks while the app is still in scope.
    window.run([&app](ui::WindowShell&) { ui::updater_ui(app); });
    return {};
}

}  // namespace tav::startup
