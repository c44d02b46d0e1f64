#pragma once
// One attempt to bring a top-level window to the foreground, with the
// workarounds Windows needs for a background process: restore when
// minimised, attach to the foreground and target input threads, an Alt tap,
// SwitchToThisWindow. Run thread (and the engine's capture tools).
#include <windows.h>

namespace tav {

// True when the window is the foreground window afterwards (also when it
// already was, without touching anything). Thread attachments are undone
// before it returns.
bool activate_window_once(HWND window);

}  // namespace tav
