// Whole runs through the run thread's body on the fake desktop, compared by
// their exact run-log lines, outcomes, row results and the input they sent.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/utf8.h"
#include "png_maker.h"
#include "run_harness.h"
#include "runner/block_executor.h"

namespace tav::testing {
namespace {

using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

// What the "type" events spelled out.
std::string typed(const FakeDesktop& desktop) {
    std::string out;
    for (const auto& e : desktop.events) {
        // The prefix "type " is five characters long, so an event "type b" adds "b"; other kinds
        // of event are ignored.
        if (e.what.starts_with("type ")) out += e.what.substr(5);
    }
    return out;
}

// These three belong together: the error text, the step that causes it, and that step's
// description in the log. The timeout of 0 makes the step fail without using any virtual time, so
// a change to the title or timeout must be made in all of them.
constexpr std::string_view kMissingWindowError = "창을 활성화하지 못했습니다: 없음 (그런 제목의 창이 없음)";
constexpr std::string_view kMissingWindowStep = R"({"type":"activate","title":"없음","timeout":0})";
constexpr std::string_view kMissingWindowText = "창 활성화 [없음] (포함, 최대 0초 대기)";

// --- Counted loops --------------------------------------------------------------

TEST(RunScenario, CountedLoopRunsItsBodyForEveryCounterValue) {
    // The stop value is included: the counter takes 1, 4, 7 and 10, which makes four passes. The
    // loop markers get no log line and use up no step number, so the texts are numbered 1 to 4.
    RunHarness h;
    h.macros = {macro_of("테스트", R"([{"type":"loop_start","start":1,"stop":10,"step":3},
                                      {"type":"text","text":"x"},{"type":"loop_end"}])")};
    const RunOutcome outcome = h.run();
    EXPECT_EQ(h.log(), (Lines{"▶ 실행 시작: 테스트", "1. 문자열 입력 \"x\"", "2. 문자열 입력 \"x\"",
                              "3. 문자열 입력 \"x\"", "4. 문자열 입력 \"x\"", "✔ 완료: 테스트"}));
    EXPECT_EQ(outcome, (RunOutcome{std::nullopt, std::nullopt, 0}));
    EXPECT_EQ(typed(*h.desktop), "xxxx");
}

TEST(RunScenario, LoopBoundsAndSteps) {
    struct Case {
        std::string bounds;
        std::size_t passes;
    };
    // A step of 0 or below counts as 1, so 1 to 3 gives three passes in both cases. A start above
    // the stop gives none. Bounds that are texts fall back to the defaults 1 and 10, hence ten
    // passes and not two.
    const Case cases[] = {
        {R"("start":1,"stop":10,"step":3)", 4},
        {R"("start":5,"stop":3)", 0},
        {R"("start":1,"stop":3,"step":0)", 3},
        {R"("start":1,"stop":3,"step":-2)", 3},
        {R"("start":-2,"stop":2)", 5},
        {R"("start":7,"stop":7)", 1},
        {R"("start":1.9,"stop":3.9)", 3},                                  // floats truncated
        {R"("stop":3)", 3},                                                // start defaults to 1
        {R"("start":9)", 2},                                               // stop defaults to 10
        {R"("start":9223372036854775806,"stop":9223372036854775807)", 2},  // overflow ends the loop
        {R"("start":"1","stop":"2")", 10},                                 // texts are not numbers
    };
    for (const auto& c : cases) {
        // Each case gets its own harness, because the desktop's events and the context's log would
        // otherwise carry over into the next one.
        RunHarness h;
        h.macros = {macro_of("L", "[{\"type\":\"loop_start\"," + c.bounds +
                                      "},{\"type\":\"text\",\"text\":\"x\"},{\"type\":\"loop_end\"}]")};
        h.run();
        EXPECT_EQ(typed(*h.desktop), std::string(c.passes, 'x')) << c.bounds;
    }
}

// --- Table loops ------------------------------------------------------------------

TEST(RunScenario, TableLoopFieldsSequenceNumbersAndPasses) {
    // The header "3" names the first column, and a header name wins over a column number: in the
    // first row {3} gives "a" and not "c", so the text starts with "aba". The name " 이름 " is
    // matched without its outer spaces, both in the header and in the text.
    RunHarness h;
    h.macros = {
        macro_of("표", R"([{"type":"data_start","header":["3"," 이름 "],"rows":[["a","b","c"],["d",5]]},
                                 {"type":"text","text":"{1}{2}{3}={ 이름 }#$;","seq":true},
                                 {"type":"data_end"}])")};
    RunJob job = h.job();
    // Two passes over two rows expand the text four times, using the numbers 7 to 10 and leaving
    // 11 in the outcome. The counter is not reset between passes.
    job.repeat = 2;
    job.seq_counter = 7;
    const RunOutcome outcome = h.run(std::move(job));

    const std::string head = "▤ 표 반복 시작 — 붙여넣은 표 (2행, 머리글: 3,  이름 )";
    const std::string text = "문자열 입력 \"{1}{2}{3}={ 이름 }#$;\"  [$ 연속숫자]";
    // The table start takes a step number on each pass (1 and 4), while the row lines take none.
    // The texts are logged as written in the macro, with their fields and $ not filled in.
    EXPECT_EQ(h.log(),
              (Lines{"▶ 실행 시작: 표", "1. " + head, "    [1/2행] a · b · c", "2. " + text,
                     "    [2/2행] d · 5", "3. " + text, "4. " + head, "    [1/2행] a · b · c", "5. " + text,
                     "    [2/2행] d · 5", "6. " + text, "▤ 4행 중 4 성공 / 0 실패", "✔ 완료: 표"}));
    EXPECT_EQ(typed(*h.desktop), "aba=b#7;d5d=5#8;aba=b#9;d5d=5#10;");
    EXPECT_EQ(outcome.seq_counter, 11);
    // Results of both passes are kept one after another, with row numbers that start again at 1.
    EXPECT_EQ(h.context->row_results(),
              (std::vector<RowResult>{{1, true, ""}, {2, true, ""}, {1, true, ""}, {2, true, ""}}));
}

TEST(RunScenario, TableRowsThatAreNotListsStillRunTheBody) {
    // The row 5 is not a list, so it has no cells: its preview is empty and {1} stays in the typed
    // text as it is. The second row is a proper list whose only cell is longer than the preview
    // allows.
    RunHarness h;
    h.macros = {macro_of(
        "표",
        R"([{"type":"data_start","rows":[5,["가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다라마바사아자차카타파하"]]},
                                 {"type":"text","text":"[{1}]"},{"type":"data_end"}])")};
    h.run();
    const Lines log = h.log();
    // A fatal check, because the lines below index into the log and would read past its end if it
    // were shorter.
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[2], "    [1/2행] ");
    // The preview keeps the first 80 characters, not bytes.
    EXPECT_EQ(log[4],
              "    [2/2행] " +
                  std::string(utf8_truncate_chars(
                      "가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다라마바사아자차카타파하"
                      "가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다라마바사아자차카타파하",
                      80)));
    // Cutting off the row prefix leaves only the preview, so the count of 80 does not include
    // "[2/2행]".
    EXPECT_EQ(utf8_char_count(log[4].substr(std::string("    [2/2행] ").size())), 80u);
    EXPECT_TRUE(typed(*h.desktop).starts_with("[{1}][가나"));
}

TEST(RunScenario, NestedTableHidesAndRestoresTheOuterRow) {
    RunHarness h;
    // The inner row hides the outer one completely, so {1} is B inside it. After the inner end the
    // outer row is back and gives A, and after the outer end there is no row at all, so {1} is
    // typed as it stands.
    h.macros = {macro_of("표", R"([{"type":"data_start","rows":[["A"]]},
                                   {"type":"data_start","rows":[["B"]]},{"type":"text","text":"{1}"},{"type":"data_end"},
                                   {"type":"text","text":"{1}"},
                                 {"type":"data_end"},{"type":"text","text":"{1}"}])")};
    h.run();
    EXPECT_EQ(typed(*h.desktop), "BA{1}");
}

TEST(RunScenario, TableRowFailuresUnderTheSkipPolicy) {
    RunHarness h;
    // The title is taken from the row, so rows 1 and 3 find this window and row 2 does not. Log
    // lines show the step with {1} unfilled, while the error names the title that was really
    // looked for.
    h.desktop->windows = {{1, "ok", {}, true}};
    h.macros = {macro_of("표",
                         R"([{"type":"data_start","rows":[["ok"],["없음"],["ok"]]},
                             {"type":"activate","title":"{1}","timeout":0},{"type":"data_end"}])",
                         R"({"on_error":"skip"})")};
    const RunOutcome outcome = h.run();
    const std::string step = "창 활성화 [{1}] (포함, 최대 0초 대기)";
    EXPECT_EQ(h.log(), (Lines{"▶ 실행 시작: 표", "1. ▤ 표 반복 시작 — 붙여넣은 표 (3행, 머리글 없음)",
                              "    [1/3행] ok", "2. " + step, "    [2/3행] 없음",
                              "✗ 3. " + step + " — " + std::string(kMissingWindowError), "    [3/3행] ok",
                              "4. " + step, "↷ 건너뛴 동작 1개", "▤ 3행 중 2 성공 / 1 실패", "✔ 완료: 표"}));
    EXPECT_EQ(outcome, (RunOutcome{std::nullopt, std::nullopt, 0}));
    EXPECT_EQ(
        h.context->row_results(),
        (std::vector<RowResult>{{1, true, ""}, {2, false, std::string(kMissingWindowError)}, {3, true, ""}}));
    // The index recorded is that of the top-level step, here the table start at 0, and not that of
    // the activate step inside the table at 1.
    EXPECT_EQ(h.context->skipped(), (std::vector<std::size_t>{0}));
}

