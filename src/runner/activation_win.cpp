#include "runner/activation_win.h"

#include "input/input_synthesis.h"

namespace tav {

bool activate_window_once(HWND window) {
    if (GetForegroundWindow() == window) return true;
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);

    // Joining the input of other threads is the last resort: under Wine a window of a
    // thread that was joined no longer comes to the front when it is clicked, even
    // after the threads are parted again.
    BringWindowToTop(window);
    SetForegroundWindow(window);
    if (GetForegroundWindow() == window) return true;

    const DWORD own = GetCurrentThreadId();
    const HWND foreground = GetForegroundWindow();
    const DWORD fg = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    const DWORD target = GetWindowThreadProcessId(window, nullptr);

    const bool attached_fg = fg != 0 && fg != own && AttachThreadInput(own, fg, TRUE);
    const bool attached_target =
        target != 0 && target != fg && target != own && AttachThreadInput(own, target, TRUE);

    BringWindowToTop(window);
    SetForegroundWindow(window);
    if (GetForegroundWindow() != window) {
        // A key event makes this process the last input source, which lets
        // SetForegroundWindow through the foreground lock.
        send_key("alt", true);
        send_key("alt", false);
        SetForegroundWindow(window);
    }
    if (GetForegroundWindow() != window) SwitchToThisWindow(window, TRUE);

    if (attached_fg) AttachThreadInput(own, fg, FALSE);
    if (attached_target) AttachThreadInput(own, target, FALSE);
    return GetForegroundWindow() == window;
}

}  // namespace tav
