// The main window with the real engine, opened on the settings screen (or with --main on
// the main view), for the Wine tests of the settings screen and the side views: the
// engine starts from the files beside the executable as the program's does (state file,
// last macro file, usage counts, snippets), and after every frame the widgets the shared
// widgets reported are written out for xdotool to aim at.
//
//   ui_settings.exe --status PATH [--page N] [--font-size N] [--main]
//
// Status lines: "window X Y W H", "settings_open 0|1", "page N", "running 0|1", "message TEXT" (the
// status text shown), "side_view TITLE" (empty when none is open), "side_view_body X Y W H" (the
// open side view's dialog inside its margins; empty when none), "selected_macro N" (empty
// when none), "selected_rows N N ...", "dirty 0|1" (unsaved changes), "input_mods" with "shift", "ctrl"
// and "alt" as the last frame saw them held, "input_keys N" (key presses frames have seen) and
// "input_clicks N N N" (releases of the primary, secondary and middle buttons frames have seen),
// then one line per widget: "widget", kind, label, "x y w h", value ("1", "0" or "-") and hover
// text, separated by tabs. A test waits on the input lines until the window has seen what it sent.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/channel.h"
#include "core/text.h"
#include "core/win_util_win.h"
#include "engine/engine.h"
#include "engine/operations.h"
#include "engine/start.h"
#include "startup/engine_operations.h"
#include "startup/main_window.h"
#include "startup/start_values.h"
#include "startup/system_platform.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_app/app_ui.h"
#include "ui/shell/window_shell_win.h"
#include "ui/theme/probe.h"

using namespace tav;
using namespace tav::ui;

namespace {

std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\t') c = ' ';
    }
    return text;
}

// What the frames have seen of the input so far.
struct InputSeen {
    std::uint64_t keys = 0;
    std::uint64_t clicks[3] = {};

    void count_frame() {
        const ImGuiIO& io = ImGui::GetIO();
        for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown); ++k) {
            if (io.KeysDown[k] && io.KeysDownDuration[k] == 0.0f) ++keys;
        }
        for (int b = 0; b < 3; ++b) {
            if (io.MouseReleased[b]) ++clicks[b];
        }
    }
};

