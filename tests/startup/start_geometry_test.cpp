/*
 * Checks how a saved window rectangle is fitted to the monitors present at start. A window whose
 * title strip can still be reached keeps its rectangle untouched; otherwise it is resized and
 * moved into the nearest work area, or the primary screen if that is unknown. Sizes are in points
 * and corners in pixels, so the scale enters both the reachability test and the fitting. A fake
 * screen query supplies the layout and counts how often a work area is requested.
 */
#include "startup/start_geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tav::startup {
namespace {

// Two monitors side by side: a left one at negative x and the primary one, each with a
// taskbar along its bottom.
struct FakeScreens final : ScreenQuery {
    ScreenRect virtual_rect{-1920, 0, 2560, 1440};
    // Pairs of the full monitor and its work area without the taskbar. The left monitor must stay
    // first, because detach_left erases the front entry.
    std::vector<std::pair<ScreenRect, ScreenRect>> monitors{
        {{-1920, 0, 0, 1080}, {-1920, 0, 0, 1040}},
        {{0, 0, 2560, 1440}, {0, 0, 2560, 1400}},
    };
    bool info_available = true;
    // Mutable because the counting happens inside a const query.
    mutable int work_area_asks = 0;

    ScreenRect virtual_screen() const override { return virtual_rect; }

    // The monitor containing the point, else the nearest one (by the sum of the distances).
    std::optional<ScreenRect> nearest_work_area(std::int32_t x, std::int32_t y) const override {
        // Counted before the failure return, so an unanswered request is included.
        ++work_area_asks;
        if (!info_available || monitors.empty()) return std::nullopt;
        // Zero inside the monitor. The right and bottom edges are exclusive, so a point at x =
        // right is already one pixel away.
        auto distance = [&](const ScreenRect& m) {
            const std::int64_t dx = x < m.left ? m.left - x : (x >= m.right ? x - m.right + 1 : 0);
            const std::int64_t dy = y < m.top ? m.top - y : (y >= m.bottom ? y - m.bottom + 1 : 0);
            return dx + dy;
        };
        const auto* best = &monitors.front();
        for (const auto& m : monitors) {
            // Distance is measured to the full monitor though the work area is returned, so a
            // point on the taskbar still belongs to its monitor. On a tie the earlier entry stays.
            if (distance(m.first) < distance(best->first)) best = &m;
        }
        return best->second;
    }

    ScreenRect primary_screen() const override { return {0, 0, 1600, 900}; }

    double scale = 1;
    double pixels_per_point(std::int32_t, std::int32_t) const override { return scale; }

