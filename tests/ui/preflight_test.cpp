// The pre-run check over steps and a scripted desktop: every message and rule as one
// table, the order of findings, and the window list read at most once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "steps/macro.h"
#include "ui/views/preflight.h"

namespace tav::ui {
namespace {

// Feeds check_macro with macros written as JSON text and a desktop reduced to a screen rectangle
// and a callback that returns window titles, so no real window or monitor is involved. A finding
// carries a step index, a message and a warning flag; the index is empty when the finding concerns
// the macro as a whole. One table covers the rules against a fixed desktop, and the later tests
// change what that table holds constant: the screen's origin, how often titles are requested, and
// letters outside ASCII.
Json parse(std::string_view text) {
    return Json::parse(text);
}

std::vector<Step> steps_of(std::string_view json_array) {
    std::vector<Step> steps;
    // The parsed array is a temporary that the range-for keeps alive until the loop ends. Order is
    // kept, so a step's position in the text is the index findings report, and "[]" gives no
    // steps.
    for (const Json& s : parse(json_array)) steps.push_back(s);
    return steps;
}

// A screen of 1920 × 1080 at (0, 0) with the given open windows.
PreflightDesktop desktop_with(std::vector<std::string> titles, int* asked = nullptr) {
    // The callback owns its copy of the titles, while the counter is the caller's and must outlive
    // the desktop.
    return PreflightDesktop{
        .screen = {0, 0, 1920, 1080},
        .window_titles =
            [titles = std::move(titles), asked] {
                // Counts requests rather than titles, so an empty list still registers as one.
                if (asked != nullptr) ++*asked;
                return titles;
            },
    };
}

// The flag true marks a finding as a warning, such as a window that may still open before the run.
PreflightFinding warn(std::size_t step, std::string message) {
    return {step, std::move(message), true};
}
// With the flag false the finding is an error, such as a call to a macro that isn't there.
PreflightFinding error(std::size_t step, std::string message) {
    return {step, std::move(message), false};
}

// Placeholder cases fix how names are read. Header cells and names in braces are trimmed, so { 이름
// } matches " 이름 ", while the number 3 and the blank cell are left out of the listed header. Plain
// column numbers such as {2} and {49} pass, but {50}, {0}, {07} and {+7} are reported like unknown
// names. Blank braces are ignored, and in {a{b} the second brace starts over, leaving b.
TEST(Preflight, EveryRuleAndMessage) {
    struct Case {
        const char* name;
        const char* steps;
        // Listed in the order the check must report them, with one entry per occurrence, so a
        // repeated placeholder appears twice.
        std::vector<PreflightFinding> expected;
    };
    const std::string empty_title = "창 제목이 비어 있습니다.";
    const std::string no_region = "검색 영역이 지정되지 않았습니다.";
    // Points may lie up to 50 pixels outside the screen: x = 1970 passes on a width of 1920 and
    // 1971 warns, as -50 passes and -51 warns. Coordinates in strings are read as numbers and
    // "abc" counts as 0; points with a window or "here" skip the test. Regions are two corners: 8
    // by 8 is accepted, while a width of 7, a fraction or three numbers count as no region. A
    // title containing a brace isn't looked up, as its text is known only at run time.
    const std::vector<Case> cases = {
        {"no steps", "[]", {{std::nullopt, "동작이 하나도 없습니다.", true}}},
        {"an if without its end is unpaired and its steps are still checked",
         R"([{"type":"if_start","cond":"window","title":"   "}])",
         {{std::nullopt, "반복·조건·표 반복 블록의 짝이 맞지 않습니다.", false}, error(0, empty_title)}},
        {"a stray end", R"([{"type":"loop_end"}])",
         {{std::nullopt, "반복·조건·표 반복 블록의 짝이 맞지 않습니다.", false}}},
        {"placeholder outside a table loop, twice in text order",
         R"([{"type":"text","text":"{이름} 님 {이름}"}])",
         {warn(0, "'{이름}' 은 표 반복 블록 안에서만 값이 채워집니다."),
          warn(0, "'{이름}' 은 표 반복 블록 안에서만 값이 채워집니다.")}},
        {"header names, column numbers and a missing name",
         R"([{"type":"data_start","header":[" 이름 ","전화",3,""],"rows":[["a","b"]]},
             {"type":"text","text":"{이름}{전화}{2}{49}{ 이름 }{}{   }"},
             {"type":"text","text":"{주소}{50}{07}{+7}{0}"},
             {"type":"data_end"}])",
         {warn(2, "'{주소}' 이 표의 머리글에 없습니다. (머리글: 이름, 전화)"),
          warn(2, "'{50}' 이 표의 머리글에 없습니다. (머리글: 이름, 전화)"),
          warn(2, "'{07}' 이 표의 머리글에 없습니다. (머리글: 이름, 전화)"),
          warn(2, "'{+7}' 이 표의 머리글에 없습니다. (머리글: 이름, 전화)"),
          warn(2, "'{0}' 이 표의 머리글에 없습니다. (머리글: 이름, 전화)")}},
        {"a later brace restarts the name; a lone closing brace is ignored",
         R"([{"type":"text","text":"} {a{b}"}])", {warn(0, "'{b}' 은 표 반복 블록 안에서만 값이 채워집니다.")}},
        {"nested tables allow both headers, the outer first",
         R"([{"type":"data_start","header":["바깥"],"rows":[1]},{"type":"data_start","header":["안"],"rows":[1]},
             {"type":"text","text":"{바깥}{안}{없음}"},{"type":"data_end"},{"type":"data_end"}])",
         {warn(2, "'{없음}' 이 표의 머리글에 없습니다. (머리글: 바깥, 안)")}},
        {"a table with an empty header lists 없음; a closed table allows nothing",
         R"([{"type":"data_start","rows":[1]},{"type":"text","text":"{x}"},{"type":"data_end"},
             {"type":"text","text":"{x}"}])",
         {warn(1, "'{x}' 이 표의 머리글에 없습니다. (머리글: 없음)"),
          warn(3, "'{x}' 은 표 반복 블록 안에서만 값이 채워집니다.")}},
        {"window titles: substring, case, exact, braces, blanks, if on window",
         R"([{"type":"activate","title":"메모장"},{"type":"activate","title":"NOTEPAD"},
             {"type":"activate","title":"메모장","exact":true},{"type":"activate","title":"{창}"},
             {"type":"activate","title":"   "},{"type":"if_start","cond":"window","title":"계산기"},
             {"type":"if_end"},{"type":"activate","title":"메모장 - 제목 없음","exact":1},
             {"type":"if_start","cond":"pixel","title":""},{"type":"if_end"}])",
         {warn(2, "지금 열려 있는 창 중에 '메모장' 이 없습니다. 실행할 때 떠 있을 예정이면 괜찮습니다."),
          error(4, empty_title),
          warn(5, "지금 열려 있는 창 중에 '계산기' 이 없습니다. 실행할 때 떠 있을 예정이면 괜찮습니다.")}},
        {"points around the virtual screen",
         R"([{"type":"mouse","x":1970,"y":-50},{"type":"mouse","x":1971,"y":0},{"type":"mouse","x":"-51","y":"5"},
             {"type":"mouse","x":5000,"y":5000,"win":"메모장"},{"type":"mouse","x":5000,"here":true},
             {"type":"mouse","x":"abc","y":1131},{"type":"mouse","x":0,"y":1130}])",
         {warn(1, "좌표 (1971, 0) 가 지금 화면 밖입니다. 창 기준 좌표로 저장할 수 있습니다."),
          warn(2, "좌표 (-51, 5) 가 지금 화면 밖입니다. 창 기준 좌표로 저장할 수 있습니다."),
          warn(5, "좌표 (0, 1131) 가 지금 화면 밖입니다. 창 기준 좌표로 저장할 수 있습니다.")}},
        {"images and regions",
         R"([{"type":"find_image","image":"a.png","region":[0,0,7,100]},
             {"type":"find_image","image":"a.png","region":[0,0,8,8]},
             {"type":"find_image","region":[0,0,100,100]},
             {"type":"find_image","image":"","region":[0,0,100.5,100]},
             {"type":"if_start","cond":"image","image":"a.png","region":[-60,0,100,100]},{"type":"if_end"},
             {"type":"find_image","image":"a.png","region":[10,10,1971,100]},
             {"type":"find_image","image":"a.png","region":[0,0,100]}])",
         {error(0, no_region), error(2, "이미지가 지정되지 않았습니다."), error(3, "이미지가 지정되지 않았습니다."),
          error(3, no_region), warn(4, "검색 영역 [-60, 0, 100, 100] 이 지금 화면(1920×1080) 밖입니다."),
          warn(6, "검색 영역 [10, 10, 1971, 100] 이 지금 화면(1920×1080) 밖입니다."), error(7, no_region)}},
        {"call targets, a self-call and an empty name",
         R"([{"type":"call","name":"로그인"},{"type":"call","name":"점검 대상"},{"type":"call","name":"없는 것"},
             {"type":"call"}])",
         {error(1, "자기 자신을 호출하고 있습니다 (무한 반복)."), error(2, "호출할 매크로 '없는 것' 가 없습니다."),
          error(3, "호출할 매크로 '' 가 없습니다.")}},
        {"table rows",
         R"([{"type":"data_start","rows":[]},{"type":"data_end"},{"type":"data_start","rows":""},{"type":"data_end"},
             {"type":"data_start"},{"type":"data_end"},{"type":"data_start","rows":[[1]]},{"type":"data_end"}])",
         {error(0, "표 반복에 데이터 행이 없습니다."), error(2, "표 반복에 데이터 행이 없습니다."),
          error(4, "표 반복에 데이터 행이 없습니다.")}},
        {"switched-off steps are checked; empty objects and other kinds are not",
         R"([{},{"type":"activate","title":"","off":true},{"type":"key","key":"a"},{"type":"delay","sec":1},
             {"type":"wait_pixel","x":99999},{"type":"divider"},{"type":"모름"}])",
         {error(1, empty_title)}},
    };
    for (const Case& c : cases) {
        // Names the failing row, since all rows share one assertion.
        SCOPED_TRACE(c.name);
        // The checked macro sits at index 1 under a name of its own, so the call case can tell a
        // self-call from a call to its neighbour and from a missing target.
        const std::vector<Macro> macros = {
            Macro{"로그인", {}, Json::object()},
            Macro{"점검 대상", steps_of(c.steps), Json::object()},
        };
        // NOTEPAD matches the second title as a substring in another case; an exact 메모장 fails
        // because the first title is longer.
        const std::vector<std::string> titles = {"메모장 - 제목 없음", "Notepad++"};
        // Comparing whole lists also catches extra findings and a changed order.
        EXPECT_EQ(check_macro(macros, 1, desktop_with(titles)), c.expected);
    }
}

