// A whole run on its own thread against the Windows desktop and the real
// clock: the countdown, the passes and a stop from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runner/desktop_win.h"
#include "runner/run_thread.h"
#include "steps/macro.h"

namespace tav {
namespace {

using namespace std::chrono_literals;

// Both tests get a two-pass job whose only step is a delay. The inbox lambda holds countdowns by
// reference, so the caller's vector must outlive the run and is read only after join().
RunJob delay_job(std::shared_ptr<RunContext> context, double seconds, std::uint64_t start_delay,
                 std::vector<std::uint64_t>& countdowns) {
    RunJob job;
    job.inbox = [&countdowns](std::uint64_t s) {
        countdowns.push_back(s);
        return true;
    };
    job.steps = {Json{{"type", "delay"}, {"sec", seconds}}};
    job.macros = {new_macro("지연", job.steps)};
    job.on_error = "stop";
    job.repeat = 2;
    job.context = std::move(context);
    job.start_delay = start_delay;
    job.desktop = make_system_desktop();
    return job;
}

TEST(RunThreadWin, CountsDownThenRunsEveryPass) {
    auto context = std::make_shared<RunContext>();
    std::vector<std::uint64_t> countdowns;
    const auto start = std::chrono::steady_clock::now();
    auto thread = start_run_thread(delay_job(context, 0.2, 1, countdowns));
    ASSERT_TRUE(thread.has_value());
    const auto outcome = thread->join();
    const auto spent = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->error.has_value());
    EXPECT_EQ(countdowns, (std::vector<std::uint64_t>{1}));
    EXPECT_GE(spent, 1400ms);  // one second of countdown, two passes of 0.2 s
    // The upper bound leaves 1100 ms above the 1400 ms minimum for thread start and scheduling on
    // the real clock.
    EXPECT_LT(spent, 2500ms);
    const auto log = context->take_log_lines();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log.back(), "✔ 완료: 지연");
}

TEST(RunThreadWin, AStopEndsALongDelayAtOnce) {
    auto context = std::make_shared<RunContext>();
    std::vector<std::uint64_t> countdowns;
    auto thread = start_run_thread(delay_job(context, 600.0, 0, countdowns));
    ASSERT_TRUE(thread.has_value());
    // With start_delay 0 the run goes straight to its 600 s delay, and 300 ms gives the thread
    // time to get there. The finished() check then shows that the stop meets a live run.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(thread->finished());
    const auto stopped = std::chrono::steady_clock::now();
    context->stop = true;
    const auto outcome = thread->join();
    // The time covers setting the flag and joining, so a delay that slept without watching the
    // flag would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 200ms);
    ASSERT_TRUE(outcome.has_value());
    // A stop is not an error: only the last log line tells it from a completed run.
    EXPECT_FALSE(outcome->error.has_value());
    EXPECT_EQ(context->take_log_lines().back(), "■ 중지됨: 지연");
}

}  // namespace
}  // namespace tav
