#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wins/window_lookup.h"

namespace tav {
namespace {

TEST(WindowTitles, BlankTitlesDoNotCount) {
    EXPECT_FALSE(is_window_title(""));
    EXPECT_FALSE(is_window_title("   "));
    EXPECT_FALSE(is_window_title("\u3000\t"));
    EXPECT_TRUE(is_window_title(" 메모장 "));
}

TEST(WindowTitles, SearchMatchesExactBytesOrUnicodeCaseInsensitiveParts) {
    const std::vector<std::string> titles = {"   ",    "Untitled - NOTEPAD", "L'été indien",
                                             "메모장", "Untitled - NOTEPAD", "İstanbul"};
    struct Case {
        std::string text;
        bool exact;
        std::optional<std::size_t> want;
    };
    const std::vector<Case> cases = {
        {"Notepad", false, 1},
        {"Notepad", true, std::nullopt},
        {"Untitled - NOTEPAD", true, 1},  // the frontmost of two equal titles
        {"untitled - notepad ", true, std::nullopt},
        {"ÉTÉ", false, 2},  // beyond ASCII
        {"모장", false, 3},
        {"i̇stan", false, 5},         // İ lowers to i and a combining dot
        {" ", false, std::nullopt},  // never the blank title, never any title
        {"", false, std::nullopt},   // an emptied title finds nothing, not the front window
        {"", true, std::nullopt},
        {"\t ", true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first_matching_title(titles, c.text, c.exact), c.want)
            << c.text << (c.exact ? " exact" : "");
    }
}

}  // namespace
}  // namespace tav
