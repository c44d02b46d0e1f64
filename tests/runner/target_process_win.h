#pragma once
// Drives input_target.exe (tests/targets) for the real Win32 tests: starts it
// with unique window titles and a log file, finds its windows, reads what its
// EDIT control holds and what it logged, and ends it.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/path.h"
#include "core/win_util_win.h"

namespace tav::testing {

// Client-area geometry of input_target.exe.
inline constexpr int kTargetEditX = 10, kTargetEditY = 10, kTargetEditW = 300, kTargetEditH = 120;
inline constexpr int kTargetPanelX = 330, kTargetPanelY = 10, kTargetPanelW = 80, kTargetPanelH = 60;
inline constexpr std::uint8_t kTargetPanelRgb[3] = {0x12, 0x9A, 0xE4};
inline constexpr int kTargetPatternEvenX = 40, kTargetPatternEvenY = 160;
inline constexpr int kTargetPatternOddX = 141, kTargetPatternOddY = 161;
inline constexpr int kTargetPatternSize = 16;

// The folder of the running test executable, where input_target.exe lies.
inline std::filesystem::path test_exe_dir() {
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n);
    return std::filesystem::path(buffer).parent_path();
}

// The target program's path, for a step that starts it.
inline std::string input_target_exe() {
    return path_to_utf8(test_exe_dir() / L"input_target.exe");
}

// A fresh temporary folder with a Korean name, removed at the end.
class TempFolder {
  public:
    TempFolder() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                path_from_utf8("타브룬 시험 " + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(++counter));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Polls until the condition holds or the timeout passes; the last result.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct LogEvent {
    double ms = 0;
    std::string name;
    long long a = 0, b = 0, c = 0, d = 0;
};

// The events an input_target logged to `path` so far (none when there is no log yet).
inline std::vector<LogEvent> read_target_log(const std::filesystem::path& path) {
    std::vector<LogEvent> out;
    const HANDLE f =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return out;
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(f);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        LogEvent e;
        char name[64] = {};
        if (std::sscanf(line.c_str(), "%lf %63s %lld %lld %lld %lld", &e.ms, name, &e.a, &e.b, &e.c, &e.d) >=
            2) {
            e.name = name;
            out.push_back(e);
        }
    }
    return out;
}

class TargetProcess {
  public:
    explicit TargetProcess(std::vector<std::wstring> extra_args = {}) {
        static int instance = 0;
        const std::string suffix = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++instance);
        title_ = "타브룬 입력 대상 " + suffix;
        second_title_ = "타브룬 두번째 창 " + suffix;
        log_path_ = folder_.path() / L"target.log";
        std::wstring line = L"\"" + (test_exe_dir() / L"input_target.exe").wstring() + L"\" --title \"" +
                            to_wide(title_) + L"\" --second \"" + to_wide(second_title_) + L"\" --log \"" +
                            log_path_.wstring() + L"\"";
        for (const auto& a : extra_args) line += L" \"" + a + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return;
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        // A process start under Wine on a busy machine can take many seconds; the
        // wait ends as soon as both windows are up.
        wait_until(
            [&] {
                main_ = FindWindowW(nullptr, to_wide(title_).c_str());
                second_ = FindWindowW(nullptr, to_wide(second_title_).c_str());
                return main_ != nullptr && second_ != nullptr && has_event("ready");
            },
            std::chrono::seconds(60));
        edit_ = GetDlgItem(main_, 1);
        // Let the first paint finish before anyone reads the screen.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~TargetProcess() {
        if (process_) {
            TerminateProcess(process_, 0);
            WaitForSingleObject(process_, 5000);
            CloseHandle(process_);
        }
    }
    TargetProcess(const TargetProcess&) = delete;
    TargetProcess& operator=(const TargetProcess&) = delete;

    [[nodiscard]] bool ready() const { return main_ != nullptr && second_ != nullptr && edit_ != nullptr; }
    [[nodiscard]] HWND main() const { return main_; }
    [[nodiscard]] HWND second() const { return second_; }
    [[nodiscard]] HWND edit() const { return edit_; }
    [[nodiscard]] const std::string& title() const { return title_; }
    [[nodiscard]] const std::string& second_title() const { return second_title_; }

    // The target's client point in screen coordinates.
    [[nodiscard]] POINT screen_point(int client_x, int client_y) const {
        POINT p{client_x, client_y};
        ClientToScreen(main_, &p);
        return p;
    }

    [[nodiscard]] std::string edit_text() const {
        wchar_t buffer[4096] = {};
        DWORD_PTR result = 0;
        SendMessageTimeoutW(edit_, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                            &result);
        return from_wide(buffer);
    }

    void clear_edit() const {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""), SMTO_ABORTIFHUNG, 2000,
                            &result);
    }

    [[nodiscard]] std::vector<LogEvent> events() const { return read_target_log(log_path_); }

    [[nodiscard]] std::vector<LogEvent> events_named(const std::string& name) const {
        std::vector<LogEvent> out;
        for (auto& e : events()) {
            if (e.name == name) out.push_back(e);
        }
        return out;
    }

    [[nodiscard]] bool has_event(const std::string& name) const { return !events_named(name).empty(); }

  private:
    TempFolder folder_;
    std::filesystem::path log_path_;
    std::string title_;
    std::string second_title_;
    HANDLE process_ = nullptr;
    HWND main_ = nullptr;
    HWND second_ = nullptr;
    HWND edit_ = nullptr;
};

