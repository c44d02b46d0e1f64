// The hooks thread and the key translator for real under Wine: this program's
// own input arrives marked injected, xdotool's (the X server's) unmarked.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <variant>
#include <vector>

#include "hooks/hook_thread.h"
#include "hooks/hook_thread_win.h"
#include "hooks/key_translator.h"
#include "input/input_synthesis.h"
#include "input/turbo.h"
#include "runner/activation_win.h"
#include "runner/target_process_win.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using testing::TargetProcess;
using testing::wait_until;

// The engine's side: translator and hooks thread started as at engine start.
class LiveHooks {
  public:
    LiveHooks() {
        auto [hook_tx, hook_rx] = make_channel<HookEvent>();
        auto [engine_tx, engine_rx] = make_channel<HookEvent>();
        engine_ = std::move(engine_rx);
        translator_ = std::thread([e = std::move(engine_tx), h = std::move(hook_rx)]() mutable {
            translate_key_events(std::move(e), std::move(h));
        });
        hooks_ = start_hook_thread(std::move(hook_tx));
    }
    ~LiveHooks() {
        stop_hook_thread(hooks_);
        if (translator_.joinable()) translator_.join();
    }

    HookThread& hooks() { return hooks_; }
    Receiver<HookEvent>& events() { return engine_; }
    std::thread& translator() { return translator_; }

    // Events until `done` is true of the list, or the timeout.
    template <class Pred>
    std::vector<HookEvent> collect(Pred done, std::chrono::milliseconds timeout = 5000ms) {
        std::vector<HookEvent> got;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done(got)) {
            auto e = engine_.recv_until(deadline);
            if (!e) break;
            got.push_back(std::move(*e));
        }
        return got;
    }

  private:
    Receiver<HookEvent> engine_;
    std::thread translator_;
    HookThread hooks_;
};

template <class T>
std::vector<T> only(const std::vector<HookEvent>& events) {
    std::vector<T> out;
    for (const auto& e : events) {
        if (const auto* t = std::get_if<T>(&e)) out.push_back(*t);
    }
    return out;
}

bool has_key(const std::vector<HookEvent>& events, const hook::Key& key) {
    // The held modifiers the translator adds are checked by their own test.
    for (const auto& k : only<hook::Key>(events)) {
        if (k.name == key.name && k.down == key.down && k.injected == key.injected) return true;
    }
    return false;
}

TEST(RealHooks, OwnKeysArriveNamedAndInjected) {
    TargetProcess target;  // takes the keys, so they go nowhere else
    ASSERT_TRUE(target.ready());
    ASSERT_TRUE(activate_window_once(target.main()));
    LiveHooks live;
    ASSERT_NE(live.hooks().thread_id(), 0U);
    ASSERT_TRUE(live.hooks().running());

    tap_key("a", 0);
    tap_key("ctrl_r", 0);
    tap_key("f7", 0);
    const auto got = live.collect([](const auto& events) { return has_key(events, {"f7", false, true}); });
    EXPECT_TRUE(has_key(got, {"a", true, true}));
    EXPECT_TRUE(has_key(got, {"a", false, true}));
    EXPECT_TRUE(has_key(got, {"ctrl_r", true, true}));
    EXPECT_TRUE(has_key(got, {"f7", true, true}));
    for (const auto& k : only<hook::Key>(got)) EXPECT_TRUE(k.injected) << k.name;
}

TEST(RealHooks, KeysFromTheXServerArriveUninjected) {
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    ASSERT_TRUE(activate_window_once(target.main()));
    LiveHooks live;
    ASSERT_NE(live.hooks().thread_id(), 0U);
    // xdotool types on the X display Wine draws on, once its window has the X focus.
    testing::xdotool_on_window(target.title(), L"key --delay 20 q slash");
    const auto got = live.collect([](const auto& events) { return has_key(events, {"/", false, false}); });
    EXPECT_TRUE(has_key(got, {"q", true, false}));
    EXPECT_TRUE(has_key(got, {"q", false, false}));
    EXPECT_TRUE(has_key(got, {"/", true, false})) << "a layout key named by its character";
    EXPECT_TRUE(wait_until([&] { return target.edit_text() == "q/"; })) << target.edit_text();
}

TEST(RealHooks, MouseButtonsMovesAndWheelArriveWithCoordinates) {
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    LiveHooks live;
    ASSERT_NE(live.hooks().thread_id(), 0U);
    const POINT p = target.screen_point(450, 210);
    send_mouse_move_abs(p.x, p.y);
    click_button("right", 0);
    click_button("middle", 0);
    send_wheel(-1);
    send_wheel(2);
    const auto got = live.collect([](const auto& events) { return only<hook::Wheel>(events).size() >= 2; });

    bool moved = false;
    for (const auto& m : only<hook::MouseMove>(got)) moved |= m.x == p.x && m.y == p.y && m.injected;
    EXPECT_TRUE(moved);
    const auto buttons = only<hook::MouseButton>(got);
    EXPECT_EQ(buttons, (std::vector<hook::MouseButton>{{"right", true, true, p.x, p.y},
                                                       {"right", false, true, p.x, p.y},
                                                       {"middle", true, true, p.x, p.y},
                                                       {"middle", false, true, p.x, p.y}}));
    const auto wheels = only<hook::Wheel>(got);
    ASSERT_EQ(wheels.size(), 2U);
    EXPECT_EQ(wheels[0], (hook::Wheel{true, p.x, p.y, -120}));
    EXPECT_EQ(wheels[1], (hook::Wheel{true, p.x, p.y, 240}));
}