void write_status(const std::wstring& path, WindowShell& shell, const MainApp& app, const WidgetProbe& probe,
                  const InputSeen& seen) {
    if (path.empty()) return;
    RECT wr;
    GetWindowRect(shell.hwnd(), &wr);
    std::string rows;
    for (const std::size_t row : app.snapshot.selected_rows) rows += fmt(" {}", row);
    const std::optional<std::size_t> macro = app.snapshot.selected_macro;
    std::string out =
        fmt("window {} {} {} {}\nsettings_open {}\npage {}\nrunning {}\nmessage {}\nside_view {}\n"
            "selected_macro {}\nselected_rows{}\ndirty {}\n",
            wr.left, wr.top, wr.right - wr.left, wr.bottom - wr.top, app.settings_open ? 1 : 0,
            app.settings_page, app.snapshot.running ? 1 : 0, one_line(app.status_message.value_or("")),
            side_view_title(app.side_view), macro ? std::to_string(*macro) : std::string(), rows,
            app.snapshot.dirty ? 1 : 0);
    std::string body;
    if (const ImGuiWindow* dialog = ImGui::FindWindowByName(side_view_title(app.side_view).c_str());
        has_side_view(app.side_view) && dialog != nullptr && dialog->Active) {
        const ImVec2 min = dialog->Pos + dialog->WindowPadding;
        const ImVec2 size = dialog->Size - dialog->WindowPadding * 2;
        body = fmt(" {} {} {} {}", static_cast<int>(min.x), static_cast<int>(min.y), static_cast<int>(size.x),
                   static_cast<int>(size.y));
    }
    out += fmt("side_view_body{}\n", body);
    const ImGuiIO& io = ImGui::GetIO();
    out += fmt("input_mods{}{}{}\ninput_keys {}\ninput_clicks {} {} {}\n", io.KeyShift ? " shift" : "",
               io.KeyCtrl ? " ctrl" : "", io.KeyAlt ? " alt" : "", seen.keys, seen.clicks[0], seen.clicks[1],
               seen.clicks[2]);
    for (const WidgetRecord& r : probe.records()) {
        out += fmt("widget\t{}\t{}\t{} {} {} {}\t{}\t{}\n", r.kind, one_line(r.label),
                   static_cast<int>(r.rect.Min.x), static_cast<int>(r.rect.Min.y),
                   static_cast<int>(r.rect.GetWidth()), static_cast<int>(r.rect.GetHeight()),
                   r.value ? (*r.value ? "1" : "0") : "-", one_line(r.hover_text));
    }
    // Written beside and moved into place, so a reader never sees half a file.
    const std::wstring tmp = path + L".tmp";
    HANDLE f =
        CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
    CloseHandle(f);
    MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Counts the times one of this process's overlay windows (the engine's toasts,
// its selection window) came on screen, and writes the count to PATH.overlays at
// each change. A toast lasts about two seconds, while listing the display's
// windows from the outside can take longer than that on a busy machine; a look
// every 10 ms from inside sees every one.
class OverlayWatch {
  public:
    explicit OverlayWatch(std::wstring path) : path_(std::move(path)) {
        if (path_.empty()) return;
        write(0);
        thread_ = std::jthread([this](const std::stop_token& stop) {
            bool shown_before = false;
            int count = 0;
            while (!stop.stop_requested()) {
                const bool shown = overlay_shown();
                if (shown && !shown_before) write(++count);
                shown_before = shown;
                Sleep(10);
            }
        });
    }

  private:
    static bool overlay_shown() {
        bool shown = false;
        EnumWindows(
            [](HWND w, LPARAM found) -> BOOL {
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                wchar_t cls[64] = {};
                if (pid != GetCurrentProcessId() || !IsWindowVisible(w) || GetClassNameW(w, cls, 64) == 0)
                    return TRUE;
                if (std::wstring_view(cls).starts_with(L"tavrune.Overlay.")) {
                    *reinterpret_cast<bool*>(found) = true;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&shown));
        return shown;
    }

    void write(int count) const {
        const std::wstring tmp = path_ + L".tmp";
        HANDLE f = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (f == INVALID_HANDLE_VALUE) return;
        const std::string text = fmt("{}\n", count);
        DWORD written = 0;
        WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(f);
        MoveFileExW(tmp.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
    }

    std::wstring path_;
    std::jthread thread_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    std::wstring status_path;
    std::size_t page = 0;
    std::optional<int> font_size;
    bool main_view = false;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::wstring(argv[++i]) : std::wstring(); };
        if (a == L"--status") {
            status_path = next();
        } else if (a == L"--page") {
            page = static_cast<std::size_t>(std::stoi(next()));
        } else if (a == L"--font-size") {
            font_size = std::stoi(next());
        } else if (a == L"--main") {
            main_view = true;
        }
    }
    LocalFree(argv);
    const OverlayWatch overlays(status_path.empty() ? std::wstring() : status_path + L".overlays");

    auto [events_tx, events_rx] = make_channel<AppEvent>();
    auto started = engine_start(std::move(events_tx), make_system_platform(), default_engine_operations());
    if (!started) {
        std::fprintf(stderr, "engine: %s\n", started.error().full_text().c_str());
        return 1;
    }
    SharedEngine engine = std::move(*started);
    const std::int64_t stored_font = startup::font_size_setting(engine->lock()->settings);

    ShellOptions options;
    options.title = "tavrune settings test";
    options.width = 1164;
    options.height = 681;
    options.position = POINT{0, 0};
    options.font_size = font_size.value_or(startup::window_font_size(stored_font));
    auto shell = WindowShell::create(options);
    if (!shell) {
        std::fprintf(stderr, "%s\n", shell.error().full_text().c_str());
        return 1;
    }
    WidgetProbe probe;
    (*shell)->ui().state().probe = &probe;
    MainAppStart start{std::move(events_rx), std::move(engine), options.font_size, nullptr};
    std::unique_ptr<MainApp> app = create_main_app(
        std::move(start), (*shell)->ui(), [handle = (*shell)->repaint_handle()] { handle.request(); });
    app->settings_open = !main_view;
    app->settings_page = page;
    app->refresh_pending = true;
    InputSeen seen;
    (*shell)->run([&](WindowShell& w) {
        probe.clear();
        seen.count_frame();
        app_logic(*app);
        app_ui(*app, w.hwnd());
        write_status(status_path, w, *app, probe, seen);
    });
    app.reset();
    return 0;
}
