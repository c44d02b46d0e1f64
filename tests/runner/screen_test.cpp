/*
 * Tables of inputs and expected results check the steps between a macro's JSON and the screen:
 * sizing and clipping a capture rectangle, converting and comparing pixels, and finding the point
 * a step means. No real screen is touched, since the rectangles and pixels are literals and cursor
 * and windows come from a FakePointLookup filled in by each test. The cases crowd the edges of
 * 32-bit arithmetic, where a wrapped sum or difference would still look like a valid value. Each
 * loop prints the failing input, because all rows of a table share the same assertions.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/json.h"
#include "screen/pixel_test.h"
#include "screen/screen_capture.h"
#include "screen/step_point.h"
#include "support/fake_point_lookup.h"

namespace tav {
namespace {

// The two ends of the 32-bit range make differences and sums overflow unless they are computed in
// a wider type.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(CheckCaptureRect, RefusesEmptyInvertedAndHugeRectangles) {
    struct Case {
        CaptureRect rect;
        const char* error;  // nullptr: accepted
        std::uint32_t w, h;
    };
    // Right and bottom are exclusive, so equal edges mean an empty rectangle. Size is limited by
    // total bytes, not by one side: 2^32 - 1 pixels wide passes at height 1, while (2^31 - 1)
    // squared at 4 bytes a pixel exceeds signed 64 bits and is refused.
    const Case cases[] = {
        {{10, 10, 10, 20}, "캡처 영역이 올바르지 않습니다", 0, 0},
        {{20, 10, 10, 20}, "캡처 영역이 올바르지 않습니다", 0, 0},
        {{0, 5, 10, 5}, "캡처 영역이 올바르지 않습니다", 0, 0},
        {{kMax, 0, kMin, 10},
         "캡처 영역이 올바르지 않습니다",
         0,
         0},  // would wrap to a positive width in 32 bits
        {{kMin, kMin, kMax, kMax}, "캡처 영역이 너무 큽니다", 0, 0},
        {{0, 0, kMax, kMax}, "캡처 영역이 너무 큽니다", 0, 0},
        // 2^31 - 1 by 2^30 pixels: the byte count still fits in signed 64 bits.
        {{0, 0, kMax, 1 << 30}, nullptr, 0x7FFFFFFFU, 1U << 30},
        {{-1920, -100, 0, 980}, nullptr, 1920, 1080},
        {{kMin, 0, kMax, 1}, nullptr, 0xFFFFFFFFU, 1},
    };
    for (const auto& c : cases) {
        const auto size = check_capture_rect(c.rect);
        if (c.error) {
            ASSERT_FALSE(size.has_value()) << c.rect.left << "," << c.rect.right;
            EXPECT_EQ(size.error().message, c.error);
        } else {
            ASSERT_TRUE(size.has_value()) << size.error().message;
            EXPECT_EQ(size->width, c.w);
            EXPECT_EQ(size->height, c.h);
        }
    }
}

TEST(ClipToVirtualScreen, KeepsOnlyThePartOnTheScreen) {
    const CaptureRect screen{-1920, 0, 1920, 1080};  // two monitors, the left one at negative x
    struct Case {
        CaptureRect rect;
        std::optional<BlitArea> want;
    };
    // A BlitArea lists the source corner on the screen, the offset inside the requested rectangle,
    // then the size. The offset keeps clipped pixels in place: a left edge of -2000 against a
    // screen starting at -1920 gives offset 80, and 100 - 80 leaves width 20.
    const Case cases[] = {
        {{100, 100, 200, 150}, BlitArea{100, 100, 0, 0, 100, 50}},
        {{1900, 1000, 2000, 1100}, BlitArea{1900, 1000, 0, 0, 20, 80}},  // half outside, right and below
        {{-2000, -50, -1900, 50}, BlitArea{-1920, 0, 80, 50, 20, 50}},   // half outside, left and above
        {{-3000, -3000, 3000, 3000}, BlitArea{-1920, 0, 1080, 3000, 3840, 1080}},  // larger than the screen
        {{1920, 0, 2000, 100}, std::nullopt},                                      // touching the edge only
        {{5000, 5000, 5100, 5100}, std::nullopt},
        {{kMin, kMin, kMin + 10, kMin + 10}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clip_to_virtual_screen(c.rect, screen), c.want) << c.rect.left << "," << c.rect.top;
    }
}

TEST(BgraToRgba, SwapsRedAndBlueAndMakesEveryPixelOpaque) {
    // Pure red on screen reaches the bitmap as B 0, G 0, R 255.
    std::vector<std::uint8_t> px = {0, 0, 255, 0, 30, 20, 10, 77, 0, 0, 0, 0};
    // The buffer is changed in place. The incoming fourth byte is ignored: 0 and 77 both become
    // 255.
    bgra_to_rgba_opaque(px);
    EXPECT_EQ(px, (std::vector<std::uint8_t>{255, 0, 0, 255, 10, 20, 30, 255, 0, 0, 0, 255}));
}

TEST(ColorWithinTol, ComparesEachChannelAgainstTheTolerance) {
    struct Case {
        std::optional<Rgb> got;
        Rgb want;
        std::uint8_t tol;
        bool match;
    };
    // The limit is inclusive and applies to each channel by absolute difference. {10, 20, 30}
    // against {0, 30, 40} is 10 away in every channel, so 10 matches and 9 does not. Differences
    // in both directions are covered, as unsigned subtraction would wrap in one of them.
    const Case cases[] = {
        {Rgb{10, 20, 30}, {0, 30, 40}, 10, true},
        {Rgb{10, 20, 30}, {0, 30, 40}, 9, false},
        {Rgb{10, 20, 30}, {10, 20, 30}, 0, true},
        {Rgb{10, 20, 31}, {10, 20, 30}, 0, false},
        {Rgb{0, 0, 0}, {255, 255, 255}, 255, true},
        {Rgb{0, 0, 0}, {255, 255, 255}, 254, false},
        {Rgb{200, 5, 5}, {5, 5, 5}, 194, false},  // only red is far off
        {Rgb{5, 5, 200}, {5, 5, 5}, 195, true},
        {std::nullopt, {0, 0, 0}, 255, false},  // an unreadable pixel never matches
        {std::nullopt, {0, 0, 0}, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(color_within_tol(c.got, c.want, c.tol), c.match)
            << (c.got ? int{c.got->r} : -1) << " tol " << int{c.tol};
    }
}

Step step(std::string_view text) {
    auto parsed = json_parse(text);
    // A bad literal is reported without ending the test, and the empty object returned instead
    // keeps the caller running.
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Json::object());
}

TEST(ResolveStepPoint, ReadsCursorCoordinatesOrAWindowRelativePoint) {
    struct Case {
        const char* step;
        std::optional<ScreenPoint> want;  // none: the window error
    };
    // The "here" flag goes by truthiness, so 1 counts and "" does not. Fractions are cut toward
    // zero, -3.2 giving -3, and 4294967301, which is 2^32 + 5, keeps 5. A "win" that is empty or
    // not a text leaves the coordinates relative to the screen.
    const Case cases[] = {
        {R"({"here": true, "x": 5, "y": 6, "win": "메모장"})", ScreenPoint{700, 400}},  // cursor only
        {R"({"here": 1})", ScreenPoint{700, 400}},
        {R"({"here": false, "x": 5, "y": 6})", ScreenPoint{5, 6}},
        {R"({"here": "", "x": 5, "y": 6})", ScreenPoint{5, 6}},
        {R"({"x": 10.9, "y": -3.2})", ScreenPoint{10, -3}},
        {R"({"x": "10", "y": null})", ScreenPoint{0, 0}},  // texts are not numbers here
        {R"({})", ScreenPoint{0, 0}},
        {R"({"x": 4294967301, "y": -4294967297})", ScreenPoint{5, -1}},  // the low 32 bits count
        {R"({"x": 5, "y": 6, "win": "메모장"})", ScreenPoint{105, 56}},
        {R"({"x": -5, "y": 6, "win": "메모장", "win_exact": true})", ScreenPoint{95, 56}},
        {R"({"x": 5, "y": 6, "win": "메모", "win_exact": true})", std::nullopt},
        {R"({"x": 5, "y": 6, "win": "계산기"})", std::nullopt},
        {R"({"x": 5, "y": 6, "win": ""})", ScreenPoint{5, 6}},
        {R"({"x": 5, "y": 6, "win": 7})", ScreenPoint{5, 6}},
        {R"({"x": 5, "y": 6, "win": ["메모장"]})", ScreenPoint{5, 6}},
        {R"({"x": 2147483647, "y": 0, "win": "먼 창"})", std::nullopt},  // the sum leaves 32 bits
        {R"({"x": -10, "y": -20, "win": "먼 창"})", ScreenPoint{kMax - 10, kMin}},
    };
    for (const auto& c : cases) {
        test::FakePointLookup desktop;
        desktop.cursor = ScreenPoint{700, 400};
        // The two notepad windows share a corner, so a partial and an exact match both give 100 +
        // 5, 50 + 6. The last window sits at the range's ends: adding -20 to kMin + 20 lands
        // exactly on kMin and is accepted.
        desktop.windows = {
            {"제목 없음 - 메모장", {100, 50}}, {"메모장", {100, 50}}, {"먼 창", {kMax, kMin + 20}}};
        const auto point = resolve_step_point(step(c.step), desktop);
        if (c.want) {
            ASSERT_TRUE(point.has_value()) << c.step << ": " << point.error().message;
            EXPECT_EQ(*point, *c.want) << c.step;
        } else {
            ASSERT_FALSE(point.has_value()) << c.step;
            // A sum that overflows gives the same message as a window that was not found.
            const std::string title = json_get_str(step(c.step), "win");
            EXPECT_EQ(point.error().message, "기준 창을 찾을 수 없습니다: " + title) << c.step;
        }
    }
}

TEST(ResolveStepPoint, AskedForTheTitleWithTheExactFlag) {
    test::FakePointLookup desktop;
    desktop.windows = {{"메모장", {0, 0}}};
    ASSERT_TRUE(resolve_step_point(step(R"({"win": "메모장", "win_exact": 1})"), desktop).has_value());
    ASSERT_TRUE(resolve_step_point(step(R"({"win": "메모장", "win_exact": 0})"), desktop).has_value());
    ASSERT_TRUE(resolve_step_point(step(R"({"here": true, "win": "메모장"})"), desktop).has_value());
    // Three calls leave two queries, in call order, with the numbers 1 and 0 read as true and
    // false.
    const std::vector<std::pair<std::string, bool>> want = {{"메모장", true}, {"메모장", false}};
    EXPECT_EQ(desktop.queries, want) << "the cursor point never looks for the window";
}

TEST(ResolveStepPoint, UnreadableCursorGivesTheOrigin) {
    test::FakePointLookup desktop;
    // No cursor is set on the fake, and the step's own 3, 4 must not serve as a fallback.
    const auto point = resolve_step_point(step(R"({"here": true, "x": 3, "y": 4})"), desktop);
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(*point, (ScreenPoint{0, 0}));
}

}  // namespace
}  // namespace tav
