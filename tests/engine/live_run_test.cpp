/*
 * Checks how a macro run is accepted, started and ended. precheck_run either returns a request
 * with steps and repeat values or a message for the user; start_run takes that request, sets up
 * the run context and starts the thread, and run_macro_command goes through a single dry pass. The
 * fake thread runs only when a test releases it, so state can be examined between start and end. A
 * run is ended either by finish_run, which joins it directly, or by engine_tick where the engine's
 * own clean-up is under test.
 */
#include <gtest/gtest.h>

#include "engine/live_harness.h"
#include "engine/tick.h"

namespace tav {
namespace {

using test::key_step;
using test::kind_step;
using test::LiveHarness;

// Takes the rows as plain Json so that a case can pass something that is not a list. The header
// has two columns, matching the two cells of each test row.
Step table_start(Json rows) {
    return Step{{"type", "data_start"}, {"header", Json::array({"이름", "값"})}, {"rows", std::move(rows)}};
}

// When several reasons apply at once, only the first in a fixed order is reported: quitting,
// running, recording, bad index, no steps, unbalanced blocks. The early cases therefore pile up
// later reasons as well, with index 9 being out of range for the three macros.
TEST(Precheck, RefusalsComeInTheirOrder) {
    struct Case {
        std::string name;
        std::function<void(LiveHarness&)> setup;
        std::size_t index;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"quitting beats everything",
         [](LiveHarness& h) {
             h.engine.quitting = true;
             h.start_fake_run("A", 0, {});
             h.engine.recorder = Recorder{};
         },
         9, "프로그램이 종료되면 다시 열어 실행하세요."},
        {"a run beats recording",
         [](LiveHarness& h) {
             h.start_fake_run("A", 0, {});
             h.engine.recorder = Recorder{};
         },
         9, "현재 매크로가 끝날 때까지 기다리거나 ‘중지’를 누른 뒤 다시 실행하세요."},
        {"recording beats a bad index", [](LiveHarness& h) { h.engine.recorder = Recorder{}; }, 9,
         "‘기록 중지’를 누른 뒤 매크로를 실행하세요."},
        {"bad index", [](LiveHarness&) {}, 9, "실행할 매크로를 선택하세요"},
        {"no steps", [](LiveHarness&) {}, 1, "동작이 없습니다. 먼저 동작을 추가하세요"},
        {"unbalanced", [](LiveHarness&) {}, 2, "반복·조건·표 반복의 여는 줄과 닫는 줄을 맞춘 뒤 실행하세요."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveHarness h;
        h.add_macro("A", {key_step("a", "tap")});
        h.add_macro("빈", {});
        // Index 2 opens a loop that is not closed; index 1 above has no steps at all.
        h.add_macro("열린", {kind_step("loop_start"), key_step("a", "tap")});
        c.setup(h);
        auto request = precheck_run(h.engine, c.index, std::nullopt, false, std::nullopt);
        ASSERT_FALSE(request);
        EXPECT_EQ(request.error(), c.text);
    }
}

// The whole macro is refused for its unclosed loop, but selecting just step 1 passes. A selection
// also ignores the macro's repeat settings: 5 passes, infinite and a 1.5 s gap become one pass
// without a gap.
TEST(Precheck, SelectionsSkipTheBlockCheckAndRunOnce) {
    LiveHarness h;
    h.add_macro("열린", {kind_step("loop_start"), key_step("a", "tap")},
                Json{{"repeat", json_uint(5)}, {"infinite", true}, {"repeat_gap", json_float(1.5)}});
    auto whole = precheck_run(h.engine, 0, std::nullopt, false, std::nullopt);
    EXPECT_FALSE(whole);
    auto part = precheck_run(h.engine, 0, std::vector<std::size_t>{1}, false, std::nullopt);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->repeat, 1);
    EXPECT_FALSE(part->infinite);
    EXPECT_EQ(part->repeat_gap, 0.0);

    h.engine.macros[0].steps.pop_back();
    // Balanced now, so the full run is accepted and takes its repeat values from the properties.
    h.engine.macros[0].steps = {key_step("a", "tap")};
    auto full = precheck_run(h.engine, 0, std::nullopt, false, std::nullopt);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->repeat, 5);
    EXPECT_TRUE(full->infinite);
    EXPECT_EQ(full->repeat_gap, 1.5);
    // The fourth argument asks for a single pass, which overrides the stored 5.
    auto once = precheck_run(h.engine, 0, std::nullopt, true, std::nullopt);
    EXPECT_EQ(once->repeat, 1);
}