TEST(RealHooks, StoppingPostsQuitAndTheTranslatorEndsAfterDraining) {
    LiveHooks live;
    const std::uint32_t id = live.hooks().thread_id();
    ASSERT_NE(id, 0U);
    send_mouse_move_abs(200, 200);
    send_mouse_move_abs(201, 200);
    ASSERT_TRUE(wait_until([&] { return live.events().ready(); }));
    stop_hook_thread(live.hooks());
    EXPECT_EQ(live.hooks().thread_id(), 0U);
    // The translator delivers what was queued, then the channel closes.
    std::vector<HookEvent> rest;
    for (;;) {
        auto e = live.events().recv_for(5s);
        if (!e) {
            EXPECT_EQ(e.error(), RecvError::Closed);
            break;
        }
        rest.push_back(std::move(*e));
    }
    EXPECT_FALSE(rest.empty());
    live.translator().join();
    // The hooks are gone: the thread is no longer there to take a message.
    EXPECT_TRUE(wait_until([&] { return !PostThreadMessageW(id, WM_NULL, 0, 0); }));
    stop_hook_thread(live.hooks());  // a second stop does nothing
}

TEST(RealHooks, AutoFireAtRateFiftyClicksNoFasterThanItsScheduleAndReleasesAtTheEnd) {
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    LiveHooks live;
    ASSERT_NE(live.hooks().thread_id(), 0U);
    const POINT p = target.screen_point(460, 220);
    send_mouse_move_abs(p.x, p.y);
    POINT cursor{};
    ASSERT_TRUE(wait_until([&] { return GetCursorPos(&cursor) && cursor.x == p.x && cursor.y == p.y; }))
        << cursor.x << "," << cursor.y << " wanted " << p.x << "," << p.y;
    while (live.events().try_recv()) {
    }

    const std::size_t window_downs_before = target.events_named("ldown").size();
    TurboFlag slot = new_turbo_flag();
    const auto spawned = std::chrono::steady_clock::now();
    spawn_turbo_mouse_thread("left", 50, slot);
    std::this_thread::sleep_for(1000ms);
    clear_turbo_flag(slot);
    const auto cleared = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(150ms);  // one period and a hold at most, plus delivery

    const auto got = live.collect([](const auto&) { return false; }, 300ms);
    int downs = 0, ups = 0;
    for (const auto& b : only<hook::MouseButton>(got)) {
        if (b.button != "left") continue;
        EXPECT_TRUE(b.injected);
        (b.down ? downs : ups)++;
    }
    // Never faster than the rate: the loop's schedule puts its first firing one wait
    // (10 ms) after it starts and each next one at least a period (20 ms) after the last,
    // and it fires only while the flag is set, so the time from the spawn to the clear
    // holds no more firings than that. How many fewer come depends on how often a busy
    // machine gives the firing thread a core: the rate reached is measured by
    // desktop_bench's "autofire" part, not asserted here.
    const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(cleared - spawned).count();
    EXPECT_GE(downs, 10);
    EXPECT_LE(downs, (ran - 10) / 20 + 1) << "presses in " << ran << " ms";
    EXPECT_EQ(ups, downs) << "every press released, the last one too";
    ASSERT_TRUE(wait_until([&] {
        return target.events_named("ldown").size() >= window_downs_before + static_cast<std::size_t>(downs);
    })) << "the presses reach the window";
    const auto window_downs = target.events_named("ldown");
    std::vector<long long> gaps;
    for (std::size_t i = window_downs_before + 1; i < window_downs.size(); ++i)
        gaps.push_back(window_downs[i].c - window_downs[i - 1].c);
    ASSERT_GE(gaps.size(), 9u);
    // Each press one period after the last, or later when the thread was kept waiting;
    // one that came early because the last was late does not make a rate.
    std::ranges::sort(gaps);
    const long long median_gap = gaps[gaps.size() / 2];
    EXPECT_GE(median_gap, 15) << "ms between two presses";
    EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
}

TEST(RealHooks, AutoFireKeyClearedDuringTheHoldStillReleases) {
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    ASSERT_TRUE(activate_window_once(target.main()));
    LiveHooks live;
    TurboFlag slot = new_turbo_flag();
    spawn_turbo_key_thread("g", 1, slot);  // a 30 ms hold after a 970 ms wait
    auto got = live.collect([](const auto& events) { return has_key(events, {"g", true, true}); }, 3000ms);
    ASSERT_TRUE(has_key(got, {"g", true, true}));
    clear_turbo_flag(slot);  // inside the hold
    got = live.collect([](const auto& events) { return has_key(events, {"g", false, true}); }, 2000ms);
    EXPECT_TRUE(has_key(got, {"g", false, true}));
    got = live.collect([](const auto&) { return false; }, 1500ms);
    EXPECT_FALSE(has_key(got, {"g", true, true})) << "no further press";
}

}  // namespace
}  // namespace tav
