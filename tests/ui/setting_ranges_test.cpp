#include <gtest/gtest.h>

#include "engine/setting_changes.h"
#include "ui/settings/settings_pages.h"

namespace tav {
namespace {

// Settings received from the web are checked against the same ranges the pages allow.
TEST(SettingRanges, TheEnginesChecksMatchTheSettingsPages) {
    for (const auto& row : ui::kRunRows) {
        const auto* range = std::ranges::find(kSettingRanges, row.key, &SettingRange::key);
        ASSERT_NE(range, kSettingRanges.end()) << row.key;
        EXPECT_EQ(range->min, row.min) << row.key;
        EXPECT_EQ(range->max, row.max) << row.key;
    }
    const auto* turbo = std::ranges::find(kSettingRanges, std::string_view("turbo_cps"), &SettingRange::key);
    ASSERT_NE(turbo, kSettingRanges.end());
    EXPECT_EQ(turbo->min, 1);
    EXPECT_EQ(turbo->max, 50);
}

}  // namespace
}  // namespace tav
