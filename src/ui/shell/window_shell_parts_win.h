#pragma once
// What the window shell's own files share: the window class, the window being
// created, the dark frame attribute and the native frame of a secondary window.
// Included by the shell's files only; window thread.
#include <windows.h>

#include "ui/shell/window_shell_win.h"

#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

namespace tav::ui::shell_parts {

inline constexpr wchar_t class_name[] = L"tavrune.Window";

// The window being created: WM_NCCREATE and the messages before it arrive before the
// pointer is stored in the window.
inline thread_local WindowShell* g_creating = nullptr;

// The outer size of a secondary whose client area is `w` × `h` pixels.
SIZE secondary_outer_size(bool resizable, int w, int h);

}  // namespace tav::ui::shell_parts
