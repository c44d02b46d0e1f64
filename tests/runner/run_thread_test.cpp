// The run thread: countdown, repetitions and gaps, the start and end lines,
// stops honoured within one slice, held input released however a run ends.
#include "runner/run_thread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "run_harness.h"

namespace tav::testing {
namespace {

using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

// With a delay of 3 the values 3, 2 and 1 go out at 0, 1000 and 2000 ms of virtual time, and the
// text follows at 3000 ms. A zero is not sent.
TEST(RunThread, CountdownSendsEverySecondThenRuns) {
    CountingScope counting;
    RunHarness h;
    h.macros = {macro_of("C", R"([{"type":"text","text":"x"}])")};
    RunJob job = h.job();
    job.start_delay = 3;
    h.run(std::move(job));
    EXPECT_EQ(h.countdowns, (std::vector<std::uint64_t>{3, 2, 1}));
    EXPECT_EQ(h.countdown_times,
              (std::vector<milliseconds>{milliseconds(0), milliseconds(1000), milliseconds(2000)}));
    EXPECT_EQ(times_of(*h.desktop, "type x"), (std::vector<milliseconds>{milliseconds(3000)}));
    // The one-second waits are split into sleeps of at most 50 ms, since a single long sleep would
    // hide a stop request until it ended.
    EXPECT_LE(h.desktop->longest_sleep(), milliseconds(50));
    EXPECT_EQ(CountingScope::counted().runs, 1u);
}

TEST(RunThread, StopDuringTheCountdownEndsAtOnceWithoutTrace) {
    CountingScope counting;
    RunHarness h;
    // 1530 ms lies between the second and third countdown values: 5 goes out at 0 ms and 4 at 1000
    // ms, while 3 would be due at 2000 ms.
    h.desktop->at(milliseconds(1530), [&h] { h.context->stop = true; });
    h.context->push_log("이전 실행의 줄");
    h.macros = {macro_of("C", R"([{"type":"text","text":"x"}])")};
    RunJob job = h.job();
    job.start_delay = 5;
    // The counter has to come back in the outcome even though no step ran, so the caller can carry
    // on from 42 and not from a default.
    job.seq_counter = 42;
    const RunOutcome outcome = h.run(std::move(job));
    EXPECT_EQ(outcome, (RunOutcome{std::nullopt, std::nullopt, 42}));
    EXPECT_EQ(h.countdowns, (std::vector<std::uint64_t>{5, 4}));
    EXPECT_GE(h.desktop->elapsed(), milliseconds(1530));
    // The upper bound is the stop time plus one 50 ms slice: 1530 + 50 = 1580.
    EXPECT_LE(h.desktop->elapsed(), milliseconds(1580));
    EXPECT_EQ(h.log(), (Lines{"이전 실행의 줄"}));  // nothing written, nothing cleared
    EXPECT_TRUE(h.desktop->events.empty());
    // A run that is stopped before its first step does not count as a run, unlike the completed
    // countdown in the previous test.
    EXPECT_EQ(CountingScope::counted().runs, 0u);
}

TEST(RunThread, CountdownGoesOnWhenTheInboxIsGone) {
    RunHarness h;
    h.macros = {macro_of("C", R"([{"type":"text","text":"x"}])")};
    RunJob job = h.job();
    job.start_delay = 2;
    int sends = 0;
    // Returning false reports that the value could not be delivered. The countdown ignores that:
    // both values are still tried and the text is still typed at 2000 ms.
    job.inbox = [&sends](std::uint64_t) {
        ++sends;
        return false;
    };
    h.run(std::move(job));
    EXPECT_EQ(sends, 2);
    EXPECT_EQ(times_of(*h.desktop, "type x"), (std::vector<milliseconds>{milliseconds(2000)}));
}

TEST(RunThread, RepeatCountsAndGaps) {
    RunHarness h;
    h.macros = {macro_of("R", R"([{"type":"text","text":"x"}])")};
    RunJob job = h.job();
    job.repeat = 3;
    // The gap is in seconds, so passes start at 0, 2000 and 4000 ms.
    job.repeat_gap = 2.0;
    h.run(std::move(job));
    EXPECT_EQ(times_of(*h.desktop, "type x"),
              (std::vector<milliseconds>{milliseconds(0), milliseconds(2000), milliseconds(4000)}));
    EXPECT_EQ(h.desktop->elapsed(), milliseconds(6000));  // the last pass is followed by its gap too
}

TEST(RunThread, RepeatEdgeCases) {
    struct Case {
        std::int64_t repeat;
        double gap;
        std::size_t passes;
    };
    // Zero and negative counts give no pass at all. A negative or NaN gap counts as no gap, which
    // is why the elapsed time stays 0 even for the four passes with a gap of -1.0.
    const Case cases[] = {{0, 0.0, 0}, {-3, 0.0, 0}, {1, 0.0, 1}, {4, -1.0, 4}, {2, std::nan(""), 2}};
    for (const auto& c : cases) {
        RunHarness h;
        h.macros = {macro_of("R", R"([{"type":"text","text":"x"}])")};
        RunJob job = h.job();
        job.repeat = c.repeat;
        job.repeat_gap = c.gap;
        h.run(std::move(job));
        EXPECT_EQ(times_of(*h.desktop, "type x").size(), c.passes) << c.repeat;
        EXPECT_EQ(h.desktop->elapsed(), milliseconds(0)) << c.repeat;
        const Lines log = h.log();
        // Even a run with no passes writes its start and completion lines, so the log is never
        // empty here and front() and back() are valid.
        EXPECT_EQ(log.front(), "▶ 실행 시작: R");
        EXPECT_EQ(log.back(), "✔ 완료: R");
    }
}

TEST(RunThread, InfiniteRunsUntilStoppedOrFailed) {
    {
        RunHarness h;
        // Passes start at 0, 1000 and 2000 ms, so the stop at 2500 ms falls in the gap after the
        // third one and exactly three texts are expected.
        h.desktop->at(milliseconds(2500), [&h] { h.context->stop = true; });
        h.macros = {macro_of("I", R"([{"type":"text","text":"x"}])")};
        RunJob job = h.job();
        job.infinite = true;
        // The infinite flag wins over the repeat count; if it did not, the run would end after one
        // pass.
        job.repeat = 1;
        job.repeat_gap = 1.0;
        const RunOutcome outcome = h.run(std::move(job));
        EXPECT_EQ(times_of(*h.desktop, "type x").size(), 3u);
        EXPECT_EQ(h.log().back(), "■ 중지됨: I");
        EXPECT_FALSE(outcome.error.has_value());
    }
    {
        RunHarness h;
        // The window is there for the passes at 0, 1000 and 2000 ms and gone for the one at 3000
        // ms. With a timeout of 0 that activation fails at once, and the failure ends a run that
        // would otherwise go on for ever.
        h.desktop->at(milliseconds(2500), [&h] { h.desktop->windows.clear(); });
        h.desktop->windows = {{1, "창", {}, true}};
        h.macros = {macro_of("I", R"([{"type":"activate","title":"창","timeout":0}])")};
        RunJob job = h.job();
        job.infinite = true;
        job.repeat_gap = 1.0;
        const RunOutcome outcome = h.run(std::move(job));
        EXPECT_EQ(h.log().back(), "✗ 오류로 중단: I");
        EXPECT_TRUE(outcome.error.has_value());
        // The failed step is a zero-based index, whereas the log numbers steps from 1.
        EXPECT_EQ(outcome.failed_step, 0u);
    }
}

// Neither the switched-off step nor the block behind the false window condition takes any time.
// Unless an idle pass sleeps briefly itself, virtual time would stand still, the stop set for 100
// ms would never come and the loop would spin for ever.
TEST(RunThread, IdleInfinitePassesYieldSoAStopIsReached) {
    RunHarness h;
    h.desktop->at(milliseconds(100), [&h] { h.context->stop = true; });
    h.macros = {macro_of("I", R"([{"type":"text","text":"x","off":true},
                                {"type":"if_start","cond":"window","title":"없음"},{"type":"text","text":"y"},{"type":"if_end"}])")};
    RunJob job = h.job();
    job.infinite = true;
    const RunOutcome outcome = h.run(std::move(job));
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_GE(h.desktop->elapsed(), milliseconds(100));
    EXPECT_LE(h.desktop->elapsed(), milliseconds(102));
    EXPECT_TRUE(h.desktop->events.empty());
}

TEST(RunThread, StartAndEndLinesNameTheMacro) {
    RunHarness h;
    h.macros = {macro_of("첫째", R"([{"type":"text","text":"x"}])")};
    RunJob job = h.job();
    // Only one macro exists, so index 7 is out of range. The name in the start and end lines is
    // then empty, but the steps still run and the run still completes.
    job.macro_index = 7;
    h.run(std::move(job));
    EXPECT_EQ(h.log(), (Lines{"▶ 실행 시작: ", "1. 문자열 입력 \"x\"", "✔ 완료: "}));
}

TEST(RunThread, SelectionRunsTheChosenStepsInOrder) {
    RunHarness h;
    h.macros = {macro_of(
        "S", R"([{"type":"text","text":"a"},{"type":"text","text":"b"},{"type":"text","text":"c"}])")};
    RunJob job = h.job();
    // Selected indexes are zero-based and run in the order given, not in macro order. Index 99 is
    // skipped and the repeated 2 runs twice, which gives c, a, c.
    job.selection = std::vector<std::size_t>{2, 0, 99, 2};
    h.run(std::move(job));
    EXPECT_EQ(h.desktop->event_texts(), (std::vector<std::string>{"type c", "type a", "type c"}));

    RunHarness none;
    none.macros = h.macros;
    RunJob job2 = none.job();
    // A selection with no valid index runs nothing. It must not be taken as "no selection", which
    // would run the whole macro.
    job2.selection = std::vector<std::size_t>{5, 6};
    none.run(std::move(job2));
    EXPECT_EQ(none.log(), (Lines{"▶ 실행 시작: S", "✔ 완료: S"}));
}

TEST(RunThread, ClearsTheContextFromTheLastRunAndPauseAfterward) {
    RunHarness h;
    // Leftovers are planted in the log, the row results, the skipped rows and the current step, to
    // show that a starting run drops them. The clearing comes after the countdown: a stop during
    // the countdown leaves the old log in place.
    h.context->push_log("old");
    h.context->push_row_result({1, true, ""});
    h.context->push_skipped(3);
    h.context->set_current_step(CurrentStep{"old", 9, 9});
    h.macros = {macro_of("C", R"([{"type":"text","text":"x"}])")};
    h.run();
    EXPECT_EQ(h.log(), (Lines{"▶ 실행 시작: C", "1. 문자열 입력 \"x\"", "✔ 완료: C"}));
    EXPECT_EQ(h.context->row_result_count(), 0u);
    EXPECT_EQ(h.context->skipped_count(), 0u);
    EXPECT_FALSE(h.context->current_step().has_value());
    EXPECT_FALSE(h.context->pause.load());
}

// --- Modifiers still held from the hotkey ---------------------------------------------

TEST(RunThread, FirstStepWaitsForTheHotkeysModifiers) {
    // Each pair holds the time the modifiers are released and the time the first key should go
    // down. The wait ends as soon as they are up, so 0 gives 0 and 300 gives 300.
    const std::pair<milliseconds, milliseconds> cases[] = {
        {milliseconds(0), milliseconds(0)},
        {milliseconds(300), milliseconds(300)},
        {milliseconds(100000), milliseconds(500)},  // never released: go on after 500 ms
    };
    for (const auto& [released, first] : cases) {
        RunHarness h;
        // If the hotkey's modifiers were still down, the plain v would reach the target as a
        // shortcut such as ctrl+v.
        h.desktop->modifiers_up_at = released;
        h.macros = {macro_of("M", R"([{"type":"key","key":"v"}])")};
        h.run();
        EXPECT_EQ(times_of(*h.desktop, "key v down"), (std::vector<milliseconds>{first}));
    }
}

// --- Stop within one slice, nothing left held ---------------------------------------

struct StopCase {
    std::string name;
    std::string steps;
    std::string settings = "{}";
    // False makes pasting fail, so the text is typed character by character and the typing delay
    // applies.
    bool paste_works = true;
};

TEST(RunThread, StopIsHonouredWithinOneSlice) {
    // At 100 ms a character, 300 characters take about 30 s, far beyond the stop at 1000 ms.
    const std::string long_text(300, 'z');
    const StopCase cases[] = {
        {"long key hold", R"([{"type":"key","key":"a","hold":30.0}])"},
        {"long combo hold", R"([{"type":"key","key":"ctrl+shift+a","hold":30.0}])"},
        {"long setting hold", R"([{"type":"key","key":"a"}])", R"({"key_hold_ms":60000})"},
        {"long click hold", R"([{"type":"mouse","button":"left","here":true}])",
         R"({"click_hold_ms":60000})"},
        {"typed text", R"([{"type":"text","text":")" + long_text + "\"}]", R"({"type_delay_ms":100})"},
        {"paste fallback", R"([{"type":"text","paste":true,"text":")" + long_text + "\"}]",
         R"({"type_delay_ms":100})", false},
        {"delay", R"([{"type":"delay","sec":3600}])"},
        {"pixel wait", R"([{"type":"wait_pixel","color":"#123456","timeout":3600}])"},
        {"window wait", R"([{"type":"activate","title":"없음","timeout":3600}])"},
        {"interval", R"([{"type":"text","text":"a"}])", R"({"interval_ms":3600000})"},
        {"retry wait",
         R"([{"type":"activate","title":"없음","timeout":0,"retry":1,"retry_wait_ms":3600000}])"},
        {"program wait", R"([{"type":"run","cmd":"app.exe","args":"x","wait":true}])"},
    };
    for (const auto& c : cases) {
        RunHarness h;
        h.desktop->paste_works = c.paste_works;
        // The started program lasts an hour, so only the stop can end the program wait within the
        // time limit.
        h.desktop->process_runs_for = milliseconds(3600000);
        h.desktop->at(milliseconds(1000), [&h] { h.context->stop = true; });
        h.settings = json_of(c.settings);
        h.macros = {macro_of("S", c.steps)};
        const RunOutcome outcome = h.run();
        EXPECT_GE(h.desktop->elapsed(), milliseconds(1000)) << c.name;
        // This allows 20 ms after the stop, tighter than the 50 ms allowed during the countdown.
        EXPECT_LE(h.desktop->elapsed(), milliseconds(1020)) << c.name;
        // A stop is not a failure, even in the retry case, where the activation has already failed
        // once and the run is waiting to try again.
        EXPECT_FALSE(outcome.error.has_value()) << c.name;
        EXPECT_EQ(h.log().back(), "■ 중지됨: S") << c.name;
        // The stop can land while a key, a combination or a button is down, so cutting a hold
        // short must still send the releases.
        EXPECT_TRUE(h.desktop->held().empty()) << c.name;
        EXPECT_LE(h.desktop->longest_sleep(), kWaitSlice) << c.name;
    }
}

TEST(RunThread, TypingStopsAfterTheCurrentCharacter) {
    RunHarness h;
    h.settings = json_of(R"({"type_delay_ms":100})");
    // 1050 ms falls between two characters. The eleventh goes out at 1000 ms, and the last three
    // of the fourteen must not follow.
    h.desktop->at(milliseconds(1050), [&h] { h.context->stop = true; });
    h.macros = {macro_of("T", R"([{"type":"text","text":"가나다라마바사아자차카타파하"}])")};
    h.run();
    const auto events = h.desktop->event_texts();
    EXPECT_EQ(events.size(), 11u);  // characters at 0, 100, ..., 1000
    EXPECT_EQ(events.back(), "type 카");
}

// Both "press" and "down" leave the input held with no matching release in the steps, so the run
// has to send it. Keys go up in reverse order of pressing (alt before ctrl), and keys go up before
// buttons, even where the key was pressed first.
TEST(RunThread, KeysAndButtonsLeftDownAreReleasedAtTheEnd) {
    struct Case {
        std::string name;
        std::string steps;
        std::vector<std::string> last_events;
    };
    const Case cases[] = {
        {"after a stop",
         R"([{"type":"key","key":"shift","action":"press"},{"type":"mouse","here":true,"button":"left","action":"down"},
             {"type":"delay","sec":60}])",
         {"key shift up", "button left up"}},
        {"after a failure",
         R"([{"type":"key","key":"ctrl","action":"down"},{"type":"key","key":"alt","action":"press"},
             {"type":"activate","title":"없음","timeout":0}])",
         {"key alt up", "key ctrl up"}},
        {"after completing",
         R"([{"type":"key","key":"win","action":"press"},{"type":"text","text":"x"}])",
         {"type x", "key win up"}},
    };
    for (const auto& c : cases) {
        RunHarness h;
        // This stop is meant for the first case, whose 60 s delay is still running at 500 ms. The
        // other two have no delay step and end by failing or completing.
        h.desktop->at(milliseconds(500), [&h] { h.context->stop = true; });
        h.macros = {macro_of("H", c.steps)};
        h.run();
        const auto events = h.desktop->event_texts();
        // The check must be fatal: with fewer events than expected, the iterator arithmetic below
        // would point before the start of the vector.
        ASSERT_GE(events.size(), c.last_events.size()) << c.name;
        EXPECT_EQ(std::vector<std::string>(events.end() - static_cast<std::ptrdiff_t>(c.last_events.size()),
                                           events.end()),
                  c.last_events)
            << c.name;
        EXPECT_TRUE(h.desktop->held().empty()) << c.name;
    }
}