TEST(RunScenario, TableRowFailureUnderTheStopPolicyEndsTheRun) {
    RunHarness h;
    h.desktop->windows = {{1, "ok", {}, true}};
    // The leading text moves the table to index 1, which tells the two ways of numbering apart:
    // failed_step holds the top-level index 1, while the message speaks of step 4, the running
    // number (text 1, table 2, then one activate per row, 3 and 4).
    h.macros = {
        macro_of("표", R"([{"type":"text","text":"-"},{"type":"data_start","rows":[["ok"],["없음"],["ok"]]},
                                 {"type":"activate","title":"{1}","timeout":0},{"type":"data_end"}])")};
    const RunOutcome outcome = h.run();
    const std::string step = "창 활성화 [{1}] (포함, 최대 0초 대기)";
    const std::string error = fmt("4번째 동작에서 실패\n  {}\n\n{}", step, kMissingWindowError);
    // The third row is never started, so the summary counts 2 rows and not 3.
    EXPECT_EQ(h.log(),
              (Lines{"▶ 실행 시작: 표", "1. 문자열 입력 \"-\"",
                     "2. ▤ 표 반복 시작 — 붙여넣은 표 (3행, 머리글 없음)", "    [1/3행] ok", "3. " + step,
                     "    [2/3행] 없음", "✗ 4. " + step + " — " + std::string(kMissingWindowError),
                     "▤ 2행 중 1 성공 / 1 실패", "✗ 오류로 중단: 표"}));
    EXPECT_EQ(outcome, (RunOutcome{1, error, 0}));
    // The row keeps the last line of the wrapped error: the step's own error.
    EXPECT_EQ(h.context->row_results(),
              (std::vector<RowResult>{{1, true, ""}, {2, false, std::string(kMissingWindowError)}}));
}

TEST(RunScenario, RowResultsOfAllPassesAndTablesAddUp) {
    RunHarness h;
    // Tables with an empty body still record a success per row: three rows and one row over two
    // passes give 8.
    h.macros = {macro_of("표", R"([{"type":"data_start","rows":[["1"],["2"],["3"]]},{"type":"data_end"},
                                 {"type":"data_start","rows":[["4"]]},{"type":"data_end"}])")};
    RunJob job = h.job();
    job.repeat = 2;
    h.run(std::move(job));
    const Lines log = h.log();
    // The summary is the next to last line, just before the line that reports completion.
    EXPECT_EQ(log[log.size() - 2], "▤ 8행 중 8 성공 / 0 실패");
}