    // Only the primary monitor is attached.
    void detach_left() {
        monitors.erase(monitors.begin());
        // Must shrink along with the list, or a window on the removed monitor would still count as
        // reachable.
        virtual_rect = {0, 0, 2560, 1440};
    }
};

struct GeometryCase {
    std::string name;
    std::optional<WindowRect> stored;
    std::optional<WindowRect> expected;
    bool left_detached = false;
    bool info_available = true;
};

TEST(StartGeometry, FitsTheSavedRectangleToTheScreens) {
    // A strip from -2079 ends at -1919 and shows one pixel; from -2080 it ends at -1920 and shows
    // none. The strip is no wider than the window, so 100 pixels from -2020 miss the screen too. A
    // moved window grows to at least 700 x 450 and is then pulled inside: y 1300 becomes 1400 -
    // 450 = 950. Reachable windows keep even a smaller size.
    const std::vector<GeometryCase> cases = {
        {"nothing stored", std::nullopt, std::nullopt},
        {"negative width", WindowRect{10, 10, -1, 600}, std::nullopt},
        {"negative height", WindowRect{10, 10, 1000, -5}, std::nullopt},
        {"on the primary monitor", WindowRect{100, 80, 1164, 681}, WindowRect{100, 80, 1164, 681}},
        {"on the left monitor at negative x", WindowRect{-1700, 50, 1200, 800},
         WindowRect{-1700, 50, 1200, 800}},
        {"a small visible window is not enlarged", WindowRect{30, 30, 320, 200},
         WindowRect{30, 30, 320, 200}},
        // Only the strip of the top-left 160 pixels and the top 24 rows counts.
        {"one pixel of the strip on the screen", WindowRect{-2079, 0, 1000, 700},
         WindowRect{-2079, 0, 1000, 700}},
        {"strip just off the left edge", WindowRect{-2080, 0, 1000, 700}, WindowRect{-1920, 0, 1000, 700}},
        {"narrow window, strip off the left edge", WindowRect{-2020, 10, 100, 700},
         WindowRect{-1920, 10, 700, 700}},
        {"starts at the right edge", WindowRect{2560, 200, 1000, 700}, WindowRect{1560, 200, 1000, 700}},
        {"title bar partly on the screen", WindowRect{200, -23, 1000, 700}, WindowRect{200, -23, 1000, 700}},
        {"title bar above the virtual screen", WindowRect{200, -24, 1000, 700},
         WindowRect{200, 0, 1000, 700}},
        {"below the bottom", WindowRect{200, 1440, 1000, 700}, WindowRect{200, 700, 1000, 700}},
        // The left monitor is gone: into the primary's work area, nearest to the corner.
        {"detached monitor", WindowRect{-1700, 50, 1200, 800}, WindowRect{0, 50, 1200, 800}, true},
        {"detached, too small", WindowRect{-1700, 1300, 320, 200}, WindowRect{0, 950, 700, 450}, true},
        {"detached, larger than the work area", WindowRect{-5000, -5000, 4000, 3000},
         WindowRect{0, 0, 2560, 1400}, true},
        {"no monitor information: the primary screen stands in", WindowRect{-1700, 50, 1200, 800},
         WindowRect{0, 50, 1200, 800}, true, false},
    };
    for (const auto& c : cases) {
        // Fresh for each case, since detaching a monitor changes the object.
        FakeScreens screens;
        if (c.left_detached) screens.detach_left();
        screens.info_available = c.info_available;
        EXPECT_EQ(fit_start_geometry(c.stored, screens), c.expected) << c.name;
    }
}

// The size is stored in points and the corner in pixels: above 100 % scaling a window
// moved off a detached monitor must still fit its new work area in pixels.
TEST(StartGeometry, ComparesTheStoredSizeInPixelsOfTheMonitorAbove100Percent) {
    // Limits in points are rounded down: 2560 / 1.5 gives 1706, as 1707 would round to 2561
    // pixels. The corner uses the pixel size: at 200 % 1000 points take 2000 pixels, so x is 2560
    // - 2000 = 560. At 125 % 681 points round to 851 pixels, so y is 1400 - 851 = 549.
    struct ScaledCase {
        std::string name;
        double scale;
        WindowRect stored;
        WindowRect expected;
    };
    // The primary monitor's work area is 2560 x 1400 pixels.
    const std::vector<ScaledCase> cases = {
        {"150 %, fits", 1.5, {-1700, 50, 1000, 700}, {0, 50, 1000, 700}},
        {"150 %, wider than the work area", 1.5, {-1700, 50, 1800, 1000}, {0, 0, 1706, 933}},
        {"200 %, pushed left so its right edge stays on the screen",
         2.0,
         {5000, 100, 1000, 600},
         {560, 100, 1000, 600}},
        {"200 %, too large both ways", 2.0, {-1700, 50, 1400, 800}, {0, 0, 1280, 700}},
        {"125 %, near the bottom right", 1.25, {5000, 5000, 1164, 681}, {1105, 549, 1164, 681}},
    };
    for (const auto& c : cases) {
        FakeScreens screens;
        screens.detach_left();
        screens.scale = c.scale;
        const auto fitted = fit_start_geometry(c.stored, screens);
        // Has to stop the test on an empty result, because the lines after it dereference the
        // value.
        ASSERT_TRUE(fitted) << c.name;
        EXPECT_EQ(*fitted, c.expected) << c.name;
        // In pixels, as the window is made, the whole window lies inside the work area.
        EXPECT_LE(fitted->x + std::lround(fitted->width * c.scale), 2560) << c.name;
        EXPECT_LE(fitted->y + std::lround(fitted->height * c.scale), 1400) << c.name;
    }
}

TEST(StartGeometry, TheTitleStripIsMeasuredInPixels) {
    // 100 points are 200 pixels at 200 %: the strip's 160 pixels reach x = 10.
    FakeScreens screens;
    screens.detach_left();
    screens.scale = 2;
    const WindowRect stored{-150, 10, 100, 600};
    EXPECT_EQ(fit_start_geometry(stored, screens), stored);
    // At 100 % the strip is just the window's 100 pixels and ends at x = -50, off the screen, so
    // the same rectangle is now moved.
    screens.scale = 1;
    EXPECT_NE(fit_start_geometry(stored, screens), stored);
}

TEST(StartGeometry, WorkAreaSmallerThanTheSmallestSizeBoundsTheWindow) {
    FakeScreens screens;
    screens.virtual_rect = {0, 0, 640, 400};
    screens.monitors = {{{0, 0, 640, 400}, {0, 0, 640, 380}}};
    // The 700 x 450 minimum for moved windows gives way here: the 640 x 380 work area is the
    // stronger limit.
    EXPECT_EQ(fit_start_geometry(WindowRect{900, 900, 1164, 681}, screens), (WindowRect{0, 0, 640, 380}));
}

TEST(StartGeometry, ExtremeValuesNeitherOverflowNorLeaveTheWorkArea) {
    FakeScreens screens;
    screens.detach_left();
    // Adding width to x in 32 bits would overflow in the first and last rows. The third row shows
    // that a size of zero is still accepted and enlarged, whereas a negative one is refused.
    const std::vector<WindowRect> extremes = {
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
        {INT32_MIN, 0, 0, 0},
        {INT32_MAX - 10, 5, 100, 100},
    };
    for (const auto& r : extremes) {
        const auto fitted = fit_start_geometry(r, screens);
        ASSERT_TRUE(fitted) << r.x << "," << r.y;
        EXPECT_GE(fitted->x, 0);
        EXPECT_GE(fitted->y, 0);
        EXPECT_LE(fitted->x + fitted->width, 2560);
        EXPECT_LE(fitted->y + fitted->height, 1400);
    }
}

TEST(StartGeometry, AsksForTheWorkAreaOnlyForAnUnreachableWindow) {
    FakeScreens screens;
    (void)fit_start_geometry(WindowRect{100, 100, 1000, 700}, screens);
    EXPECT_EQ(screens.work_area_asks, 0);
    (void)fit_start_geometry(WindowRect{100, -500, 1000, 700}, screens);
    // The counter runs on from the first call, which left it at 0, so 1 means a single request for
    // the window above the screen.
    EXPECT_EQ(screens.work_area_asks, 1);
}

}  // namespace
}  // namespace tav::startup
