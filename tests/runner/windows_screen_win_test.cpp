// Window lookup, activation, screen capture, pixel reads and image search on
// the real (Wine) desktop, against input_target.exe.
#include <gtest/gtest.h>

#include "image_find/image_search.h"
#include "runner/activation_win.h"
#include "runner/desktop_win.h"
#include "runner/target_process_win.h"
#include "screen/screen_capture_win.h"
#include "wins/window_lookup_win.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using testing::TargetProcess;
using testing::wait_until;

// Each test gets its own target process. A failed assertion in SetUp keeps the test body from
// running, so the bodies can use the window handles without checking them.
class RealDesktop : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(target.ready()); }
    TargetProcess target;
};

TEST_F(RealDesktop, FindsWindowsByPartialCaseInsensitiveOrExactTitle) {
    // The titles are "타브룬 입력 대상 <n>" and "타브룬 두번째 창 <n>".
    const std::string tail = target.title().substr(target.title().rfind(' ') + 1);
    // The last word of the title is the number that sets this target apart, so a search that
    // includes it does not pick up the windows of another running copy.
    EXPECT_EQ(find_window_by_title("입력 대상 " + tail, false), target.main());
    EXPECT_EQ(find_window_by_title(target.second_title(), true), target.second());
    EXPECT_EQ(find_window_by_title("입력 대상 " + tail, true), std::nullopt) << "exact never matches a part";
    EXPECT_EQ(find_window_by_title("", false), std::nullopt);
    EXPECT_EQ(find_window_by_title("   ", false), std::nullopt);

    // Case-insensitive beyond ASCII, read from a window of this very process.
    const HWND own = CreateWindowExW(0, L"STATIC", to_wide("Été " + tail).c_str(), WS_POPUP | WS_VISIBLE, 0,
                                     0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Stop here on failure: a null handle would make the comparisons below meaningless.
    ASSERT_NE(own, nullptr);
    // Both accented letters change case between title and search text, which folding ASCII letters
    // alone would not match.
    EXPECT_EQ(find_window_by_title("éTÉ " + tail, false), own);
    EXPECT_EQ(window_title(own), "Été " + tail);
    const auto titles = list_window_titles(false);
    EXPECT_NE(std::find(titles.begin(), titles.end(), target.title()), titles.end());
    EXPECT_TRUE(list_window_titles(true).empty());
    DestroyWindow(own);
}

TEST_F(RealDesktop, TheWindowAtAPointOverAChildControlIsItsTopLevelWindow) {
    const POINT p = target.screen_point(testing::kTargetEditX + 20, testing::kTargetEditY + 15);
    // These two checks establish the setting: the point hits a child window whose root is the main
    // window. Without them the test could pass on a point that never touched the edit box.
    ASSERT_EQ(GetAncestor(WindowFromPoint(p), GA_ROOT), target.main());
    ASSERT_NE(WindowFromPoint(p), target.main()) << "the point lies on the edit box";
    RECT r;
    ASSERT_TRUE(GetWindowRect(target.main(), &r));
    // The expected offset is taken from GetWindowRect, so it counts from the outer corner of the
    // window, with frame and title bar, and not from the client area.
    EXPECT_EQ(window_at_point(p.x, p.y), (WindowAtPoint{target.title(), p.x - r.left, p.y - r.top}));
}

TEST_F(RealDesktop, ActivationBringsTheSecondWindowForwardAndRestoresAMinimisedOne) {
    // The main window goes in front first, so that bringing up the second one is a real change.
    ASSERT_TRUE(activate_window_once(target.main()));
    EXPECT_EQ(GetForegroundWindow(), target.main());
    EXPECT_TRUE(activate_window_once(target.second()));
    EXPECT_EQ(GetForegroundWindow(), target.second());
    EXPECT_TRUE(activate_window_once(target.second())) << "already in front";

    ShowWindow(target.main(), SW_MINIMIZE);
    // Minimising may take a moment to show. Going on before the window is iconic could let the
    // restore check pass without anything having been restored.
    ASSERT_TRUE(wait_until([&] { return IsIconic(target.main()) != FALSE; }));
    // One attempt may fall short while the window is being restored, so the attempt itself is
    // repeated for up to three seconds.
    EXPECT_TRUE(wait_until([&] { return activate_window_once(target.main()); }, 3000ms));
    EXPECT_FALSE(IsIconic(target.main()));
    EXPECT_EQ(GetForegroundWindow(), target.main());
}

TEST_F(RealDesktop, CaptureGivesThePanelsExactColourAndGetPixelAgrees) {
    ASSERT_TRUE(activate_window_once(target.main()));
    // Being in front does not mean being painted yet. The pause gives the window time to draw
    // before its pixels are read.
    std::this_thread::sleep_for(200ms);
    const POINT p = target.screen_point(testing::kTargetPanelX, testing::kTargetPanelY);
    const auto image =
        capture_screen_region({p.x, p.y, p.x + testing::kTargetPanelW, p.y + testing::kTargetPanelH});
    ASSERT_TRUE(image.has_value()) << image.error().message;
    ASSERT_EQ(image->width, static_cast<std::uint32_t>(testing::kTargetPanelW));
    ASSERT_EQ(image->height, static_cast<std::uint32_t>(testing::kTargetPanelH));
    const auto* rgb = testing::kTargetPanelRgb;
    // Pixels are four bytes each, in the order red, green, blue, alpha. The index in a failure
    // message counts bytes, so 400 means pixel 100.
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
        ASSERT_EQ(image->pixels[i], rgb[0]) << i;
        ASSERT_EQ(image->pixels[i + 1], rgb[1]) << i;
        ASSERT_EQ(image->pixels[i + 2], rgb[2]) << i;
        ASSERT_EQ(image->pixels[i + 3], 255) << i;
    }
    // The offsets 5 and 7 differ, and the point is given in screen coordinates, not relative to
    // the panel.
    EXPECT_EQ(read_screen_pixel({p.x + 5, p.y + 7}), (Rgb{rgb[0], rgb[1], rgb[2]}));
    // A pixel just outside the panel is the window's white background.
    EXPECT_EQ(read_screen_pixel({p.x - 1, p.y + 7}), (Rgb{255, 255, 255}));
}