// One countdown message is sent per whole second: 2.7 gives two, while -2 and the string "4" give
// none. A delay of 3 is ignored when the caller does not ask for it.
TEST(StartRun, StartDelayIsWholeNonNegativeSecondsOnlyWhenAsked) {
    struct Case {
        Json delay;
        bool use;
        std::size_t countdowns;
    };
    for (const auto& c : {Case{json_int(-2), true, 0}, Case{json_float(2.7), true, 2}, Case{json_uint(3), false, 0},
                          Case{Json("4"), true, 0}}) {
        LiveHarness h;
        h.add_macro("A", {key_step("a", "tap")});
        h.engine.settings["start_delay"] = c.delay;
        auto request = precheck_run(h.engine, 0, std::nullopt, false, std::nullopt);
        ASSERT_TRUE(request);
        ASSERT_EQ(start_run(h.engine, std::move(*request), c.use), std::nullopt);
        // The countdown is sent from the run thread, so that thread has to run before the inbox is
        // drained.
        h.finish_run();
        std::size_t countdowns = 0;
        for (auto& m : test::drain(h.engine.inbox_rx)) countdowns += std::holds_alternative<worker_msg::Countdown>(m);
        EXPECT_EQ(countdowns, c.countdowns) << json_write(c.delay);
    }
}

// A thread that cannot be started must leave the previous context and failed step in place and no
// active run. sequence_reset is the exception: it is cleared even then. In the second half a
// successful start clears the failed step and carries dry_run over.
TEST(StartRun, SetsTheRunStateAndAFailedStartKeepsTheOldOne) {
    LiveHarness h;
    h.add_macro("A", {key_step("a", "tap")});
    h.engine.sequence_reset = true;
    h.engine.failed_step = StepPosition{0, 0};
    const auto old_context = h.engine.run_context;
    // Makes the fake platform refuse the thread with this label, which is how start_run is brought
    // to fail.
    h.platform->fake_threads.fail_name("tavrune-run");
    auto request = precheck_run(h.engine, 0, std::nullopt, false, std::nullopt);
    const auto failure = start_run(h.engine, std::move(*request), false);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->starts_with("매크로 실행을 시작하지 못했습니다. 프로그램을 다시 열고 실행하세요.\n\n"));
    EXPECT_EQ(h.engine.run_context, old_context);
    EXPECT_FALSE(h.engine.active_run);
    EXPECT_TRUE(h.engine.failed_step);
    EXPECT_FALSE(h.engine.sequence_reset);

    LiveHarness ok;
    ok.add_macro("A", {key_step("a", "tap")});
    ok.engine.failed_step = StepPosition{0, 0};
    ok.engine.run_context->dry_run = true;
    auto req = precheck_run(ok.engine, 0, std::nullopt, false, std::nullopt);
    ASSERT_EQ(start_run(ok.engine, std::move(*req), false), std::nullopt);
    ASSERT_TRUE(ok.engine.active_run);
    EXPECT_EQ(ok.engine.active_run->name, "A");
    EXPECT_FALSE(ok.engine.failed_step);
    EXPECT_TRUE(ok.engine.run_context->dry_run.load()) << "the dry-run switch carries from run to run";
}

// The pass from the menu ignores the macro's repeat of 5 and sends nothing to the desktop. Its dry
// flag must not leak into the next run, which sends five real key presses.
TEST(StartRun, MenuDryRunIsOnePassWithoutRealInputAndLeavesTheSwitchAlone) {
    LiveHarness h;
    h.add_macro("A", {key_step("a", "tap")}, Json{{"repeat", json_uint(5)}});
    ASSERT_EQ(run_macro_command(h.engine, 0), std::nullopt);
    EXPECT_TRUE(h.engine.run_context->dry_run.load());
    h.finish_run();
    EXPECT_TRUE(h.live->desktop->event_texts().empty()) << "a dry run sends nothing";

    // finish_run does not call engine_tick, so it is the start of this run that has to bring back
    // the user's own switch.
    auto request = precheck_run(h.engine, 0, std::nullopt, false, std::nullopt);
    ASSERT_EQ(start_run(h.engine, std::move(*request), false), std::nullopt);
    EXPECT_FALSE(h.engine.run_context->dry_run.load()) << "the next run is real again";
    h.finish_run();
    std::size_t downs = 0;
    for (const auto& e : h.live->desktop->event_texts()) downs += e == "key a down";
    EXPECT_EQ(downs, 5u) << "the macro's own repeat";
}