// The left limit is -1280 - 50 = -1330, so -1331 is the first x to warn. The region's left and top
// edges sit exactly on their limits and its right edge is well inside, leaving the bottom, 1075
// against 1074, as the sole cause of its warning.
TEST(Preflight, ScreenOriginAndSizeComeFromTheDesktop) {
    // A second monitor left of the first: the virtual screen starts at -1280.
    const std::vector<Macro> macros = {Macro{"m", steps_of(R"([{"type":"mouse","x":-1330,"y":0},
        {"type":"mouse","x":-1331,"y":0},{"type":"find_image","image":"a","region":[-1330,-50,690,1075]}])"),
                                             Json::object()}};
    // No step here names a window, so the title source can stay empty.
    PreflightDesktop desktop{.screen = {-1280, 0, 3200, 1024}, .window_titles = {}};
    EXPECT_EQ(check_macro(macros, 0, desktop),
              (std::vector<PreflightFinding>{
                  warn(1, "좌표 (-1331, 0) 가 지금 화면 밖입니다. 창 기준 좌표로 저장할 수 있습니다."),
                  warn(2, "검색 영역 [-1330, -50, 690, 1075] 이 지금 화면(3200×1024) 밖입니다.")}))
        << "the bottom may reach 1024 + 50, not one pixel more";
}