TEST_F(RealDesktop, CaptureOffTheVirtualScreenIsPaddedWithOpaqueBlack) {
    const CaptureRect screen = virtual_screen_rect();
    // An empty width (10 to 10) and a reversed one (20 to 10) are refused with the same message.
    EXPECT_EQ(capture_screen_region({10, 10, 10, 20}).error().message, "캡처 영역이 올바르지 않습니다");
    EXPECT_EQ(capture_screen_region({20, 10, 10, 20}).error().message, "캡처 영역이 올바르지 않습니다");

    // Half off the left edge, over the top-left corner.
    const auto half =
        capture_screen_region({screen.left - 8, screen.top - 4, screen.left + 8, screen.top + 4});
    ASSERT_TRUE(half.has_value());
    ASSERT_EQ(half->width, 16U);
    ASSERT_EQ(half->height, 8U);
    // Reads one pixel of the 16 by 8 capture: (10, 5) starts at byte (5 * 16 + 10) * 4 = 360.
    const auto px = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (std::size_t{y} * half->width + x) * 4;
        return std::array<std::uint8_t, 4>{half->pixels[i], half->pixels[i + 1], half->pixels[i + 2],
                                           half->pixels[i + 3]};
    };
    // The screen's corner lands at (8, 4) in the capture. So (0, 0) is off both edges, (7, 7) only
    // off the left one and (15, 3) only off the top.
    EXPECT_EQ(px(0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(px(7, 7), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(px(15, 3), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    const auto on_screen = read_screen_pixel({screen.left + 2, screen.top + 1});
    ASSERT_TRUE(on_screen.has_value());
    // Screen offset (2, 1) plus the 8 columns and 4 rows of padding gives (10, 5). A capture that
    // dropped the padding or shifted the content would differ here.
    EXPECT_EQ(px(10, 5), (std::array<std::uint8_t, 4>{on_screen->r, on_screen->g, on_screen->b, 255}));

    // Wholly outside: all black, no error.
    const auto outside = capture_screen_region({screen.right + 100, 0, screen.right + 110, 5});
    ASSERT_TRUE(outside.has_value());
    for (std::size_t i = 0; i < outside->pixels.size(); i += 4) {
        // The three colour bytes joined by OR are zero only if each of them is zero.
        EXPECT_EQ(outside->pixels[i] | outside->pixels[i + 1] | outside->pixels[i + 2], 0);
        EXPECT_EQ(outside->pixels[i + 3], 255);
    }
}

TEST_F(RealDesktop, ImageSearchFindsThePatternAtEvenAndOddScreenOffsets) {
    ASSERT_TRUE(activate_window_once(target.main()));
    std::this_thread::sleep_for(200ms);
    const int n = testing::kTargetPatternSize;
    const POINT even = target.screen_point(testing::kTargetPatternEvenX, testing::kTargetPatternEvenY);
    const POINT odd = target.screen_point(testing::kTargetPatternOddX, testing::kTargetPatternOddY);
    // The copies must differ in parity, or a search that tried every second column could still
    // find both.
    ASSERT_NE((odd.x - even.x) % 2, 0) << "one copy at an odd, one at an even offset";
    // The template is cut from the screen itself, so its colours are exactly those the search will
    // meet.
    const auto tpl = capture_screen_region({even.x, even.y, even.x + n, even.y + n});
    ASSERT_TRUE(tpl.has_value());

    GdiScreenCapture screen;
    // Each copy inside a region whose corner lies an even distance before it.
    for (const POINT at : {even, odd}) {
        // The corner lies 10 columns and 6 rows before the copy, and the larger margins on the
        // other sides keep the pattern away from the region's centre.
        const CaptureRect region{at.x - 10, at.y - 6, at.x + n + 30, at.y + n + 20};
        const auto found = find_image_in_region(*tpl, region, 0, screen);
        ASSERT_TRUE(found.has_value()) << found.error().message;
        // The result is the middle of the match in screen coordinates, not its corner and not
        // relative to the region.
        EXPECT_EQ(*found, (ScreenPoint{at.x + n / 2, at.y + n / 2}));
    }
    // Every offset is tried: the copy an odd distance from the region's
    // corner is found as well.
    const CaptureRect shifted{odd.x - 9, odd.y - 7, odd.x + n + 30, odd.y + n + 20};
    const auto at_odd = find_image_in_region(*tpl, shifted, 0, screen);
    ASSERT_TRUE(at_odd.has_value()) << at_odd.error().message;
    EXPECT_EQ(*at_odd, (ScreenPoint{odd.x + n / 2, odd.y + n / 2}));
    // Both copies in one region: the upper one wins.
    const CaptureRect both{even.x - 4, even.y - 4, odd.x + n + 4, odd.y + n + 4};
    // The region runs from just before the even copy to just past the odd one, so it relies on the
    // target window placing the even copy above and to the left.
    const auto first = find_image_in_region(*tpl, both, 0, screen);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, (ScreenPoint{even.x + n / 2, even.y + n / 2}));
}

TEST_F(RealDesktop, ARegionFromAFileIsClippedToTheVirtualScreen) {
    ASSERT_TRUE(activate_window_once(target.main()));
    std::this_thread::sleep_for(200ms);
    const int n = testing::kTargetPatternSize;
    const POINT at = target.screen_point(testing::kTargetPatternEvenX, testing::kTargetPatternEvenY);
    const auto tpl = capture_screen_region({at.x, at.y, at.x + n, at.y + n});
    ASSERT_TRUE(tpl.has_value());

    // Asked for as it is, this region would be a bitmap of exabytes.
    constexpr std::int32_t kFar = 2000000000;
    // Each side spans 4,000,000,000 pixels, more than a signed 32-bit width can hold. A direct
    // capture must fail, while the search below has to cut the region down first.
    const CaptureRect huge{-kFar, -kFar, kFar, kFar};
    EXPECT_FALSE(capture_screen_region(huge).has_value());

    GdiScreenCapture gdi;
    const auto desktop = make_system_desktop();
    // Both implementations must report the whole virtual screen, since narrower bounds could clip
    // the target window away.
    EXPECT_EQ(gdi.screen_bounds(), virtual_screen_rect());
    EXPECT_EQ(desktop->screen_bounds(), virtual_screen_rect());
    // The casts give the list one element type, as the two pointers differ. The desktop object
    // stays owned by its smart pointer during the loop.
    for (ScreenCapture* screen : {static_cast<ScreenCapture*>(&gdi), static_cast<ScreenCapture*>(desktop.get())}) {
        const auto found = find_image_in_region(*tpl, huge, 0, *screen);
        ASSERT_TRUE(found.has_value()) << found.error().message;
        EXPECT_EQ(*found, (ScreenPoint{at.x + n / 2, at.y + n / 2}));
    }
}

}  // namespace
}  // namespace tav
