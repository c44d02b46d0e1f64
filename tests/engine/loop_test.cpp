/*
 * Tests the engine's event loop on a real thread, and the tray commands by calling their handler
 * directly. RunningLoop keeps the sending ends of the hook and tray channels and the strong
 * reference to the engine, while the thread gets the receivers and a weak reference, so dropping
 * `shared` is one way to end the loop. The tests observe it from outside through window events,
 * the operations recorded by the harness and a wake-up counter. Since the loop runs concurrently,
 * results are polled with a time limit.
 */
#include "engine/loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/engine.h"
#include "engine/engine_harness.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using test::EngineHarness;

// Polls from the test thread while the loop runs, so a condition that reads the engine has to take
// its lock. The condition is tried before the clock is read, so one that already holds passes even
// with a zero limit. A timeout only returns false; the caller must assert on it.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Polls instead of joining, so a loop that never ends fails the test and does not hang it.
bool wait_until_finished(const JoinHandle<void>& thread, std::chrono::milliseconds limit = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!thread.finished()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Waits for the first window event of type E; other events are passed over.
template <class E>
std::optional<E> wait_for(Receiver<AppEvent>& events, std::chrono::milliseconds limit = 3s) {
    // One deadline covers the whole wait, so a stream of other events cannot prolong it. Events
    // passed over are consumed: a later wait cannot find them again.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto got = events.recv_until(deadline);
        if (!got) return std::nullopt;
        if (auto* e = std::get_if<E>(&*got)) return *e;
    }
}

// How the loop's channels stand when it starts.
enum class Channels { Open, TrayClosed, TrayEmpty, BothClosed };

// The engine loop on a real thread over a hand-built engine.
struct RunningLoop {
    // Its `engine` is moved into `shared` by the constructor, so tests must reach the engine
    // through `shared`. The folder, the events and the recorded operations are still read from
    // here.
    EngineHarness h;
    Sender<HookEvent> hooks;
    Sender<TrayCommand> tray;
    // The only lasting strong reference; resetting it stands for the window letting go of the
    // engine.
    SharedEngine shared;
    // The loop thread writes to this through a plain pointer, so it is declared before `thread`
    // and outlives that handle on destruction.
    std::atomic<std::uint64_t> wake_ups{0};
    JoinHandle<void> thread;

    explicit RunningLoop(Channels channels = Channels::Open) {
        auto [htx, hrx] = make_channel<HookEvent>();
        auto [ttx, trx] = make_channel<TrayCommand>();
        hooks = std::move(htx);
        tray = std::move(ttx);
        // Senders are dropped before the thread starts, so the loop meets a closed channel from
        // its first wait.
        if (channels == Channels::TrayClosed || channels == Channels::BothClosed) tray.reset();
        if (channels == Channels::BothClosed) hooks.reset();
        // Differs from a closed channel: this receiver never belonged to any channel, though the
        // `tray` sender still exists.
        if (channels == Channels::TrayEmpty) trx = Receiver<TrayCommand>{};
        shared = std::make_shared<Locked<Engine>>(std::move(h.engine));
        // The thread must capture the engine weakly. A strong reference would keep the engine
        // alive from inside the loop, and resetting `shared` would never end it.
        thread = std::move(*spawn_thread(system_thread_starter(), "",
                                         [weak = WeakEngine(shared), hrx = std::move(hrx),
                                          trx = std::move(trx), counter = &wake_ups]() mutable {
                                             engine_event_loop(std::move(weak), std::move(hrx),
                                                               std::move(trx), counter);
                                         }));
    }
    RunningLoop(const RunningLoop&) = delete;
    RunningLoop& operator=(const RunningLoop&) = delete;
    ~RunningLoop() {
        // The reference has to go before the wait, since a running loop would otherwise have no
        // reason to end. If the thread is still not done after the limit, it is detached so that
        // teardown does not block on it.
        shared.reset();
        if (!wait_until_finished(thread)) thread.detach();
    }
};

