#include "startup/program_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>

#include "core/env.h"
#include "core/exe_dir.h"
#include "core/exe_path_win.h"
#include "core/path.h"
#include "core/text.h"
#include "core/win_util_win.h"
#include "engine/files.h"
#include "engine/operations.h"
#include "engine/start.h"
#include "icon/app_icon.h"
#include "registry/shell_integration_win.h"
#include "startup/engine_operations.h"
#include "startup/legacy_names.h"
#include "startup/main_window_win.h"
#include "startup/relaunch.h"
#include "startup/sign_in_link.h"
#include "startup/single_instance.h"
#include "startup/start_geometry.h"
#include "startup/start_values.h"
#include "startup/system_platform.h"
#include "startup/update_swap.h"
#include "startup/updater_window_win.h"
#include "startup/web_first.h"
#include "ui/shell/window_shell_win.h"
#include "ui/theme/window_icon.h"
#include "update/update_check.h"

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
    if (auto shown = run_updater_window(sample, {}); !shown) {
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
    const auto start = [font_size]() -> Result<MainWindowStart> {
        return MainWindowStart{.font_size = font_size};
    };
    if (auto shown = run_main_window(start, std::move(events_rx)); !shown) {
        print_failure("미리보기 화면을 띄우지 못했습니다: {}", shown.error());
        return kWindowFailed;
    }
    return 0;
}

ui::IconImage paint_window_icon(int size, std::uint32_t dot) {
    PixelImage painted = icon::render_app_icon(size, dot);
    ui::IconImage image;
    image.width = static_cast<int>(painted.width);
    image.height = static_cast<int>(painted.height);
    image.rgba = std::move(painted.pixels);
    return image;
}

// The first instance's registry entries. Failures are ignored: the next start tries
// again, as the stored command still differs.
void register_with_the_shell() {
    (void)registry::register_shell_integration(registry::ShellEntry::UrlProtocol);
    (void)registry::register_shell_integration(registry::ShellEntry::MacroFileType);
    if (const auto exe = running_executable_path()) (void)registry::refresh_autostart_command(*exe);
}

// The macro file a running copy is to open: a full path, as the copy has a
// working folder of its own.
std::optional<std::filesystem::path> handed_macro_file(const std::vector<std::string>& args) {
    const auto file = macro_file_argument(args);
    if (!file) return std::nullopt;
    std::error_code ec;
    auto full = std::filesystem::absolute(path_from_utf8(*file), ec);
    if (ec) return std::nullopt;
    return full;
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
    ui::set_app_icon_painter(paint_window_icon);

    if (env_present("TAVRUNE_UI_PREVIEW_UPDATER")) return run_updater_preview();
    if (env_present("TAVRUNE_UI_PREVIEW")) return run_main_preview();

    const std::filesystem::path data_dir = exe_dir();
    migrate_legacy_names(data_dir);
    const std::vector<std::string> given = command_line_arguments();
    const std::vector<std::string> args = arguments_to_act_on(given);
    if (!args.empty()) wait_for_old_process(args);
    // The new version gets the arguments exactly as this process got them.
    if (apply_pending_update(given)) return 0;
    std::optional<std::string> link_code;
    if (!args.empty()) link_code = parse_link_argument(args);
    // A copy that takes the request goes on running; one that ends without it leaves
    // the start to this process.
    if (!check_single_instance_once() &&
        hand_over(data_dir, link_code, handed_macro_file(args)) == HandOverResult::Taken) {
        return 0;
    }
    register_with_the_shell();

    bool check_update = false;
    if (args.empty()) {
        switch (probe_web_first()) {
            case WebFirstOutcome::Opened:
                return 0;
            case WebFirstOutcome::BrowserFailed:
                check_update = true;
                break;
            case WebFirstOutcome::NoAnswer:
                break;
        }
    } else {
        check_update = !has_flag(args, kSkipUpdateFlag);
    }
    if (check_update) {
        if (const auto offer = update::check_for_update(3)) {
            if (auto shown = run_updater_window(*offer, args); !shown) {
                print_failure("업데이트 창을 띄우지 못했습니다: {}", shown.error());
                return kWindowFailed;
            }
            return 0;
        }
    }

    const std::jthread gl_driver = ui::load_gl_driver_early();
    auto [events_tx, events_rx] = make_channel<AppEvent>();
    // The engine starts while the window is made; the window shows once the engine, its
    // hooks and what its files say of the window are there.
    const auto start = [&args, &link_code, &events_tx]() -> Result<MainWindowStart> {
        EngineOperations ops = default_engine_operations();
        ops.relaunch_new_version = [] { return relaunch_new_version({}); };
        auto started = engine_start(std::move(events_tx), make_system_platform(), std::move(ops));
        // Without its threads the engine cannot run; no window is shown.
        if (!started) return std::unexpected(std::move(started.error()));
        MainWindowStart window{.engine = std::move(*started)};
        const SharedEngine& engine = window.engine;
        if (const auto file = macro_file_argument(args)) {
            auto e = engine->lock();
            open_command_line_file(*e, path_from_utf8(*file));
        }
        if (link_code) {
            auto e = engine->lock();
            if (e->ops.start_web_login) (void)e->ops.start_web_login(*e, *link_code);
        }
        {
            auto e = engine->lock();
            window.hidden = has_flag(args, kTrayFlag) || hidden_start({}, e->settings);
            // Hidden with no tray icon to come back from, the window would be lost: a
            // hidden start waits for the icon (a shown one does not).
            if (window.hidden) settle_tray_start(*e, true);
            if (window.hidden && !tray_icon_shown(*e)) {
                window.hidden = false;
                window.minimized = true;
            }
            window.geometry = fit_start_geometry(e->geometry, system_screens());
            window.font_size = font_size_setting(e->settings);
        }
        return window;
    };
    if (auto shown = run_main_window(start, std::move(events_rx)); !shown) {
        print_failure("화면을 띄우지 못했습니다: {}", shown.error());
        return kWindowFailed;
    }
    return 0;
}

}  // namespace tav::startup
