// The overlay thread's sleeps, badge slots and drag answers.
#include <gtest/gtest.h>

#include "overlay/overlay_logic.h"

namespace tav::overlay {
namespace {

using namespace std::chrono_literals;

TEST(OverlayLogic, SleepsUntilAMessageUnlessSomethingIsDue) {
    struct Case {
        const char* what;
        std::optional<std::chrono::nanoseconds> toast;
        bool tracking;
        std::optional<std::chrono::milliseconds> limit;
    };
    // The sooner of the toast's end and the 30 ms tracking period wins, and with neither there is
    // no limit at all. Part of a millisecond is rounded up, 300 µs to 1 ms, since rounding down
    // would wake the thread again and again before the toast is due. A time already past becomes
    // 0, not a negative wait.
    const Case cases[] = {
        {"nothing shown", std::nullopt, false, std::nullopt},
        {"only a toast", 2500ms, false, 2500ms},
        {"a toast due in part of a millisecond", 300us, false, 1ms},
        {"a toast already due", -5ms, false, 0ms},
        {"text or badges", std::nullopt, true, 30ms},
        {"text and a long toast", 2s, true, 30ms},
        {"text and a toast about to end", 7ms, true, 7ms},
    };
    for (const Case& c : cases) EXPECT_EQ(wait_limit(c.toast, c.tracking), c.limit) << c.what;
}

TEST(OverlayLogic, BadgeSlotsReadOnlyRecAndTurbo) {
    using Slots = std::array<std::optional<Rgb>, 2>;
    EXPECT_EQ(badge_slots({}), (Slots{}));
    EXPECT_EQ(badge_slots({{"turbo", "on"}, {"other", "on"}}), (Slots{std::nullopt, Rgb{0x1c, 0x6f, 0xd6}}));
    EXPECT_EQ(badge_slots({{"rec", "auto_on"}, {"turbo", "sleep"}}), (Slots{Rgb{0x16, 0xa3, 0x4a}, std::nullopt}));
    EXPECT_EQ(badge_slots({{"rec", "fire"}, {"turbo", "auto_fire"}}),
              (Slots{Rgb{0xff, 0x1f, 0x1f}, Rgb{0x22, 0xc5, 0x5e}}));
}

TEST(OverlayLogic, DragsAnswerRectanglesOfAtLeastFourPixels) {
    struct Case {
        ScreenPos anchor, end;
        SelectedRegion answer;
    };
    // Corners are sorted, and both sides must reach 4: 10 to 14 is accepted, 10 to 13 refused
    // however long the other side is. A refusal equals a default SelectedRegion.
    const Case cases[] = {
        {{10, 10}, {110, 60}, {true, 10, 10, 110, 60}},
        {{110, 60}, {10, 10}, {true, 10, 10, 110, 60}},
        {{10, 10}, {14, 14}, {true, 10, 10, 14, 14}},
        {{10, 10}, {13, 100}, {}},
        {{10, 10}, {100, 13}, {}},
        {{10, 10}, {10, 10}, {}},
    };
    for (const Case& c : cases) {
        const SelectedRegion got = finish_drag(c.anchor, c.end);
        EXPECT_EQ(got, c.answer) << c.anchor.x << "," << c.anchor.y << " → " << c.end.x << "," << c.end.y;
    }
    const ScreenRect desktop{-1280, 0, 1920, 1080};
    // The right and bottom limits are themselves allowed, because a region's far edges are one
    // past its last pixel.
    EXPECT_EQ(clamp_to(desktop, {-5000, 2000}), (ScreenPos{-1280, 1080}));
    EXPECT_EQ(clamp_to(desktop, {5000, -1}), (ScreenPos{1920, 0}));
    EXPECT_EQ(clamp_to(desktop, {3, 4}), (ScreenPos{3, 4}));
}

}  // namespace
}  // namespace tav::overlay
