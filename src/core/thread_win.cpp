#include <windows.h>

#include "core/thread.h"
#include "core/win_util_win.h"

namespace tav {

void set_current_thread_name(std::string_view name) noexcept {
    // SetThreadDescription exists from Windows 10 1607 on; older systems keep
    // their threads unnamed.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = [] {
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        return kernel ? reinterpret_cast<SetDescription>(
                            reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))
                      : nullptr;
    }();
    if (!set_description) return;
    try {
        set_description(GetCurrentThread(), to_wide(name).c_str());
    } catch (...) {
    }
}

}  // namespace tav