// At rest the loop wakes once a tick and no more, whatever state its
// channels are in: a channel counted as ready while it can never deliver
// would spin the loop on one core for the whole life of the program.
TEST(EngineLoop, AtRestWakesOnlyForTheTickWhateverStateTheChannelsAreIn) {
    struct Case {
        const char* name;
        Channels start;
        bool close_hooks_while_running;
    };
    const Case cases[] = {
        {"both open", Channels::Open, false},
        {"no tray: its sender dropped before the loop starts", Channels::TrayClosed, false},
        {"no tray: an empty receiver from the start", Channels::TrayEmpty, false},
        {"the hook channel closes while running", Channels::Open, true},
        {"both closed before the loop starts", Channels::BothClosed, false},
    };
    // One second holds 13 whole ticks of 75 ms, so the limit below comes to 2 * 13 + 5 = 31
    // wake-ups.
    constexpr auto kIdle = 1s;
    // A tick every 75 ms makes about 13 wake-ups a second; the margin only
    // absorbs a slow machine, a spinning loop makes millions.
    constexpr std::uint64_t kMostWakeUps = 2 * (kIdle / kTickPeriod) + 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningLoop loop(c.start);
        // Two ticks pass first, so the channel closes under a loop that is already waiting on it.
        if (c.close_hooks_while_running) {
            std::this_thread::sleep_for(2 * kTickPeriod);
            loop.hooks.reset();
        }
        std::this_thread::sleep_for(2 * kTickPeriod);  // the closed channels have been seen
        // Counting from here leaves out the wake-ups caused by starting and by closing channels.
        const std::uint64_t before = loop.wake_ups.load();
        std::this_thread::sleep_for(kIdle);
        const std::uint64_t woke = loop.wake_ups.load() - before;
        EXPECT_LE(woke, kMostWakeUps);
        // The lower bound catches the opposite failure, a loop that sleeps without ticking and
        // would pass the upper bound easily.
        EXPECT_GE(woke, 3u) << "the ticks still run";
        EXPECT_FALSE(loop.thread.finished());
    }
}

TEST(EngineLoop, TicksRunTheEngineAndItemsOfBothChannelsAreHandled) {
    RunningLoop loop;
    test::write_file(loop.h.folder / "tavrune_show.flag", "");
    EXPECT_TRUE(wait_for<app_event::ShowWindow>(loop.h.events)) << "a tick polled the show flag";

    loop.hooks.send(hook::Key{"a", true, false});
    loop.tray.send(tray_cmd::Stop{});
    const auto toast = wait_for<app_event::Toast>(loop.h.events);
    ASSERT_TRUE(toast);
    EXPECT_EQ(*toast, (app_event::Toast{"실행 중이 아닙니다", 1500}));
    // The toast only proves that the tray item was handled. The hook item travels on another
    // channel, so its count is polled too.
    EXPECT_TRUE(eventually([&] { return loop.h.ops.count("handle_hook_event") == 1; }));
}

TEST(EngineLoop, ClosedChannelsStopBeingWatchedAndTicksGoOn) {
    RunningLoop loop;
    loop.hooks.reset();
    // Longer than one tick, which gives the loop time to notice the closed channel before the
    // other one is used.
    std::this_thread::sleep_for(100ms);
    loop.tray.send(tray_cmd::Show{});
    EXPECT_TRUE(wait_for<app_event::ShowWindow>(loop.h.events));
    loop.tray.reset();
    std::this_thread::sleep_for(100ms);
    // With both channels closed, only a tick can bring the loop to the inbox, so the recorded
    // check proves that ticks go on.
    loop.shared->lock()->inbox_tx.send(worker_msg::AutoUpdateCheck{});
    EXPECT_TRUE(eventually([&] { return loop.h.ops.count("update_check auto") == 1; })) << "ticks still run";
    EXPECT_FALSE(loop.thread.finished());
}

TEST(EngineLoop, EndsWhenTheWindowDropsTheEngine) {
    RunningLoop loop;
    std::this_thread::sleep_for(100ms);
    loop.shared.reset();
    EXPECT_TRUE(wait_until_finished(loop.thread, 1s));
}

