/*
 * Asks Windows for the executable's path with a growing buffer and returns its folder, or "." on
 * failure.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "core/exe_dir.h"

namespace tav {

std::filesystem::path exe_dir() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return ".";
        // A cut path returns the full buffer size, so only a smaller count is complete.
        if (n < buffer.size()) {
            const std::filesystem::path exe(std::wstring(buffer.data(), n));
            return exe.has_parent_path() ? exe.parent_path() : std::filesystem::path(".");
        }
        if (buffer.size() >= 32768) return ".";
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace tav