TEST(LastLine, TakesTheLastLineWithoutItsEnd) {
    // Only one line end is removed from the tail. "a\nb\n" therefore gives "b", but in "a\n\n" the
    // line before the final end is itself empty and is returned as such. A \r\n pair counts as one
    // end.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"one", "one"}, {"a\nb", "b"}, {"a\r\nb\r\n", "b"}, {"a\n\n", ""}, {"a\nb\n", "b"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(last_line(text), want) << text;
}

// --- Conditions ---------------------------------------------------------------------

PixelImage pattern_image(std::uint32_t w, std::uint32_t h) {
    PixelImage img;
    img.width = w;
    img.height = h;
    // Red grows by 20 per column and green falls by 30 per row, so the pixels all differ and the
    // picture can match at one place only. The values fit a byte up to 11 columns and 7 rows; a
    // larger picture would wrap.
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(40 + 20 * x),
                                                 static_cast<std::uint8_t>(200 - 30 * y), 90, 255});
        }
    }
    return img;
}

void paint(FakeDesktop& desktop, const PixelImage& img, ScreenPoint at) {
    for (std::uint32_t y = 0; y < img.height; ++y) {
        for (std::uint32_t x = 0; x < img.width; ++x) {
            // Pixels are stored as four bytes each, row by row. The alpha byte is left out because
            // the screen holds plain RGB.
            const std::size_t i = (std::size_t{y} * img.width + x) * 4;
            desktop.set_pixel({at.x + static_cast<std::int32_t>(x), at.y + static_cast<std::int32_t>(y)},
                              Rgb{img.pixels[i], img.pixels[i + 1], img.pixels[i + 2]});
        }
    }
}

TEST(RunScenario, IfElseOnPixelWindowAndImage) {
    // Encoded once and shared by the image cases, which paint the same pattern on the screen when
    // a match is wanted.
    const std::string image = test::make_rgba_png_base64(pattern_image(4, 4));
    struct Case {
        std::string name;
        std::string cond;       // keys of the if_start step after "type"
        std::string described;  // describe_step of it
        bool yes;
        // Does nothing by default, so a case that needs no window or screen content can leave it
        // out.
        std::function<void(FakeDesktop&)> setup = [](FakeDesktop&) {};
    };
    const auto red_screen = [](FakeDesktop& d) { d.fill_screen(20, 20, Rgb{255, 0, 0}); };
    // On the red screen #f5000a differs by 10 in red and 10 in blue. It passes with the default
    // tolerance and fails with "tol" set to 9. A negated pixel test at (50, 6) is true because
    // that point lies outside the 20 by 20 screen: a colour that cannot be read counts as not
    // equal.
    const Case cases[] = {
        {"pixel same", R"("cond":"pixel","x":5,"y":6,"color":"#ff0000")",
         "◆ 만약 (5, 6) 색이 #ff0000 와 같으면", true, red_screen},
        {"pixel within tolerance", R"("cond":"pixel","x":5,"y":6,"color":"#f5000a")",
         "◆ 만약 (5, 6) 색이 #f5000a 와 같으면", true, red_screen},
        {"pixel outside tolerance", R"("cond":"pixel","x":5,"y":6,"color":"#f5000a","tol":9)",
         "◆ 만약 (5, 6) 색이 #f5000a 와 같으면", false, red_screen},
        {"pixel negated", R"("cond":"pixel","x":5,"y":6,"color":"#ff0000","negate":true)",
         "◆ 만약 (5, 6) 색이 #ff0000 와 다르면", false, red_screen},
        {"pixel unreadable", R"("cond":"pixel","x":5,"y":6,"color":"#ff0000","tol":255)",
         "◆ 만약 (5, 6) 색이 #ff0000 와 같으면", false,
         [](FakeDesktop& d) {
             // The screen is filled with the wanted colour and the tolerance is 255, so only the
             // unreadable screen can make this condition false.
             d.fill_screen(20, 20, Rgb{255, 0, 0});
             d.screen_readable = false;
         }},
        {"pixel unreadable negated", R"("cond":"pixel","x":50,"y":6,"color":"#ff0000","negate":true)",
         "◆ 만약 (50, 6) 색이 #ff0000 와 다르면", true, red_screen},
        {"pixel relative to a window", R"("cond":"pixel","x":1,"y":2,"win":"창","color":"#00ff00")",
         "◆ 만약 (1, 2) [창 기준] 색이 #00ff00 와 같으면", true,
         [](FakeDesktop& d) {
             // The window's corner is at (10, 10), so the relative point (1, 2) is (11, 12) on the
             // screen, the only green pixel.
             d.fill_screen(20, 20, Rgb{255, 0, 0});
             d.set_pixel({11, 12}, Rgb{0, 255, 0});
             d.windows = {{7, "창", {10, 10, 19, 19}, true}};
         }},
        {"window present", R"("cond":"window","title":"메모")", "◆ 만약 창 [메모] 이 있으면", true,
         [](FakeDesktop& d) {
             // The title contains the wanted text without being equal to it, which is enough
             // unless "exact" is set, as in the next case.
             d.windows = {{1, "제목 없음 - 메모장", {}, true}};
         }},
        {"window exact mismatch", R"("cond":"window","title":"메모","exact":true)",
         "◆ 만약 창 [메모] 이 있으면", false,
         [](FakeDesktop& d) {
             d.windows = {{1, "제목 없음 - 메모장", {}, true}};
         }},
        {"window absent negated", R"("cond":"window","title":"없음","negate":true)",
         "◆ 만약 창 [없음] 이 없으면", true},
        {"image visible", R"("cond":"image","name":"버튼","region":[0,0,40,40],"image":")" + image + "\"",
         "◆ 만약 이미지 [버튼] 가 보이면", true,
         [](FakeDesktop& d) {
             d.fill_screen(40, 40, Rgb{0, 0, 0});
             // The pattern lies away from the corner but wholly inside the searched region of 40
             // by 40.
             paint(d, pattern_image(4, 4), {10, 6});
         }},
        {"image absent", R"("cond":"image","name":"버튼","region":[0,0,40,40],"image":")" + image + "\"",
         "◆ 만약 이미지 [버튼] 가 보이면", false,
         [](FakeDesktop& d) {
             d.fill_screen(40, 40, Rgb{0, 0, 0});
         }},
        {"image absent negated",
         R"("cond":"image","negate":true,"region":[0,0,40,40],"image":")" + image + "\"",
         "◆ 만약 이미지 [이미지] 가 안 보이면", true,
         [](FakeDesktop& d) {
             d.fill_screen(40, 40, Rgb{0, 0, 0});
         }},
    };
    for (const auto& c : cases) {
        RunHarness h;
        c.setup(*h.desktop);
        // Both branches type something, so a wrong choice shows as the other letter and running
        // both shows as "YN". The final "." proves that the run goes on after the end marker.
        h.macros = {
            macro_of("조건", "[{\"type\":\"if_start\"," + c.cond +
                                 R"(},{"type":"text","text":"Y"},{"type":"else"},{"type":"text","text":"N"},
                                            {"type":"if_end"},{"type":"text","text":"."}])")};
        h.run();
        const std::string branch = c.yes ? "Y" : "N";
        // The condition is step 1 and the chosen text step 2 in either case; the branch not taken,
        // the else and the end marker use up no numbers.
        EXPECT_EQ(h.log(),
                  (Lines{"▶ 실행 시작: 조건", "1. " + c.described + (c.yes ? " → 예" : " → 아니오"),
                         "2. 문자열 입력 \"" + branch + "\"", "3. 문자열 입력 \".\"", "✔ 완료: 조건"}))
            << c.name;
        EXPECT_EQ(typed(*h.desktop), branch + ".") << c.name;
    }
}