TEST(EngineLoop, WhileQuittingOnlyTheInboxRunsAndQuitEndsTheLoop) {
    RunningLoop loop;
    {
        // The flag and the message are set under one lock, so the loop cannot see one without the
        // other. The block then frees the lock, which the loop needs to go on.
        auto engine = loop.shared->lock();
        engine->quitting = true;
        engine->inbox_tx.send(worker_msg::Countdown{1});
    }
    loop.hooks.send(hook::Key{"a", true, false});
    loop.tray.send(tray_cmd::Show{});
    // Room for about four ticks, so the absence of a hook call or a window event means the items
    // were dropped and not merely late.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(loop.h.ops.count("handle_hook_event"), 0u);
    EXPECT_FALSE(loop.h.events.ready()) << "the tray command was dropped";
    EXPECT_FALSE(loop.shared->lock()->inbox_rx.ready()) << "ticks drained the inbox";

    // Here the loop must end on the message itself, while the engine is still held.
    loop.shared->lock()->inbox_tx.send(worker_msg::Quit{});
    EXPECT_TRUE(wait_for<app_event::Quit>(loop.h.events));
    EXPECT_TRUE(wait_until_finished(loop.thread, 1s));
    EXPECT_TRUE(loop.shared) << "the window still holds the engine";
}

TEST(TrayCommands, RunMacroRunsTheEntrysOwnMacroAndRefusesWhenTheListChanged) {
    EngineHarness h;
    h.engine.macros = {new_macro("가", {}), new_macro("나", {}), new_macro("나", {})};
    // Two macros of one name: each entry runs its own.
    handle_tray_command(h.engine, tray_cmd::RunMacro{2, "나"});
    handle_tray_command(h.engine, tray_cmd::RunMacro{1, "나"});
    EXPECT_EQ(h.ops.list(), (std::vector<std::string>{"run_macro 2", "run_macro 1"}));
    EXPECT_TRUE(h.take_events().empty());

    // The list changed under the open menu: the entry no longer names its macro.
    struct Stale {
        std::size_t index;
        std::string name;
    };
    // Index and name must both match exactly. Entry 0 is "가", not "나"; "나 " differs by a trailing
    // space; 3 is one past the end; and 99 is refused although a "가" exists at 0, so the name is
    // not used to search for another entry.
    for (const Stale& stale : {Stale{0, "나"}, Stale{1, "나 "}, Stale{3, "나"}, Stale{99, "가"}}) {
        SCOPED_TRACE(stale.index);
        handle_tray_command(h.engine, tray_cmd::RunMacro{stale.index, stale.name});
        EXPECT_EQ(h.take_events_of<app_event::Toast>(),
                  (std::vector<app_event::Toast>{{"실행할 매크로를 선택하세요", 1500}}));
    }
    EXPECT_EQ(h.ops.list().size(), 2u) << "no other macro was started";

    // A valid entry whose start is refused: the message returned by the run operation must reach
    // the user as a toast.
    h.ops.run_message = "동작이 없습니다. 먼저 동작을 추가하세요";
    handle_tray_command(h.engine, tray_cmd::RunMacro{0, "가"});
    EXPECT_EQ(h.take_events_of<app_event::Toast>(),
              (std::vector<app_event::Toast>{{"동작이 없습니다. 먼저 동작을 추가하세요", 1500}}));
}

TEST(TrayCommands, StopEndsAPausedRunAndRefreshes) {
    EngineHarness h;
    h.start_fake_run("A", 0, {});
    // Stopping must also lift the pause, not just raise the stop flag.
    h.engine.run_context->pause = true;
    handle_tray_command(h.engine, tray_cmd::Stop{});
    EXPECT_TRUE(h.engine.run_context->stop.load());
    EXPECT_FALSE(h.engine.run_context->pause.load());
    // Taking the events empties the queue, so they are taken once and both kinds are picked from
    // the same list.
    auto events = h.take_events();
    EXPECT_EQ(h.take<app_event::Toast>(events), (std::vector<app_event::Toast>{{"중지되었습니다", 1500}}));
    EXPECT_EQ(h.take<app_event::Refresh>(events).size(), 1u);
}

// Showing answers with a window event, while toggling goes through the engine's operations, where
// the harness records the call.
TEST(TrayCommands, ShowAndToggleTurbo) {
    EngineHarness h;
    handle_tray_command(h.engine, tray_cmd::Show{});
    handle_tray_command(h.engine, tray_cmd::ToggleTurbo{});
    EXPECT_EQ(h.take_events_of<app_event::ShowWindow>().size(), 1u);
    EXPECT_EQ(h.ops.list(), std::vector<std::string>{"toggle_turbo 2"});
}

}  // namespace
}  // namespace tav