// An explicit "up" takes the key off the held list, so the end of the run adds no second release.
// Pressing the button "none" sends no event and leaves nothing to release.
TEST(RunThread, ReleasedKeysAreNotReleasedAgain) {
    RunHarness h;
    h.macros = {macro_of(
        "H", R"([{"type":"key","key":"shift","action":"press"},{"type":"key","key":"shift","action":"up"},
                                {"type":"mouse","here":true,"button":"none","action":"press"}])")};
    h.run();
    EXPECT_EQ(h.desktop->event_texts(), (std::vector<std::string>{"key shift down", "key shift up"}));
}

// --- The thread itself ------------------------------------------------------------------

TEST(RunThread, ThreadHandleGivesTheOutcome) {
    RunHarness h;
    h.macros = {macro_of("T", R"([{"type":"text","text":"x"}])")};
    RunJob job = h.job();
    job.seq_counter = 5;
    auto thread = start_run_thread(std::move(job));
    // Starting the thread can fail, so the result is checked before it is dereferenced; the same
    // goes for the joined outcome below.
    ASSERT_TRUE(thread.has_value());
    const auto outcome = thread->join();
    ASSERT_TRUE(outcome.has_value());
    // Typing plain text leaves the sequence counter at the value the job brought in.
    EXPECT_EQ(*outcome, (RunOutcome{std::nullopt, std::nullopt, 5}));
    EXPECT_EQ(h.log().back(), "✔ 완료: T");
}

TEST(RunThread, ThreadEndsWhenStoppedFromTheEngine) {
    RunHarness h;
    h.macros = {macro_of("T", R"([{"type":"delay","sec":0.5}])")};
    RunJob job = h.job();
    // Without a stop this run has no end, so a successful join below shows that the stop flag set
    // from this thread reached it.
    job.infinite = true;
    auto thread = start_run_thread(std::move(job));
    ASSERT_TRUE(thread.has_value());
    // Virtual time races ahead on the run thread; the stop comes from this one
    // once the run has published a step.
    while (!h.context->current_step().has_value() && !thread->finished()) std::this_thread::yield();
    // The loop above also ends if the thread finishes early; this confirms that the run was still
    // going when the stop was set.
    EXPECT_FALSE(thread->finished());
    h.context->stop = true;
    const auto outcome = thread->join();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->error.has_value());
}

}  // namespace
}  // namespace tav::testing
