#pragma once
// The main window's start values: its title, its size and place from the saved
// rectangle, its minimum size, and whether it starts hidden. Pure; main thread.
#include <cstdint>
#include <optional>
#include <string_view>

#include "startup/start_geometry.h"
#include "state/state_file.h"

namespace tav::startup {

inline constexpr std::string_view kMainWindowTitle = "tavrune";
inline constexpr int kMainWindowWidth = 1164;  // points
inline constexpr int kMainWindowHeight = 681;
inline constexpr int kMainWindowMinWidth = 900;
inline constexpr int kMainWindowMinHeight = 560;
// The largest font size whose layout the smallest window above still holds.
inline constexpr int kMainWindowMinFontSize = 20;

struct MainWindowSize {
    int width = kMainWindowMinWidth;  // inner size in points
    int height = kMainWindowMinHeight;
    friend bool operator==(const MainWindowSize&, const MainWindowSize&) = default;
};

struct MainWindowPlan {
    int width = kMainWindowWidth;  // inner size in points
    int height = kMainWindowHeight;
    std::optional<std::int32_t> x;  // outer top-left corner in pixels; the shell's choice when none
    std::optional<std::int32_t> y;
    bool visible = true;
    friend bool operator==(const MainWindowPlan&, const MainWindowPlan&) = default;
};

// The smallest window at a font size: every part of the layout grows with the text, so
// beyond kMainWindowMinFontSize the smallest size grows in step, as far as the work area
// of the monitor the window opens on (at `geometry`'s corner, else the primary one)
// allows, and never below kMainWindowMinWidth × kMainWindowMinHeight.
MainWindowSize main_window_min_size(int font_size, const std::optional<WindowRect>& geometry,
                                    const ScreenQuery& screens);

// `preview_min`: the preview asked for the smallest window. A given rectangle places
// the window and sizes it, never below the minimum size.
MainWindowPlan main_window_plan(bool preview_min, const std::optional<WindowRect>& geometry, bool hidden,
                                MainWindowSize min_size = {});

// The font size the window is created with, in the range the theme takes.
int window_font_size(std::int64_t font_size);

}  // namespace tav::startup
