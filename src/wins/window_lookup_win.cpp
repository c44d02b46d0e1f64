/*
 * Reads window titles without sending a message and builds the title list, the title search and
 * the point lookup on that one reader. EnumWindows hands each top-level window to the callback,
 * which appends to a vector owned by the enumerating function. The point lookup skips the walk and
 * goes from the hit window up to its root. Nothing is kept between calls, so handles and titles
 * may be stale on return.
 */
#include "wins/window_lookup_win.h"

#include <utility>

#include "core/win_util_win.h"

namespace tav {

std::optional<std::string> window_title(HWND window) {
    // Titles longer than the buffer are read again with a larger one.
    std::wstring buffer(256, L'\0');
    for (;;) {
        const int n = InternalGetWindowText(window, buffer.data(), static_cast<int>(buffer.size()));
        if (n <= 0) return std::nullopt;
        // A full buffer may mean a cut title, so 255 characters in 256 are read again with 1024;
        // at 65536 the text is taken as it is.
        if (static_cast<std::size_t>(n) + 1 < buffer.size() || buffer.size() >= 65536) {
            std::string title = from_wide(std::wstring_view(buffer.data(), static_cast<std::size_t>(n)));
            if (!is_window_title(title)) return std::nullopt;
            return title;
        }
        buffer.assign(buffer.size() * 4, L'\0');
    }
}

// An exception must not unwind through EnumWindows, hence the catch inside.
BOOL CALLBACK collect_window_proc(HWND window, LPARAM list) noexcept {
    try {
        if (IsWindowVisible(window)) {
            if (auto title = window_title(window)) {
                reinterpret_cast<std::vector<WindowEntry>*>(list)->push_back({window, std::move(*title)});
            }
        }
    } catch (...) {
        // Out of memory: this window is left out, the walk goes on.
    }
    return TRUE;
}

std::vector<WindowEntry> enumerate_titled_windows() {
    std::vector<WindowEntry> entries;
    EnumWindows(collect_window_proc, reinterpret_cast<LPARAM>(&entries));
    return entries;
}

std::vector<std::string> list_window_titles(bool skip) {
    std::vector<std::string> titles;
    if (skip) return titles;
    for (auto& entry : enumerate_titled_windows()) titles.push_back(std::move(entry.title));
    return titles;
}

std::optional<HWND> find_window_by_title(std::string_view text, bool exact) {
    const TitleMatcher matcher(text, exact);
    for (const auto& entry : enumerate_titled_windows()) {
        if (matcher.matches(entry.title)) return entry.handle;
    }
    return std::nullopt;
}

std::optional<WindowAtPoint> window_at_point(std::int32_t x, std::int32_t y) {
    const HWND hit = WindowFromPoint(POINT{x, y});
    if (!hit) return std::nullopt;
    const HWND top = GetAncestor(hit, GA_ROOT);
    if (!top) return std::nullopt;
    auto title = window_title(top);
    if (!title) return std::nullopt;
    RECT r;
    if (!GetWindowRect(top, &r)) return std::nullopt;
    // Widened to 64 bits first, because x - r.left can overflow 32 bits for extreme points.
    return WindowAtPoint{std::move(*title), static_cast<std::int32_t>(std::int64_t{x} - r.left),
                         static_cast<std::int32_t>(std::int64_t{y} - r.top)};
}

}  // namespace tav