TEST(RunScenario, IfWithoutElseRunsNothingWhenFalse) {
    RunHarness h;
    // No window has this title, so the condition is false and the run goes straight to the step
    // after if_end.
    h.macros = {
        macro_of("조건", R"([{"type":"if_start","cond":"window","title":"없음"},{"type":"text","text":"Y"},
                                   {"type":"if_end"},{"type":"text","text":"."}])")};
    h.run();
    EXPECT_EQ(typed(*h.desktop), ".");
}

TEST(RunScenario, ConditionErrorsEndTheRunEvenWhenSkipping) {
    struct Case {
        std::string cond;
        std::string error;
    };
    // A missing "cond" is reported as None and a number by its value. The kind is compared with
    // case, so "Pixel" is unknown. A colour must have six hex digits.
    const Case cases[] = {
        {R"("title":"x")", "알 수 없는 조건: None"},
        {R"("cond":5)", "알 수 없는 조건: 5"},
        {R"("cond":"Pixel")", "알 수 없는 조건: Pixel"},
        {R"("cond":"pixel","win":"없음","color":"#ffffff")", "기준 창을 찾을 수 없습니다: 없음"},
        {R"("cond":"pixel","color":"#fff")", "색은 #rrggbb 형식이어야 합니다"},
        {R"("cond":"image","image":"@@","region":[0,0,10,10])", ""},  // decoder message checked by prefix
        {R"("cond":"image","image":"","region":[0,0,10])", ""},
    };
    for (const auto& c : cases) {
        RunHarness h;
        h.macros = {
            macro_of("조건",
                     "[{\"type\":\"if_start\"," + c.cond +
                         R"(},{"type":"text","text":"Y"},{"type":"if_end"},{"type":"text","text":"."}])",
                     R"({"on_error":"skip"})")};
        const RunOutcome outcome = h.run();
        ASSERT_TRUE(outcome.error.has_value()) << c.cond;
        // An empty expected text means that only the presence of an error is checked, not its
        // wording.
        if (!c.error.empty()) {
            EXPECT_EQ(*outcome.error, c.error);
        }
        // A condition is not a step that can be skipped: its error ends the run despite the skip
        // policy, no failed step is named, and no line of its own is logged. Only the start and
        // the abort line remain.
        EXPECT_FALSE(outcome.failed_step.has_value());
        const Lines log = h.log();
        EXPECT_EQ(log.size(), 2u) << c.cond;
        EXPECT_EQ(log.back(), "✗ 오류로 중단: 조건");
        EXPECT_EQ(typed(*h.desktop), "");
    }
}

TEST(RunScenario, ConditionErrorInsideACallIsTheCallStepsFailure) {
    RunHarness h;
    // Within a called macro the condition error becomes an ordinary failure of the call step, so
    // the caller's skip policy applies and the run continues. At the top level the same error
    // would end the run.
    h.macros = {
        macro_of("A", R"([{"type":"call","name":"B"},{"type":"text","text":"."}])", R"({"on_error":"skip"})"),
        macro_of("B", R"([{"type":"if_start"},{"type":"if_end"}])")};
    const RunOutcome outcome = h.run();
    // The if_start inside B was published as step 2 before its condition failed.
    EXPECT_EQ(h.log(), (Lines{"▶ 실행 시작: A", "✗ 1. 매크로 호출 → B — 알 수 없는 조건: None",
                              "3. 문자열 입력 \".\"", "↷ 건너뛴 동작 1개", "✔ 완료: A"}));
    EXPECT_FALSE(outcome.error.has_value());
}

TEST(RunScenario, MissingBlockEnds) {
    struct Case {
        std::string steps;
        std::optional<std::string> error;
        std::string typed;
    };
    // The end of a block is looked for when the run reaches its start and not beforehand, which is
    // why "a" is typed before the loop without an end is reported. In the third case the if_end
    // belongs to the inner if_start, so the table stays open. A numeric "off" of 1 switches a step
    // off just like true, and a start that is off takes its whole body with it.
    const Case cases[] = {
        // The loop_end closes the search at depth 0 although it belongs to no open loop.
        {R"([{"type":"if_start","cond":"window","title":"x"},{"type":"key","key":"a"},{"type":"loop_end"},{"type":"if_end"}])",
         "조건 블록의 '조건 끝' 스크립트가 없습니다", ""},
        {R"([{"type":"text","text":"a"},{"type":"loop_start"},{"type":"text","text":"b"}])",
         "반복구간의 '나옴' 스크립트가 없습니다", "a"},
        {R"([{"type":"data_start","rows":[[1]]},{"type":"if_start"},{"type":"if_end"}])",
         "표 반복의 '표 반복 끝' 스크립트가 없습니다", ""},
        // A switched-off start passes over the rest of the list without an error.
        {R"([{"type":"text","text":"a"},{"type":"loop_start","off":true},{"type":"text","text":"b"}])",
         std::nullopt, "a"},
        {R"([{"type":"loop_start","off":1,"stop":2},{"type":"text","text":"b"},{"type":"loop_end"},{"type":"text","text":"c"}])",
         std::nullopt, "c"},
        // Markers and switched-off steps are passed over.
        {R"([{"type":"else"},{"type":"if_end"},{"type":"divider"},{"type":"text","text":"z","off":true},{"type":"text","text":"y"}])",
         std::nullopt, "y"},
    };
    for (const auto& c : cases) {
        RunHarness h;
        // The skip policy is set to show that a missing block end is not passed over like a failed
        // step.
        h.macros = {macro_of("M", c.steps, R"({"on_error":"skip"})")};
        const RunOutcome outcome = h.run();
        EXPECT_EQ(outcome.error, c.error) << c.steps;
        EXPECT_EQ(typed(*h.desktop), c.typed) << c.steps;
    }
}

// --- Nesting and calls ----------------------------------------------------------------

std::string nested(std::size_t levels, std::string_view open, std::string_view close) {
    std::string steps = "[";
    // With two levels this gives open, open, text, close, close: one text in the innermost block.
    for (std::size_t i = 0; i < levels; ++i) steps += std::string(open) + ",";
    steps += R"({"type":"text","text":"x"})";
    for (std::size_t i = 0; i < levels; ++i) steps += "," + std::string(close);
    return steps + "]";
}

TEST(RunScenario, TwentyLevelsRunAndTwentyOneAreTooDeep) {
    const std::pair<std::string, std::string> kinds[] = {
        {R"({"type":"if_start","cond":"window","title":"창"})", R"({"type":"if_end"})"},
        {R"({"type":"loop_start","start":1,"stop":1})", R"({"type":"loop_end"})"},
        {R"({"type":"data_start","rows":[[1]]})", R"({"type":"data_end"})"},
    };
    for (const auto& [open, close] : kinds) {
        // The deepest nesting allowed is 20, so the two values sit on either side of the limit. It
        // holds for each kind of block, and going past it gives the same message as calls that go
        // too deep.
        for (const std::size_t levels : {20u, 21u}) {
            RunHarness h;
            // Makes the window condition true on every level; a false one would skip the body and
            // never reach the depth limit.
            h.desktop->windows = {{1, "창", {}, true}};
            // Even with the skip policy, blocks nested too deeply end the run.
            h.macros = {macro_of("깊이", nested(levels, open, close), R"({"on_error":"skip"})")};
            const RunOutcome outcome = h.run();
            if (levels == 20) {
                EXPECT_FALSE(outcome.error.has_value()) << open;
                EXPECT_EQ(typed(*h.desktop), "x") << open;
            } else {
                EXPECT_EQ(outcome.error, "매크로 호출이 너무 깊습니다 (순환 호출인지 확인하세요)") << open;
                EXPECT_EQ(typed(*h.desktop), "") << open;
            }
        }
    }
}

TEST(RunScenario, SelfCallUnderTheStopPolicyIsWrappedByEveryCall) {
    // Declared before the harness and before the run, since steps are only counted while the usage
    // state is installed. Its destructor removes the state again at the end of the test.
    CountingScope counting;
    RunHarness h;
    h.macros = {macro_of("A", R"([{"type":"call","name":"A"}])")};
    const RunOutcome outcome = h.run();

    std::string error = "매크로 호출이 너무 깊습니다 (순환 호출인지 확인하세요)";
    Lines failures;
    // Built from the inside out. The 21st call fails with the bare message; its error is then
    // wrapped and becomes the reason logged for call 20, and so on up to call 1. The line has to
    // be added before the wrapping, because each failure line shows the error as the call received
    // it.
    for (int n = 21; n >= 1; --n) {
        failures.push_back(fmt("✗ {}. 매크로 호출 → A — {}", n, error));
        error = fmt("{}번째 동작에서 실패\n  매크로 호출 → A\n\n{}", n, error);
    }
    Lines want = {"▶ 실행 시작: A"};
    want.insert(want.end(), failures.begin(), failures.end());
    want.push_back("✗ 오류로 중단: A");
    EXPECT_EQ(h.log(), want);
    EXPECT_EQ(outcome, (RunOutcome{0, error, 0}));

    // All 21 calls count as steps of their kind, but the failure they pass upwards is counted as a
    // single error of a single run.
    const Counts counts = CountingScope::counted();
    EXPECT_EQ(counts.runs, 1u);
    EXPECT_EQ(counts.kinds.at(UsageStepKind::Call), 21u);
    EXPECT_EQ(counts.errors, (std::map<UsageErrorKind, std::uint32_t>{{UsageErrorKind::Other, 1}}));
}

TEST(RunScenario, SelfCallUnderTheSkipPolicySkipsTheDeepestCall) {
    RunHarness h;
    // The skip policy stops the error where it arises: only call 21 fails, and to its caller the
    // macro has finished normally.
    h.macros = {macro_of("A", R"([{"type":"call","name":"A"}])", R"({"on_error":"skip"})")};
    const RunOutcome outcome = h.run();
    Lines want = {"▶ 실행 시작: A",
                  "✗ 21. 매크로 호출 → A — 매크로 호출이 너무 깊습니다 (순환 호출인지 확인하세요)"};
    // A call is logged once its target has finished, so the lines come out from the innermost call
    // to the outermost, 20 down to 1.
    for (int n = 20; n >= 1; --n) want.push_back(fmt("{}. 매크로 호출 → A", n));
    want.push_back("↷ 건너뛴 동작 1개");
    want.push_back("✔ 완료: A");
    EXPECT_EQ(h.log(), want);
    EXPECT_EQ(outcome, (RunOutcome{std::nullopt, std::nullopt, 0}));
}

TEST(RunScenario, CallRepeatsTheTargetByItsRepeatCount) {
    // Zero and negative counts run the target not at all, while a count that is not an integer,
    // such as 2.0, falls back to one pass. The target's "infinite" setting is ignored, so the last
    // case ends after two.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"repeat":3})", "bbb"},
        {R"({"repeat":0})", ""},
        {R"({"repeat":-1})", ""},
        {R"({"repeat":2.0})", "b"},  // only integers count
        {R"({"repeat":2,"infinite":true,"repeat_gap":100,"on_error":"skip"})", "bb"},
    };
    for (const auto& [props, want] : cases) {
        RunHarness h;
        h.macros = {macro_of("A", R"([{"type":"call","name":"B"}])"),
                    macro_of("B", R"([{"type":"text","text":"b"}])", props)};
        const RunOutcome outcome = h.run();
        EXPECT_EQ(typed(*h.desktop), want) << props;
        EXPECT_FALSE(outcome.error.has_value());
        EXPECT_EQ(h.desktop->elapsed(), milliseconds(0)) << props;  // the target's gap does not apply
    }
}

TEST(RunScenario, CallOfAMissingMacroIsCountedOnce) {
    CountingScope counting;
    RunHarness h;
    // Macro names are compared with case: "b" does not find "B".
    h.macros = {macro_of("A", R"([{"type":"call","name":"b"},{"type":"text","text":"."}])"),
                macro_of("B", R"([{"type":"text","text":"b"}])")};
    const RunOutcome outcome = h.run();
    EXPECT_EQ(h.log(), (Lines{"▶ 실행 시작: A", "✗ 1. 매크로 호출 → b — 호출할 매크로가 없습니다: b",
                              "✗ 오류로 중단: A"}));
    EXPECT_EQ(outcome,
              (RunOutcome{0, "1번째 동작에서 실패\n  매크로 호출 → b\n\n호출할 매크로가 없습니다: b", 0}));
    // The call fails once and stops the run; the error is not counted again when the run itself
    // ends with it.
    EXPECT_EQ(CountingScope::counted().errors,
              (std::map<UsageErrorKind, std::uint32_t>{{UsageErrorKind::Other, 1}}));
}

TEST(RunScenario, CalledStepsRunUnderTheCallersPolicyAndFields) {
    RunHarness h;
    // The called macro sees the caller's row, so {1} gives the cell's text. Its own skip policy
    // has no effect: the caller's default of stopping applies, so "!" and the final "." are never
    // typed.
    h.macros = {
        macro_of("A",
                 R"([{"type":"data_start","rows":[["행"]]},{"type":"call","name":"B"},{"type":"data_end"},
                                {"type":"text","text":"."}])"),
        macro_of("B",
                 std::string("[{\"type\":\"text\",\"text\":\"{1}\"},") + std::string(kMissingWindowStep) +
                     ",{\"type\":\"text\",\"text\":\"!\"}]",
                 R"({"on_error":"skip"})")};
    const RunOutcome outcome = h.run();
    EXPECT_EQ(typed(*h.desktop), "행");
    // Running numbers are table 1, call 2, text 3 and activate 4. The error of step 4 is therefore
    // wrapped inside that of step 2.
    const std::string inner = fmt("4번째 동작에서 실패\n  {}\n\n{}", kMissingWindowText, kMissingWindowError);
    // The failed step is the top-level step that holds the call: the table loop.
    EXPECT_EQ(outcome, (RunOutcome{0, fmt("2번째 동작에서 실패\n  매크로 호출 → B\n\n{}", inner), 0}));
    // Although the error was wrapped twice, the row keeps only its last line, the reason given by
    // the activate step.
    EXPECT_EQ(h.context->row_results(),
              (std::vector<RowResult>{{1, false, std::string(kMissingWindowError)}}));
}

