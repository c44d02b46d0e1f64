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

TEST(MainWindowPlan, FontSizeWithinTheThemesRange) {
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