// Runs a Unix program (xdotool) on the X display Wine draws on and waits for
// it; its exit code, or -1 when it cannot start or does not end within 10 s.
// Wine hands out no waitable handle for a Unix process (the wait fails at once
// and the exit code cannot be read), so the program runs under /bin/sh, which
// leaves the code in a file under /tmp, seen here through drive Z:.
inline int run_unix_program(const std::wstring& command_line) {
    static std::atomic<int> counter{0};
    LARGE_INTEGER tick{};
    QueryPerformanceCounter(&tick);  // Wine prefixes of other builds share /tmp and process ids
    const std::wstring done = L"/tmp/tav-unix-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(tick.QuadPart) + L"-" + std::to_wstring(++counter) + L".rc";
    std::wstring quoted;  // one argument for sh; the command holds no backslashes
    for (const wchar_t c : command_line) {
        if (c == L'"') quoted += L'\\';
        quoted += c;
    }
    std::wstring line = L"/bin/sh -c \"" + quoted + L"; echo $? > " + done + L".part && mv " + done +
                        L".part " + done + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const std::filesystem::path code_file = L"Z:" + done;
    int code = -1;
    wait_until(
        [&] {
            std::ifstream in(code_file);
            return static_cast<bool>(in >> code);
        },
        std::chrono::milliseconds(10000));
    std::error_code ec;
    std::filesystem::remove(code_file, ec);
    return code;
}

// Runs xdotool's `commands` ("key q", "mousedown 1") with the X focus on the window
// named `title` (a pattern, as xdotool reads it). xdotool's search walks every X
// window and ends with an error when one of them goes away under it, which other
// programs' windows do at any time on a busy desktop: the search alone is repeated
// until it names a window, and only then is anything sent, so no input goes twice.
inline int xdotool_on_window(const std::string& title, const std::wstring& commands) {
    const std::wstring search = L"/usr/bin/xdotool search --name \"" + to_wide(title) + L"\" 2>/dev/null";
    return run_unix_program(L"w=; for i in 1 2 3 4 5 6 7 8 9 10; do w=$(" + search +
                            L" | head -n 1); [ -n \"$w\" ] && break; sleep 0.3; done; [ -n \"$w\" ] && " +
                            L"/usr/bin/xdotool windowfocus --sync $w " + commands);
}

}  // namespace tav::testing