TEST(RunScenario, StepNumbersRunOnAcrossLoopsCallsAndPasses) {
    RunHarness h;
    h.macros = {
        macro_of("A",
                 R"([{"type":"loop_start","stop":2},{"type":"text","text":"a"},{"type":"call","name":"B"},
                                {"type":"loop_end"}])"),
        macro_of("B", R"([{"type":"text","text":"b"},{"type":"text","text":"c"}])")};
    RunJob job = h.job();
    job.repeat = 2;
    h.run(std::move(job));
    Lines want = {"▶ 실행 시작: A"};
    // Two loop rounds in two passes make four rounds of four steps each, so the base goes 0, 4, 8,
    // 12. The call takes its number before its target's steps but is logged after them, which puts
    // number 2 behind 3 and 4.
    for (int base = 0; base < 16; base += 4) {
        want.push_back(fmt("{}. 문자열 입력 \"a\"", base + 1));
        want.push_back(fmt("{}. 문자열 입력 \"b\"", base + 3));
        want.push_back(fmt("{}. 문자열 입력 \"c\"", base + 4));
        want.push_back(fmt("{}. 매크로 호출 → B", base + 2));
    }
    want.push_back("✔ 완료: A");
    EXPECT_EQ(h.log(), want);
    EXPECT_EQ(typed(*h.desktop), "abcabcabcabc");
}

