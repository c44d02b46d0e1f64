/*
 * Colours the active window's title bar through the desktop window manager, but only if its title
 * equals the given one, so another active window keeps its look.
 */
#include <dwmapi.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "core/win_util_win.h"
#include "ui/editors/editor_title_bar.h"

namespace tav::ui {

bool style_editor_title_bar(std::string_view title) {
    HWND active = GetActiveWindow();
    if (active == nullptr) return false;
    // Room for 31 characters and the terminator; a longer wanted title can never equal the cut-off
    // text.
    wchar_t buffer[32] = {};
    const int length = GetWindowTextW(active, buffer, 32);
    if (length <= 0) return false;
    const std::wstring wanted = to_wide(title);
    if (std::wstring_view(buffer, static_cast<std::size_t>(length)) != wanted) return false;
    struct Attribute {
        DWORD id;
        DWORD value;
    };
    // Dark mode, caption #0B0B0D, caption text #E4E4E7, border #26262A (COLORREF 0x00BBGGRR).
    const Attribute attributes[] = {{20, 1}, {35, 0x000D0B0B}, {36, 0x00E7E4E4}, {34, 0x002A2626}};
    for (const Attribute& a : attributes) {
        (void)DwmSetWindowAttribute(active, a.id, &a.value, sizeof(a.value));
    }
    return true;
}

}  // namespace tav::ui
