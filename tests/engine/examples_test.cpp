/*
 * Checks the built-in example macros from two sides: how adding them changes the engine, and
 * whether they play through to the end. The adding tests drive an EngineHarness and read back its
 * macro list, selection, dirty flag, undo stack and toasts; taking the toasts drains them, so a
 * later check sees only newer ones. The running tests bypass the engine: a macro goes straight to
 * run_thread with a fake desktop, whose recorded events are compared with what the steps should
 * have typed.
 */
#include "engine/examples.h"

#include <gtest/gtest.h>

#include "engine/editing_support.h"
#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "engine/undo.h"
#include "runner/run_thread.h"
#include "support/fake_desktop.h"

namespace tav {
namespace {

using test::EngineHarness;

std::vector<std::string> names(const std::vector<Macro>& macros) {
    std::vector<std::string> out;
    for (const auto& m : macros) out.push_back(m.name);
    return out;
}

// These must equal the built-in names to the letter, because an example counts as already present
// when a macro has its name.
const std::string kExample1 = "예제 1 · 메모장에 날짜 쓰기";
const std::string kExample2 = "예제 2 · 표 반복으로 목록 입력";

TEST(Examples, BothAreAddedAsOneUndoStepAndTheLastIsSelected) {
    EngineHarness h;
    add_examples_command(h.engine);
    EXPECT_EQ(names(h.engine.macros), (std::vector<std::string>{kExample1, kExample2}));
    EXPECT_EQ(h.engine.selected_macro, 1u);
    EXPECT_TRUE(h.engine.dirty);
    EXPECT_EQ(test::undo_labels(h.engine), std::vector<std::string>{"예제 추가"});
    EXPECT_EQ(h.take_events_of<app_event::Toast>(),
              (std::vector<app_event::Toast>{{"예제 2개를 추가했습니다", 1500}}));

    const Macro& first = h.engine.macros[0];
    EXPECT_EQ(macro_repeat_count(first.properties), 1);
    EXPECT_FALSE(macro_infinite(first.properties));
    // Comparing the written text pins the value types as well as the values: 1.5 must stay a
    // fraction.
    EXPECT_EQ(json_write(first.steps[1]), R"({"memo":"뜰 때까지 잠깐","sec":1.5,"type":"delay"})");
    EXPECT_EQ(
        json_write(first.steps[2]),
        R"({"exact":false,"memo":"좌표 클릭 대신 창 활성화","retry":2,"timeout":5,"title":"메모장","type":"activate"})");
    // Both cells sit in one text step with a tab between them, so a table row arrives as a single
    // paste.
    EXPECT_EQ(json_write(h.engine.macros[1].steps[2]),
              "{\"paste\":true,\"seq\":false,\"text\":\"{거래처}\\t{금액}\",\"type\":\"text\"}");

    ASSERT_TRUE(undo_or_redo(h.engine, true));
    EXPECT_TRUE(h.engine.macros.empty()) << "one undo removes both";
}

TEST(Examples, OnlyMissingOnesAreAdded) {
    EngineHarness h;
    h.engine.macros = {test::numbered_macro(kExample1, 0)};
    add_examples(h.engine);
    EXPECT_EQ(names(h.engine.macros), (std::vector<std::string>{kExample1, kExample2}));
    EXPECT_EQ(h.take_events_of<app_event::Toast>(),
              (std::vector<app_event::Toast>{{"예제 1개를 추가했습니다", 1500}}));

    // With the flag cleared, the second call shows that finding both examples present marks
    // nothing as changed. The one undo step is left from the first call.
    h.engine.dirty = false;
    add_examples(h.engine);
    EXPECT_EQ(h.engine.macros.size(), 2u);
    EXPECT_EQ(h.engine.undo_stack.size(), 1u);
    EXPECT_FALSE(h.engine.dirty);
    EXPECT_EQ(h.take_events_of<app_event::Toast>(),
              (std::vector<app_event::Toast>{{"예제가 이미 있습니다", 1500}}));
}

// Runs one example on the fake desktop, with a window titled like Notepad.
RunOutcome run_example(const Macro& macro, const std::shared_ptr<testing::FakeDesktop>& desktop) {
    // The title only contains the word the activate step looks for, which is enough because that
    // step has exact set to false.
    desktop->windows.push_back(testing::FakeWindow{7, "제목 없음 - 메모장", {0, 0, 800, 600}, true});
    RunJob job;
    job.steps = macro.steps;
    job.macros = {macro};
    job.on_error = macro_on_error(macro.properties);
    job.settings = default_settings();
    job.context = std::make_shared<RunContext>();
    job.desktop = desktop;
    job.inbox = [](std::uint64_t) { return true; };
    return run_thread(std::move(job));
}

TEST(Examples, BothRunToTheEndOnTheDesktop) {
    const auto examples = example_macros();
    {
        auto desktop = std::make_shared<testing::FakeDesktop>();
        const RunOutcome outcome = run_example(examples[0], desktop);
        EXPECT_EQ(outcome.error, std::nullopt);
        EXPECT_EQ(outcome.failed_step, std::nullopt);
        ASSERT_EQ(desktop->started.size(), 1u);
        const auto events = desktop->event_texts();
        EXPECT_NE(std::find(events.begin(), events.end(), "paste 오늘도 자동화 성공!"), events.end());
    }
    {
        auto desktop = std::make_shared<testing::FakeDesktop>();
        const RunOutcome outcome = run_example(examples[1], desktop);
        EXPECT_EQ(outcome.error, std::nullopt);
        std::vector<std::string> typed;
        for (const auto& e : desktop->event_texts()) {
            // Other events, such as the release of Enter, are dropped so that only the order of
            // pastes and presses is compared.
            if (e.starts_with("paste ") || e == "key enter down") typed.push_back(e);
        }
        // The expectation is built from the example's own table: three rows give six entries, a
        // paste and then Enter for each row.
        const Json& rows = examples[1].steps[1]["rows"];
        ASSERT_EQ(rows.size(), 3u);
        std::vector<std::string> want;
        for (const auto& row : rows) {
            want.push_back("paste " + row[0].get<std::string>() + "\t" + row[1].get<std::string>());
            want.push_back("key enter down");
        }
        EXPECT_EQ(typed, want);
        EXPECT_EQ(rows[0][1], "1,200,000");
        EXPECT_EQ(rows[1][1], "350,000");
        EXPECT_EQ(rows[2][1], "780,000");
    }
}

TEST(SampleTableRows, RowTwelveHoldsItsNumbers) {
    Json rows = Json::array();
    for (std::size_t n = 1; n <= 12; ++n) sample_table_rows(rows, n);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0][1], "123-45-00007");
    EXPECT_EQ(rows[11][0], "거래처12");
    // Index 11 is row 12, since rows count from one. Its last group is 84, twelve times the 7 of
    // row 1.
    EXPECT_EQ(rows[11][1], "123-45-00084");
    EXPECT_EQ(rows[11][2], rows[0][2]);
}

}  // namespace
}  // namespace tav