// --- Retries and error policies ---------------------------------------------------------

TEST(RunScenario, RetriesLogEachAttemptThenFail) {
    RunHarness h;
    // Two retries mean three attempts in all. A wait of 100 ms lies before each retry and none
    // after the last failure, giving 200 ms. Every attempt keeps the step number 1.
    h.macros = {
        macro_of("R", R"([{"type":"activate","title":"없음","timeout":0,"retry":2,"retry_wait_ms":100}])")};
    const RunOutcome outcome = h.run();
    const std::string described = std::string(kMissingWindowText) + "  [실패 시 2회 재시도]";
    EXPECT_EQ(h.log(), (Lines{"▶ 실행 시작: R", fmt("↻ 1. 재시도 1/2 — {}", kMissingWindowError),
                              fmt("↻ 1. 재시도 2/2 — {}", kMissingWindowError),
                              fmt("✗ 1. {} — {}", described, kMissingWindowError), "✗ 오류로 중단: R"}));
    EXPECT_EQ(outcome,
              (RunOutcome{0, fmt("1번째 동작에서 실패\n  {}\n\n{}", described, kMissingWindowError), 0}));
    EXPECT_EQ(h.desktop->elapsed(), milliseconds(200));
}

TEST(RunScenario, RetrySucceedsWhenTheWindowAppears) {
    RunHarness h;
    // Without "retry_wait_ms" the attempts lie 300 ms apart, so a window that opens at 350 ms is
    // missed by the second attempt and found by the third.
    h.desktop->at(milliseconds(350), [&h] { h.desktop->windows = {{3, "없음", {}, true}}; });
    h.macros = {macro_of("R", R"([{"type":"activate","title":"없음","timeout":0,"retry":5}])")};
    const RunOutcome outcome = h.run();
    const Lines log = h.log();
    ASSERT_EQ(log.size(), 5u);  // two retry lines (at 0 and 300 ms), then success at 600 ms
    EXPECT_EQ(log[2], fmt("↻ 1. 재시도 2/5 — {}", kMissingWindowError));
    // The step that succeeded is logged under its first number; retries do not use up new ones.
    EXPECT_EQ(log[3].substr(0, 3), "1. ");
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_EQ(times_of(*h.desktop, "activate 없음"), (std::vector<milliseconds>{milliseconds(600)}));
}

