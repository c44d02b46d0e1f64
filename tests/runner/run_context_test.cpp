/*
 * Tests the small helpers that a run is made of: text expansion, publishing the current step,
 * interruptible waits, duration conversion and the result lists kept in the context. The fixture
 * builds a Runner over one fake desktop and one context, so a test can change a flag or counter,
 * call a helper and read the effect back from the same objects. Time is virtual, so waits are
 * judged by elapsed() and the sleep count. Callbacks set with desktop.at change the flags in the
 * middle of a wait.
 */
#include "runner/run_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "run_harness.h"

namespace tav::testing {
namespace {

using std::chrono::milliseconds;

TEST(SubstituteRowFields, ReplacesKnownNamesOnly) {
    const std::map<std::string, std::string> fields = {{"이름", "홍길동"}, {"1", "a"}, {"x{y", "odd"}};
    // The first case covers three rules at once: spaces around a name are ignored, an unknown name
    // keeps its braces, and a brace that is not closed stays as text.
    const std::pair<std::string, std::string> cases[] = {
        {"{ 이름 }님, {없음} 그리고 { 혼자", "홍길동님, {없음} 그리고 { 혼자"},
        {"{1}{1}", "aa"},
        {"{}", "{}"},
        {"}{1}{", "}a{"},
        {"{x{y}", "odd"},  // a brace inside the name belongs to the name
        {"no braces", "no braces"},
        {"", ""},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(substitute_row_fields(text, fields), want) << text;
    // With no fields the text comes back untouched, including the spaces inside the braces.
    EXPECT_EQ(substitute_row_fields("{1} { 이름 }", {}), "{1} { 이름 }");
}

struct RunnerFixture : ::testing::Test {
    // Members are initialised in the order they are declared, so the four that runner is built
    // from must stay above it.
    FakeDesktop desktop;
    RunContext context;
    Settings settings = Json::object();
    std::vector<Macro> macros;
    Runner runner{desktop, context, settings, macros};
};

TEST_F(RunnerFixture, SequenceNumbersAdvanceOncePerExpansion) {
    runner.seq_counter = 7;
    const Step dollar = json_of(R"({"type":"text","text":"$","seq":true})");
    EXPECT_EQ(expand_step_text(runner, dollar), "7");
    EXPECT_EQ(expand_step_text(runner, dollar), "8");
    EXPECT_EQ(expand_step_text(runner, dollar), "9");
    EXPECT_EQ(runner.seq_counter, 10);

    // The counter moves for the expansion and not for the sign: a text without $ still takes 10
    // and leaves 11.
    const Step no_dollar = json_of(R"({"type":"text","text":"abc","seq":true})");
    EXPECT_EQ(expand_step_text(runner, no_dollar), "abc");
    EXPECT_EQ(runner.seq_counter, 11);

    // Without seq the $ is ordinary text and the counter stays where it was.
    const Step off = json_of(R"({"type":"text","text":"$","seq":false})");
    EXPECT_EQ(expand_step_text(runner, off), "$");
    EXPECT_EQ(runner.seq_counter, 11);
}

TEST_F(RunnerFixture, SequenceNumbersShowTheSignAndSaturate) {
    // Both signs in one text show the same number, and row fields are filled in by the same call.
    // At the largest value the counter stays put instead of overflowing.
    const Step step = json_of(R"({"type":"text","text":"{n}:$$","seq":true})");
    runner.row_fields = {{"n", "번호"}};
    runner.seq_counter = -2;
    EXPECT_EQ(expand_step_text(runner, step), "번호:-2-2");
    runner.seq_counter = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(expand_step_text(runner, step), "번호:92233720368547758079223372036854775807");
    EXPECT_EQ(runner.seq_counter, std::numeric_limits<std::int64_t>::max());
}

TEST_F(RunnerFixture, ATextThatIsNotATextExpandsToNothing) {
    // A text of the wrong JSON type gives an empty string and not an error.
    EXPECT_EQ(expand_step_text(runner, json_of(R"({"type":"text","text":5})")), "");
}

TEST_F(RunnerFixture, SetCurrentStepCountsAndPublishes) {
    // The published step pairs the running count (2) with the top-level index (4); the second call
    // replaces what the first published.
    runner.top_index = 4;
    set_current_step(runner, json_of(R"({"type":"delay","sec":1.5})"));
    set_current_step(runner, json_of(R"({"type":"call","name":"B"})"));
    EXPECT_EQ(runner.step_counter, 2u);
    EXPECT_EQ(context.current_step(), (CurrentStep{"매크로 호출 → B", 2, 4}));
}

TEST_F(RunnerFixture, ZeroWaitReturnsAtOnce) {
    wait_interruptible(desktop, context, RunDuration::zero());
    EXPECT_EQ(desktop.sleep_count(), 0u);
    wait_interruptible(desktop, context, -milliseconds(5));
    EXPECT_EQ(desktop.sleep_count(), 0u);
}

TEST_F(RunnerFixture, WaitsEndOnTheDeadlineInSlices) {
    // 50 sleeps for 1000 ms make slices of 20 ms.
    wait_interruptible(desktop, context, milliseconds(1000));
    EXPECT_EQ(desktop.elapsed(), milliseconds(1000));
    EXPECT_EQ(desktop.longest_sleep(), kWaitSlice);
    EXPECT_EQ(desktop.sleep_count(), 50u);

    // A wait shorter than a slice ends exactly on its deadline, at 1007 ms and not at 1020.
    wait_interruptible(desktop, context, milliseconds(7));
    EXPECT_EQ(desktop.elapsed(), milliseconds(1007));
}

TEST_F(RunnerFixture, StopEndsAWaitWithinOneSlice) {
    // The flag is looked at between slices, so a stop at 100 ms may be noticed as late as 120.
    desktop.at(milliseconds(100), [this] { context.stop = true; });
    wait_interruptible(desktop, context, std::chrono::seconds(1));
    EXPECT_GE(desktop.elapsed(), milliseconds(100));
    EXPECT_LE(desktop.elapsed(), milliseconds(120));
}

TEST_F(RunnerFixture, PauseHoldsUntilClearedOrStopped) {
    context.pause = true;
    desktop.at(milliseconds(300), [this] { context.pause = false; });
    wait_while_paused(desktop, context);
    EXPECT_GE(desktop.elapsed(), milliseconds(300));
    EXPECT_LE(desktop.elapsed(), milliseconds(320));

    // A stop ends the hold but leaves the pause flag set; clearing it is up to the caller.
    context.pause = true;
    desktop.at(milliseconds(500), [this] { context.stop = true; });
    wait_while_paused(desktop, context);
    EXPECT_LE(desktop.elapsed(), milliseconds(520));
    EXPECT_TRUE(context.pause.load());
}

TEST(RunDurations, SecondsFollowTheDurationRule) {
    // Negative and non-finite values give zero. 1e12 is cut to the longest wait, while 1e30 is
    // treated as unusable and gives zero as well.
    EXPECT_EQ(seconds_duration(1.5), milliseconds(1500));
    EXPECT_EQ(seconds_duration(0.0), RunDuration::zero());
    EXPECT_EQ(seconds_duration(-1.0), RunDuration::zero());
    EXPECT_EQ(seconds_duration(std::nan("")), RunDuration::zero());
    EXPECT_EQ(seconds_duration(std::numeric_limits<double>::infinity()), RunDuration::zero());
    EXPECT_EQ(seconds_duration(1e30), RunDuration::zero());
    EXPECT_EQ(seconds_duration(1e12), kLongestWait);
    EXPECT_EQ(millis_duration(-3), RunDuration::zero());
    EXPECT_EQ(millis_duration(250), milliseconds(250));
    EXPECT_EQ(millis_duration(std::numeric_limits<std::int64_t>::max()), kLongestWait);
}

TEST(RunContextGroups, ClearAndTake) {
    RunContext context;
    context.push_log("a");
    context.push_log("b");
    context.push_row_result({1, false, "e"});
    context.push_skipped(3);
    context.push_skipped(3);
    context.set_current_step(CurrentStep{"d", 1, 0});
    // Taking the log lines empties them, whereas reading the skipped indices leaves them in place,
    // duplicates included.
    EXPECT_EQ(context.take_log_lines(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(context.take_log_lines().empty());
    EXPECT_EQ(context.skipped(), (std::vector<std::size_t>{3, 3}));
    context.push_log("c");
    context.clear_groups();
    EXPECT_TRUE(context.take_log_lines().empty());
    EXPECT_EQ(context.row_result_count(), 0u);
    EXPECT_EQ(context.skipped_count(), 0u);
    EXPECT_FALSE(context.current_step().has_value());
}

}  // namespace
}  // namespace tav::testing
