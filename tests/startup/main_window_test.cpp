/*
 * Checks how the main window's first size, place and visibility are worked out before a window
 * exists. A font size is first limited to the supported range, then turned into a minimum size
 * that also depends on the monitor, and that minimum feeds the plan together with the saved
 * rectangle. The tests take these steps separately with plain values, and a fake screen query
 * stands in for real monitors.
 */
#include "startup/main_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tav::startup {
namespace {

TEST(MainWindowPlan, SizePlaceAndVisibility) {
    struct Case {
        std::string name;
        bool preview_min;
        std::optional<WindowRect> geometry;
        bool hidden;
        MainWindowPlan expected;
    };
    // Width and height are raised to the minimum separately: 1000 x 300 becomes 1000 x 560,
    // keeping its width. The corner passes through unchanged, negative x included, and stays empty
    // when nothing was saved.
    const std::vector<Case> cases = {
        {"default", false, std::nullopt, false, {1164, 681, std::nullopt, std::nullopt, true}},
        {"smallest preview", true, std::nullopt, false, {900, 560, std::nullopt, std::nullopt, true}},
        {"saved rectangle", false, WindowRect{-1700, 40, 1300, 900}, false, {1300, 900, -1700, 40, true}},
        {"saved rectangle below the minimum",
         false,
         WindowRect{10, 20, 700, 450},
         false,
         {900, 560, 10, 20, true}},
        {"only the height below the minimum",
         false,
         WindowRect{10, 20, 1000, 300},
         false,
         {1000, 560, 10, 20, true}},
        {"hidden start", false, WindowRect{10, 20, 1000, 700}, true, {1000, 700, 10, 20, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(main_window_plan(c.preview_min, c.geometry, c.hidden), c.expected) << c.name;
    }
}

TEST(MainWindowPlan, TheSmallestPlanGrowsWithTheMinimum) {
    const MainWindowSize min{1080, 672};
    EXPECT_EQ(main_window_plan(true, std::nullopt, false, min),
              (MainWindowPlan{1080, 672, std::nullopt, std::nullopt, true}));
    // Only the width is too small here: 1000 rises to 1080 while 700 already exceeds 672. The
    // default 1164 x 681 below is larger than this minimum both ways and so does not change.
    EXPECT_EQ(main_window_plan(false, WindowRect{10, 20, 1000, 700}, false, min),
              (MainWindowPlan{1080, 700, 10, 20, true}));
    EXPECT_EQ(main_window_plan(false, std::nullopt, false, min),
              (MainWindowPlan{1164, 681, std::nullopt, std::nullopt, true}));
}

// One monitor with a taskbar along its bottom, and a smaller one left of it.
struct TwoScreens final : ScreenQuery {
    double scale = 1;
    bool info_available = true;
    ScreenRect virtual_screen() const override { return {-1024, 0, 1920, 1080}; }
    std::optional<ScreenRect> nearest_work_area(std::int32_t x, std::int32_t) const override {
        if (!info_available) return std::nullopt;
        // The sign of x alone picks the monitor, so a saved rectangle starting at -900 is measured
        // against the 1024 x 600 screen.
        return x < 0 ? ScreenRect{-1024, 0, 0, 600} : ScreenRect{0, 0, 1920, 1040};
    }
    ScreenRect primary_screen() const override { return {0, 0, 1920, 1080}; }
    double pixels_per_point(std::int32_t, std::int32_t) const override { return scale; }
};

TEST(MainWindowMinSize, GrowsWithTheTextBeyondFont20AsFarAsTheWorkAreaAllows) {
    struct Case {
        std::string name;
        int font_size;
        std::optional<WindowRect> geometry;
        double scale;
        bool info_available;
        MainWindowSize expected;
    };
    // Above font 20 the base 900 x 560 grows by size / 20: font 22 gives 990 x 616. The work area
    // in points then caps it, but not below the base: at 200 % font 24 wants 1080 x 672, the area
    // holds 960 x 520, and the result is 960 x 560.
    const std::vector<Case> cases = {
        {"default font", 10, std::nullopt, 1, true, {900, 560}},
        {"smallest font", 8, std::nullopt, 1, true, {900, 560}},
        {"font 20", 20, std::nullopt, 1, true, {900, 560}},
        {"font 22", 22, std::nullopt, 1, true, {990, 616}},
        {"font 24", 24, std::nullopt, 1, true, {1080, 672}},
        {"font 24 at 200 %: the work area holds 960 × 520 points", 24, std::nullopt, 2, true, {960, 560}},
        {"font 24 on the small monitor", 24, WindowRect{-900, 10, 900, 560}, 1, true, {1024, 600}},
        {"font 24, the work area unknown: the primary screen", 24, std::nullopt, 1, false, {1080, 672}},
        {"font 10 on the small monitor at 200 %", 10, WindowRect{-900, 10, 900, 560}, 2, true, {900, 560}},
    };
    for (const auto& c : cases) {
        TwoScreens screens;
        screens.scale = c.scale;
        screens.info_available = c.info_available;
        EXPECT_EQ(main_window_min_size(c.font_size, c.geometry, screens), c.expected) << c.name;
    }
}

TEST(MainWindowPlan, FontSizeWithinTheThemesRange) {
    // The limit of 8 to 24 has to be applied to the 64-bit value. Narrowing to int first would
    // commonly turn the largest input into -1 and give 8 instead of 24.
    const std::vector<std::pair<std::int64_t, int>> cases = {
        {10, 10},
        {8, 8},
        {24, 24},
        {0, 8},
        {-5, 8},
        {25, 24},
        {std::numeric_limits<std::int64_t>::max(), 24},
        {std::numeric_limits<std::int64_t>::min(), 8},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(window_font_size(given), expected) << given;
}

}  // namespace
}  // namespace tav::startup