TEST(RunScenario, StopDuringARetryWaitEndsWithoutAFailureLine) {
    RunHarness h;
    // Falls within the first retry wait of 1000 ms. The wait ends within one slice of 20 ms, which
    // gives the bound of 170 below, and the pending failure is dropped: the run ends as stopped,
    // without an error or a failed step.
    h.desktop->at(milliseconds(150), [&h] { h.context->stop = true; });
    h.macros = {
        macro_of("R", R"([{"type":"activate","title":"없음","timeout":0,"retry":3,"retry_wait_ms":1000},
                                {"type":"text","text":"x"}])")};
    const RunOutcome outcome = h.run();
    EXPECT_EQ(h.log(),
              (Lines{"▶ 실행 시작: R", fmt("↻ 1. 재시도 1/3 — {}", kMissingWindowError), "■ 중지됨: R"}));
    EXPECT_EQ(outcome, (RunOutcome{std::nullopt, std::nullopt, 0}));
    EXPECT_LE(h.desktop->elapsed(), milliseconds(170));
    EXPECT_EQ(h.desktop->activation_attempts, 0u);  // no window ever matched
}

TEST(RunScenario, StopAndSkipPolicies) {
    const std::string steps = "[" + std::string(kMissingWindowStep) + R"(,{"type":"text","text":"a"},)" +
                              std::string(kMissingWindowStep) + "]";
    {
        RunHarness h;
        h.macros = {macro_of("P", steps, R"({"on_error":"skip"})")};
        const RunOutcome outcome = h.run();
        EXPECT_EQ(h.log(),
                  (Lines{"▶ 실행 시작: P", fmt("✗ 1. {} — {}", kMissingWindowText, kMissingWindowError),
                         "2. 문자열 입력 \"a\"", fmt("✗ 3. {} — {}", kMissingWindowText, kMissingWindowError),
                         "↷ 건너뛴 동작 2개", "✔ 완료: P"}));
        EXPECT_EQ(outcome, (RunOutcome{std::nullopt, std::nullopt, 0}));
        // The indices are positions in the macro counted from 0, whereas the log counts from 1 and
        // names steps 1 and 3.
        EXPECT_EQ(h.context->skipped(), (std::vector<std::size_t>{0, 2}));
    }
    // Only the exact word "skip" skips. Another spelling such as "SKIP" or a missing setting is
    // treated as stop.
    for (const std::string policy : {R"({"on_error":"stop"})", R"({"on_error":"SKIP"})", "{}"}) {
        RunHarness h;
        h.macros = {macro_of("P", steps, policy)};
        const RunOutcome outcome = h.run();
        EXPECT_EQ(h.log(),
                  (Lines{"▶ 실행 시작: P", fmt("✗ 1. {} — {}", kMissingWindowText, kMissingWindowError),
                         "✗ 오류로 중단: P"}))
            << policy;
        // The run ends at the first failure, so the text at index 1 is never typed.
        EXPECT_EQ(outcome.failed_step, 0u);
        EXPECT_EQ(typed(*h.desktop), "");
    }
}

TEST(RunScenario, FailuresAreCountedByKind) {
    CountingScope counting;
    RunHarness h;
    // The skip policy lets all three steps be tried in one run, although the first and the last of
    // them fail.
    h.macros = {macro_of("P", "[" + std::string(kMissingWindowStep) + R"(,{"type":"key","key":"a"},
                               {"type":"run","cmd":"https://example.com"}])",
                         R"({"on_error":"skip"})")};
    // Makes the run step fail, which is counted as RunFailed. It has to be set before the run
    // starts.
    h.desktop->shell_result = 2;
    h.run();
    const Counts counts = CountingScope::counted();
    EXPECT_EQ(counts.runs, 1u);
    // A step counts for its kind whether or not it succeeds: the two failed steps are here beside
    // the key step.
    EXPECT_EQ(counts.kinds,
              (std::map<UsageStepKind, std::uint32_t>{
                  {UsageStepKind::Key, 1}, {UsageStepKind::Activate, 1}, {UsageStepKind::Run, 1}}));
    EXPECT_EQ(counts.errors, (std::map<UsageErrorKind, std::uint32_t>{{UsageErrorKind::WindowNotFound, 1},
                                                                      {UsageErrorKind::RunFailed, 1}}));
}

// --- Dry run, pause, interval ------------------------------------------------------------

