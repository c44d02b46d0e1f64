// Under Wine: the auto-fire key typed on the X display switches auto-fire on
// in the headless engine; the trigger button, held or latched over the
// target window, then clicks it again and again until released or switched
// off, and with auto-fire off the button is a single click again.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/live_win_harness.h"
#include "runner/activation_win.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using testing::LiveEngine;
using testing::TargetProcess;

constexpr std::wstring_view kTurboKey = L"ctrl+alt+3";

std::size_t presses(const TargetProcess& target) {
    return target.events_named("ldown").size();
}

// The count no longer rises once the engine has let go of its firing thread: the
// presses already sent may still be on their way through a busy X server, so the
// count first comes to rest (a thread that goes on firing never does), then holds
// for a second.
bool stays_still(const LiveEngine& engine, const TargetProcess& target) {
    if (!testing::wait_until([&] {
            auto e = engine.lock();
            return !e->turbo_mouse_flag && !e->turbo_latched_flag;
        })) {
        return false;
    }
    std::size_t settled = presses(target);
    const bool rested = testing::wait_until(
        [&] {
            std::this_thread::sleep_for(500ms);
            const std::size_t now = presses(target);
            const bool same = now == settled;
            settled = now;
            return same;
        },
        10s);
    if (!rested) return false;
    std::this_thread::sleep_for(1000ms);
    return presses(target) == settled;
}

bool turbo_on(const LiveEngine& engine) {
    return json_get_bool(engine.lock()->settings, "turbo_on").value_or(false);
}

TEST(AutoFireOnWine, TheTriggerButtonFiresWhileHeldOrLatchedAndStopsOnReleaseOrSwitchOff) {
    struct Case {
        const char* what;
        bool latch;
        std::wstring start;  // the user's trigger press, after moving over the panel
        std::wstring stop;   // what ends the firing
        bool on_after_stop;
    };
    const Case cases[] = {
        {"hold: released", false, L"mousedown 1", L"mouseup 1", true},
        {"latch: switched off", true, L"click 1", L"key " + std::wstring(kTurboKey), false},
    };

    TargetProcess target;
    ASSERT_TRUE(target.ready());
    testing::TempFolder folder;
    LiveEngine engine(folder.path());
    ASSERT_TRUE(engine.hooked()) << engine.start_error();
    const POINT panel = target.screen_point(testing::kTargetPanelX + testing::kTargetPanelW / 2,
                                            testing::kTargetPanelY + testing::kTargetPanelH / 2);
    const std::wstring over_panel =
        L"mousemove " + std::to_wstring(panel.x) + L" " + std::to_wstring(panel.y);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto e = engine.lock();
            e->settings["turbo_lock"] = c.latch;
            e->settings["turbo_button"] = "left";
            e->settings["turbo_cps"] = json_uint(20);
        }
        ASSERT_TRUE(activate_window_once(target.main()));
        ASSERT_FALSE(turbo_on(engine));
        ASSERT_EQ(testing::xdotool_keys(target.title(), std::wstring(kTurboKey)), 0);
        ASSERT_TRUE(testing::wait_until([&] { return turbo_on(engine); }));

        const std::size_t before = presses(target);
        ASSERT_EQ(testing::xdotool_in(target.title(), over_panel + L" " + c.start), 0);
        EXPECT_TRUE(testing::wait_until([&] { return presses(target) >= before + 6; }))
            << presses(target) - before << " presses reached the window";

        ASSERT_EQ(testing::xdotool_in(target.title(), c.stop), 0);
        EXPECT_TRUE(stays_still(engine, target)) << "auto-fire goes on after the stop";
        EXPECT_EQ(turbo_on(engine), c.on_after_stop);

        if (turbo_on(engine)) {
            ASSERT_EQ(testing::xdotool_keys(target.title(), std::wstring(kTurboKey)), 0);
            ASSERT_TRUE(testing::wait_until([&] { return !turbo_on(engine); }));
        }
        // Switched off, the button is the user's own again: one press each.
        const std::size_t off_before = presses(target);
        ASSERT_EQ(testing::xdotool_in(target.title(), over_panel + L" mousedown 1 sleep 0.6 mouseup 1"), 0);
        EXPECT_TRUE(stays_still(engine, target));
        EXPECT_EQ(presses(target), off_before + 1);
    }
    EXPECT_TRUE(engine.quit(ShutdownMode::Discard));
}

}  // namespace
}  // namespace tav
