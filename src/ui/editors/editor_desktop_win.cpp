// The step editor's desktop on Windows: the foreground window, GetAsyncKeyState and the
// system's layouts.
#include <windows.h>

#include "input/keyboard_layout_win.h"
#include "ui/editors/step_editor_form.h"

namespace tav::ui {

EditorDesktop system_editor_desktop() {
    return EditorDesktop{
        // The editor is modal: while one of the UI thread's windows is in front, it is
        // the editor's.
        .window_focused =
            [] {
                HWND front = GetForegroundWindow();
                return front != nullptr && GetWindowThreadProcessId(front, nullptr) == GetCurrentThreadId();
            },
        .key_down = [](std::uint16_t vk) { return async_key_down(vk); },
        .keyboard = &system_keyboard(),
    };
}

}  // namespace tav::ui