TEST(RunScenario, DryRunLogsInsteadOfActing) {
    CountingScope counting;
    RunHarness h;
    h.desktop->windows = {{1, "메모장", {}, true}};
    h.macros = {macro_of("모의", R"([{"type":"key","key":"a"},{"type":"text","text":"$","seq":true},
                                   {"type":"delay","sec":10},{"type":"call","name":"B"},
                                   {"type":"if_start","cond":"window","title":"메모"},{"type":"key","key":"k"},{"type":"if_end"},
                                   {"type":"data_start","rows":[["r"]]},{"type":"text","text":"<{1}>"},{"type":"data_end"},
                                   {"type":"run","cmd":"notepad"}])"),
                macro_of("B", R"([{"type":"text","text":"b"}])")};
    // The dry run replaces only the actions. Conditions are still checked, calls are entered,
    // table rows are walked through and the sequence number is used up, as the 7 and the outcome
    // of 8 show. The delay of 10 seconds takes no time.
    h.context->dry_run = true;
    RunJob job = h.job();
    job.seq_counter = 7;
    const RunOutcome outcome = h.run(std::move(job));
    // Unlike in a real run, texts are logged with their numbers and row fields filled in. The call
    // still has number 4 and appears after step 5, which ran inside it.
    EXPECT_EQ(h.log(), (Lines{"▶ 실행 시작: 모의", "1. (모의) 키보드 [A] 누르고 떼기",
                              "2. (모의) 문자열 입력 \"7\"  [$ 연속숫자]", "3. (모의) 지연 10초",
                              "5. (모의) 문자열 입력 \"b\"", "4. (모의) 매크로 호출 → B",
                              "6. ◆ 만약 창 [메모] 이 있으면 → 예", "7. (모의) 키보드 [K] 누르고 떼기",
                              "8. ▤ 표 반복 시작 — 붙여넣은 표 (1행, 머리글 없음)", "    [1/1행] r",
                              "9. (모의) 문자열 입력 \"<r>\"", "10. (모의) 프로그램 실행: notepad",
                              "▤ 1행 중 1 성공 / 0 실패", "✔ 완료: 모의"}));
    EXPECT_TRUE(h.desktop->events.empty());
    EXPECT_EQ(h.desktop->elapsed(), milliseconds(0));
    EXPECT_EQ(outcome.seq_counter, 8);
    // A dry run counts as a run and as a use of that feature, but none of its steps are counted.
    const Counts counts = CountingScope::counted();
    EXPECT_EQ(counts.runs, 1u);
    EXPECT_EQ(counts.features, (std::map<UsageFeature, std::uint32_t>{{UsageFeature::DryRun, 1}}));
    EXPECT_TRUE(counts.kinds.empty());
}

TEST(RunScenario, DryRunSwitchedDuringTheRunTakesEffectAtTheNextStep) {
    RunHarness h;
    // The switch comes halfway through the delay, which has already begun for real. The delay's
    // line is written when it ends and so carries the dry-run mark, and the text after it is only
    // logged.
    h.desktop->at(milliseconds(500), [&h] { h.context->dry_run = true; });
    h.macros = {
        macro_of("D", R"([{"type":"text","text":"a"},{"type":"delay","sec":1},{"type":"text","text":"b"}])")};
    h.run();
    EXPECT_EQ(h.log(), (Lines{"▶ 실행 시작: D", "1. 문자열 입력 \"a\"", "2. (모의) 지연 1초",
                              "3. (모의) 문자열 입력 \"b\"", "✔ 완료: D"}));
    EXPECT_EQ(typed(*h.desktop), "a");
}

TEST(RunScenario, PauseHoldsTheNextStep) {
    RunHarness h;
    // The pause also begins during the delay. The next step must wait until it is lifted at 3000
    // ms, which may be noticed up to 20 ms late.
    h.desktop->at(milliseconds(500), [&h] { h.context->pause = true; });
    h.desktop->at(milliseconds(3000), [&h] { h.context->pause = false; });
    h.macros = {
        macro_of("P", R"([{"type":"text","text":"a"},{"type":"delay","sec":1},{"type":"text","text":"b"}])")};
    h.run();
    const auto b = times_of(*h.desktop, "type b");
    ASSERT_EQ(b.size(), 1u);
    EXPECT_GE(b[0], milliseconds(3000));
    EXPECT_LE(b[0], milliseconds(3020));
}

TEST(RunScenario, StopWhilePausedEndsTheRunAndClearsPause) {
    RunHarness h;
    // Set before the run starts: the start line is still logged, but the first step is held.
    h.context->pause = true;
    h.desktop->at(milliseconds(2000), [&h] { h.context->stop = true; });
    h.macros = {macro_of("P", R"([{"type":"text","text":"a"}])")};
    const RunOutcome outcome = h.run();
    EXPECT_EQ(h.log(), (Lines{"▶ 실행 시작: P", "■ 중지됨: P"}));
    EXPECT_FALSE(outcome.error.has_value());
    // The run clears the pause flag when it ends, so that it does not stay behind, and leaves the
    // stop flag set.
    EXPECT_FALSE(h.context->pause.load());
    EXPECT_TRUE(h.context->stop.load());
    EXPECT_LE(h.desktop->elapsed(), milliseconds(2020));
}

TEST(RunScenario, IntervalFollowsOrdinaryStepsOnly) {
    RunHarness h;
    h.settings = json_of(R"({"interval_ms":100})");
    // The interval of 100 ms follows each of the two texts, the last one included, which makes 200
    // ms in total. The divider and the loop markers add nothing, so "b" is typed at 100.
    h.macros = {
        macro_of("I", R"([{"type":"text","text":"a"},{"type":"divider"},{"type":"loop_start","stop":1},
                                {"type":"loop_end"},{"type":"text","text":"b"}])")};
    h.run();
    EXPECT_EQ(times_of(*h.desktop, "type b"), (std::vector<milliseconds>{milliseconds(100)}));
    EXPECT_EQ(h.desktop->elapsed(), milliseconds(200));
}

TEST(RunScenario, StopDuringADelayStillLogsTheDelay) {
    RunHarness h;
    // A delay cut short by a stop is not a failure: it is logged like a finished one, and the run
    // then ends before the text.
    h.desktop->at(milliseconds(300), [&h] { h.context->stop = true; });
    h.macros = {macro_of("S", R"([{"type":"delay","sec":5},{"type":"text","text":"x"}])")};
    h.run();
    EXPECT_EQ(h.log(), (Lines{"▶ 실행 시작: S", "1. 지연 5초", "■ 중지됨: S"}));
    EXPECT_LE(h.desktop->elapsed(), milliseconds(320));
}

}  // namespace
}  // namespace tav::testing
