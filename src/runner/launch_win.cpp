/*
 * Asks Windows to start programs and open documents, converting text to wide strings for each
 * call. start_process runs a finished command line and returns a Win32Process, which owns the
 * process handle and can be polled for its end. Failures come back as the system's error text, or
 * from shell_open as the raw result number.
 */
#include "runner/launch_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <utility>
#include <vector>

#include "core/win_util_win.h"

namespace tav {

namespace {

class Win32Process final : public StartedProcess {
  public:
    explicit Win32Process(UniqueHandle process) : process_(std::move(process)) {}

    std::expected<bool, std::string> has_ended() override {
        // A timeout of zero makes this a poll that returns at once.
        const DWORD r = WaitForSingleObject(process_.get(), 0);
        if (r == WAIT_OBJECT_0) return true;
        if (r == WAIT_TIMEOUT) return false;
        return std::unexpected(system_error_text(GetLastError()));
    }

  private:
    UniqueHandle process_;
};

std::wstring command_interpreter() {
    std::wstring dir(MAX_PATH, L'\0');
    const UINT n = GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
    // The call returns 0 on failure and the needed size when the buffer is too small. The fallback
    // is a full path too, so no folder search takes place.
    if (n == 0 || n >= dir.size()) return L"C:\\Windows\\System32\\cmd.exe";
    dir.resize(n);
    return dir + L"\\cmd.exe";
}

}  // namespace

bool is_existing_file(std::string_view path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::int64_t shell_open(std::string_view target) {
    ensure_com_apartment();
    const HINSTANCE r =
        ShellExecuteW(nullptr, nullptr, to_wide(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return static_cast<std::int64_t>(reinterpret_cast<INT_PTR>(r));
}

std::expected<std::unique_ptr<StartedProcess>, std::string> start_process(const LaunchCommand& command) {
    std::wstring line = to_wide(command.command_line);
    std::vector<wchar_t> writable(line.begin(), line.end());  // CreateProcessW may write into it
    // The range copied above leaves out the terminating zero.
    writable.push_back(L'\0');
    std::wstring application;
    if (command.via == LaunchVia::CommandInterpreter) application = command_interpreter();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), writable.data(), nullptr,
                        nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return std::unexpected(system_error_text(GetLastError()));
    }
    // Both handles belong to the caller: the unused thread handle is closed here, and the process
    // handle passes to Win32Process.
    CloseHandle(info.hThread);
    return std::make_unique<Win32Process>(UniqueHandle(info.hProcess));
}

}  // namespace tav
