/*
 * Fetches the executable's path with a buffer that doubles until it fits, then converts it to
 * UTF-8.
 */
#include "core/exe_path_win.h"

#include <vector>

#include "core/win_util_win.h"

namespace tav {

std::expected<std::string, DWORD> running_executable_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::unexpected(GetLastError());
        if (n < buffer.size()) return from_wide(std::wstring_view(buffer.data(), n));
        // Doubling from 260 reaches 33280 before this gives up, so the loop ends.
        if (buffer.size() >= 32768) return std::unexpected(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace tav