// Once the pass is over, what the window and the status line show is the
// user's own switch again, as the next run will use it.
TEST(StartRun, AfterTheMenuDryPassTheStatusLineAndContextShowTheUsersSwitchAgain) {
    // Both positions are needed: with the switch off the dry mark must disappear after the pass,
    // and with it on the mark must stay.
    for (const bool user_switch : {false, true}) {
        SCOPED_TRACE(user_switch);
        LiveHarness h;
        h.add_macro("A", {key_step("a", "tap")});
        h.engine.run_context->dry_run = user_switch;
        ASSERT_EQ(run_macro_command(h.engine, 0), std::nullopt);
        EXPECT_NE(h.engine.status_text.find("모의 실행"), std::string::npos) << "the pass itself is dry";
        h.platform->fake_threads.run("tavrune-run");
        // Ends the run through the engine instead of finish_run, because this clean-up is what
        // restores the switch and the status text and clears dry_run_after_pass.
        engine_tick(h.engine);
        ASSERT_FALSE(h.engine.active_run);
        EXPECT_EQ(h.engine.run_context->dry_run.load(), user_switch);
        EXPECT_EQ(h.engine.status_text.find("모의 실행") != std::string::npos, user_switch) << h.engine.status_text;
        EXPECT_FALSE(h.engine.dry_run_after_pass);
    }
}

// A record is made only when the steps that run hold exactly one closed table loop whose rows are
// a list, and no call step. The selection counts: a call at index 0 does not matter when only
// steps 1 and 2 run.
TEST(StartRun, TableRunRecordRules) {
    const Json rows = Json::array({Json::array({"가", json_uint(1)}), Json::array({nullptr, "나"})});
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::optional<std::vector<std::size_t>> selection;
        bool recorded;
    };
    const std::vector<Case> cases = {
        {"one table loop", {key_step("a", "tap"), table_start(rows), key_step("b", "tap"), kind_step("data_end")},
         std::nullopt, true},
        {"two table loops",
         {table_start(rows), kind_step("data_end"), table_start(rows), kind_step("data_end")}, std::nullopt, false},
        {"a call step", {Step{{"type", "call"}, {"name", "X"}}, table_start(rows), kind_step("data_end")},
         std::nullopt, false},
        {"call outside the selection",
         {Step{{"type", "call"}, {"name", "X"}}, table_start(rows), kind_step("data_end")},
         std::vector<std::size_t>{1, 2}, true},
        {"rows not a list", {table_start(Json("x")), kind_step("data_end")}, std::nullopt, false},
        {"no end", {table_start(rows), key_step("a", "tap")}, std::vector<std::size_t>{0, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunRequest request;
        request.steps = c.steps;
        request.selection = c.selection;
        request.macro_index = 3;
        const auto record = table_run_record(request);
        EXPECT_EQ(record.has_value(), c.recorded);
        if (record && c.name == "one table loop") {
            EXPECT_EQ(record->header, (std::vector<std::string>{"이름", "값"}));
            // Cells become text: the number 1 turns into "1" and null into an empty string.
            EXPECT_EQ(record->rows, (std::vector<std::vector<std::string>>{{"가", "1"}, {"", "나"}}));
            // The block runs from data_start to data_end, both included, so the key step before
            // the loop is left out.
            EXPECT_EQ(record->block.size(), 3u);
            EXPECT_EQ(record->macro_index, 3u);
        }
    }
}

// The run thread is still held when the stop key arrives, so the run is active. The counter goes
// from 50 to 1, the start value when seq_start is not changed. Starting a run clears
// sequence_reset, so the set flag comes from the stop itself.
TEST(StartRun, EmergencyStopDuringARunKeepsTheResetCounter) {
    LiveHarness h;
    h.add_macro("A", {Step{{"type", "text"}, {"text", "$"}, {"seq", true}}});
    h.engine.selected_macro = 0;
    h.engine.sequence_counter = 50;
    h.chord({"ctrl_l", "alt_l", "1"});
    ASSERT_TRUE(h.engine.active_run);
    h.chord({"pause"});
    EXPECT_EQ(h.engine.sequence_counter, 1);
    EXPECT_TRUE(h.engine.sequence_reset);
}

}  // namespace
}  // namespace tav
