/*
 * Starts a new process from the running executable's own path, passing this process's id so that
 * the new one can wait for it. An empty result means the process was created.
 */
#include <windows.h>

#include "core/text.h"
#include "core/win_util_win.h"
#include "startup/relaunch.h"

namespace tav::startup {

namespace {

std::optional<std::wstring> own_executable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::nullopt;
        // A cut-off path returns the full buffer size, so only a smaller count means a whole path;
        // otherwise the buffer doubles, from 260 to 520 and on.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768) return std::nullopt;
        path.resize(path.size() * 2);
    }
}

std::string failure(DWORD code) {
    return fmt("새 버전을 띄우지 못했습니다. tavrune 를 직접 다시 여세요.\n\n{}", system_error_text(code));
}

}  // namespace

std::optional<std::string> relaunch_new_version(const std::vector<std::string>& args) {
    const auto exe = own_executable();
    if (!exe) return failure(GetLastError());
    // CreateProcessW may write into the command line, so it must be a modifiable string.
    std::wstring line =
        to_wide(command_line(from_wide(*exe), relaunch_arguments(args, GetCurrentProcessId())));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe->c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        return failure(GetLastError());
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return std::nullopt;
}

}  // namespace tav::startup