TEST(Preflight, WindowsAreListedOnceAndOnlyWhenATitleNeedsThem) {
    int asked = 0;
    // Neither step needs the list: one has no title, the other's title holds a placeholder.
    const std::vector<Macro> without = {Macro{"m", steps_of(R"([{"type":"key"},{"type":"activate","title":"{x}"}])"),
                                              Json::object()}};
    check_macro(without, 0, desktop_with({}, &asked));
    EXPECT_EQ(asked, 0);
    const std::vector<Macro> with = {Macro{
        "m", steps_of(R"([{"type":"activate","title":"가"},{"type":"activate","title":"나"},
                          {"type":"if_start","cond":"window","title":"다"},{"type":"if_end"}])"),
        Json::object()}};
    const auto findings = check_macro(with, 0, desktop_with({}, &asked));
    // The counter isn't reset after the first check, so 1 means no request there and a single one
    // for three titles here.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(findings.size(), 3u) << "with no window open every title is a warning";
}

TEST(Preflight, TitlesCompareUnderFullUnicodeLowerCasing) {
    const std::vector<Macro> macros = {Macro{
        "m", steps_of(R"([{"type":"activate","title":"ΣΟΦΊΑ"},{"type":"activate","title":"straße","exact":true}])"),
        Json::object()}};
    // The one expected finding is for straße. Lowering ASCII letters alone would miss the Greek
    // title too and give two findings; folding ß to ss would match STRASSE and give none.
    EXPECT_TRUE(check_macro(macros, 0, desktop_with({"σοφία - 문서", "STRASSE"})).size() == 1u)
        << "Greek capitals match their small letters; ß is no ss under exact comparison";
}

}  // namespace
}  // namespace tav::ui
