#include "core/shell_open_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdint>

#include "core/text.h"
#include "core/win_util_win.h"

namespace tav {

Result<void> open_with_shell(std::string_view target) {
    // Verbs of browsers and store apps are COM handlers: the calling thread needs an apartment.
    ensure_com_apartment();
    const HINSTANCE r =
        ShellExecuteW(nullptr, L"open", to_wide(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    const auto code = static_cast<std::int64_t>(reinterpret_cast<INT_PTR>(r));
    if (code <= 32) return fail(fmt("ShellExecute {}", code));
    return {};
}

}  // namespace tav
