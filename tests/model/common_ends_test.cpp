/*
 * Checks how many equal elements two sequences share at the front and then at the back, through
 * sizes and a comparison by index.
 */
#include "core/common_ends.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tav {
namespace {

TEST(CommonEnds, FrontThenBackNeverOverlapping) {
    struct Case {
        std::string_view a, b;
        std::size_t front, back;
    };
    // The front is counted first and the back gets what remains: "aa" against "aaa" gives 2 and 0,
    // because no "a" is left over in the shorter text.
    const Case cases[] = {
        {"", "", 0, 0},         {"abc", "abc", 3, 0},    {"abc", "", 0, 0},
        {"abcd", "axcd", 1, 2}, {"abcd", "abXcd", 2, 2}, {"abXcd", "abcd", 2, 2},
        {"aa", "aaa", 2, 0},    {"xbc", "ybc", 0, 2},    {"abc", "xyz", 0, 0},
    };
    for (const Case& c : cases) {
        const CommonEnds ends = common_ends(c.a.size(), c.b.size(),
                                            [&](std::size_t i, std::size_t j) { return c.a[i] == c.b[j]; });
        EXPECT_EQ(ends.front, c.front) << c.a << " / " << c.b;
        EXPECT_EQ(ends.back, c.back) << c.a << " / " << c.b;
    }
}

}  // namespace
}  // namespace tav
