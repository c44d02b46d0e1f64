#pragma once
// Window lookup on the real desktop: titles of the visible top-level windows
// in Z order, search by title, and the window under a screen point. Titles
// are read with InternalGetWindowText, which sends no message: a title read
// from a thread that holds the engine lock must never wait for the UI thread.
// Stateless; any thread.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wins/window_lookup.h"

namespace tav {

struct WindowEntry {
    HWND handle = nullptr;
    std::string title;
};

// The title, or none for an untitled (empty or blank) window.
[[nodiscard]] std::optional<std::string> window_title(HWND window);

// The EnumWindows callback: appends visible titled windows to the
// std::vector<WindowEntry> that `list` points to; always goes on.
BOOL CALLBACK collect_window_proc(HWND window, LPARAM list) noexcept;

// Visible titled top-level windows, front to back.
[[nodiscard]] std::vector<WindowEntry> enumerate_titled_windows();

// Their titles; an empty list without enumerating when `skip` is true.
[[nodiscard]] std::vector<std::string> list_window_titles(bool skip);

// The frontmost visible window whose title matches (TitleMatcher).
[[nodiscard]] std::optional<HWND> find_window_by_title(std::string_view text, bool exact);

// The top-level window under the point and the point's offset from its outer
// top-left corner; none over an untitled window or when its rectangle cannot
// be read.
[[nodiscard]] std::optional<WindowAtPoint> window_at_point(std::int32_t x, std::int32_t y);

}  // namespace tav
