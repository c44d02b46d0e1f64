#include "startup/program_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>

#include "core/env.h"
#include "core/path.h"
#include "core/text.h"
#include "core/win_util_win.h"
#include "engine/files.h"
#include "engine/operations.h"
#include "engine/start.h"
#include "engine/system_platform.h"
#include "startup/later_steps.h"
#include "startup/later_web_steps.h"
#include "startup/main_window_win.h"
#include "startup/start_geometry.h"
#include "startup/start_values.h"
#include "ui/updater/updater_window_win.h"

namespace tav::startup {

namespace {

// A window that cannot be opened is the one failure start-up reports, on standard
// error, and the one that ends the process with a code other than 0.
constexpr int kWindowFailed = 1;

void print_failure(std::string_view tpl, const Error& error) {
    const std::string line = fmt(tpl, error.full_text()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

bool env_present(const char* name) {
    return env_utf8(name).has_value();
}

int run_updater_preview() {
    const UpdateInfo sample{"14.1.0", "", "", ""};
    if (auto shown = ui::run_updater_window(sample, {}); !shown) {
        print_failure("미리보기 화면을 띄우지 못했습니다: {}", shown.error());
        return kWindowFailed;
    }
    return 0;
}

int run_main_preview() {
    // The window gets a receiver that never hears from anyone.
    auto [events_tx, events_rx] = make_channel<AppEvent>();
    { [[maybe_unused]] auto dropped = std::move(events_tx); }
    const std::int64_t font_size = preview_font_size(env_utf8("TAVRUNE_UI_PREVIEW_FONT"));
    if (auto shown = run_main_window(nullptr, std::move(events_rx), std::nullopt, font_size, false); !shown) {
        print_failure("미리보기 화면을 띄우지 못했습니다: {}", shown.error());
        return kWindowFailed;
    }
    return 0;
}

}  // namespace

std::vector<std::string> command_line_arguments() {
    std::vector<std::string> args;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return args;
    for (int i = 1; i < argc; ++i) args.push_back(from_wide(argv[i]));
    LocalFree(argv);
    return args;
}

int run_program() {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);  // refused: ignored
    later::install_app_icon_painter();

    if (env_present("TAVRUNE_UI_PREVIEW_UPDATER")) return run_updater_preview();
    if (env_present("TAVRUNE_UI_PREVIEW")) return run_main_preview();

    const std::filesystem::path data_dir = exe_dir();
    later::migrate_legacy_names(data_dir);
    const std::vector<std::string> args = command_line_arguments();
    if (!args.empty()) later::wait_for_old_process(args);
    if (later::apply_pending_update(data_dir, args)) return 0;
    std::optional<std::string> link_code;
    if (!args.empty()) link_code = later::parse_link_argument(args);
    if (!later::check_single_instance_once()) {
        later::notify_running_instance(data_dir, link_code);
        return 0;
    }
    later::register_shell_integration();

    bool check_update = false;
    if (args.empty()) {
        switch (later::probe_web_first()) {
            case later::WebFirst::PageOpened:
                return 0;
            case later::WebFirst::BrowserFailed:
                check_update = true;
                break;
            case later::WebFirst::NoAnswer:
                break;
        }
    } else {
        check_update = !has_flag(args, kSkipUpdateFlag);
    }
    if (check_update) {
        if (const auto offer = later::check_for_update(3)) {
            if (auto shown = ui::run_updater_window(*offer, args); !shown) {
                print_failure("업데이트 창을 띄우지 못했습니다: {}", shown.error());
                return kWindowFailed;
            }
            return 0;
        }
    }

    auto [events_tx, events_rx] = make_channel<AppEvent>();
    auto started = engine_start(std::move(events_tx), make_system_platform(), default_engine_operations());
    if (!started) {
        // Without its threads the engine cannot run; there is no window to show this in.
        print_failure("화면을 띄우지 못했습니다: {}", started.error());
        return kWindowFailed;
    }
    SharedEngine engine = std::move(*started);

    if (const auto file = macro_file_argument(args)) {
        auto e = engine->lock();
        (void)import_macro_file(*e, path_from_utf8(*file));
    }
    if (link_code) {
        auto e = engine->lock();
        if (e->ops.start_web_login) (void)e->ops.start_web_login(*e, *link_code);
    }
    bool hidden = has_flag(args, kTrayFlag);
    bool minimized = false;
    {
        auto e = engine->lock();
        if (!hidden) hidden = hidden_start({}, e->settings);
        // Hidden with no tray icon to come back from, the window would be lost.
        if (hidden && !(e->tray && e->tray->running())) {
            hidden = false;
            minimized = true;
        }
    }
    std::optional<WindowRect> geometry;
    std::int64_t font_size = 0;
    {
        auto e = engine->lock();
        geometry = fit_start_geometry(e->geometry, system_screens());
        font_size = font_size_setting(e->settings);
    }

    if (auto shown =
            run_main_window(std::move(engine), std::move(events_rx), geometry, font_size, hidden, minimized);
        !shown) {
        print_failure("화면을 띄우지 못했습니다: {}", shown.error());
        return kWindowFailed;
    }
    return 0;
}

}  // namespace tav::startup
