/*
 * Compares the Korean one-line text that describe_step gives for a step with the expected text,
 * kind by kind. Most tests list steps as JSON text, which parse turns into Json and
 * expect_descriptions passes on together with a fake keyboard layout. The layout matters only for
 * "vk:" keys, so the other tests use a fixed one. Many cases give missing fields or values of the
 * wrong type, because a description must come out for such steps too. The last test calls the
 * helpers for points, conditions and mouse actions directly.
 */
#include "steps/describe.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "support/fake_keyboard_layout.h"

namespace tav {
namespace {

using testing::FakeKeyboardLayout;

struct Case {
    std::string step;  // JSON text
    std::string want;
};

// Text that does not parse fails the test without ending it; the empty object returned instead
// lets the remaining cases run.
Json parse(std::string_view text) {
    auto v = json_parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : Json::object();
}

void expect_descriptions(const std::vector<Case>& cases, const KeyboardLayout& keyboard) {
    // The step's JSON is printed on a mismatch, since one call covers a whole table.
    for (const auto& c : cases) EXPECT_EQ(describe_step(parse(c.step), keyboard), c.want) << c.step;
}

std::string dashes(int n) {
    std::string s;
    // The line character takes several bytes in UTF-8, so the string is built by appending;
    // std::string(n, c) repeats a single byte only.
    for (int i = 0; i < n; ++i) s += "─";
    return s;
}

TEST(DescribeStep, KeySteps) {
    // A "hold" of zero, whole or decimal, adds no remark, and one given as text is read as a
    // number. A missing or non-text "action" counts as a tap, while an unknown text is shown as it
    // stands, even when empty. "num" with one more character is a keypad key, so "num5" gets the
    // keypad label but "num55" does not. "vk:4294967361" is 2^32 + 65: cut to 32 bits it would
    // wrongly become the A key, so numbers out of range keep their raw text. So do codes 13 and
    // 32, which type nothing visible.
    const std::vector<Case> cases = {
        {R"({"type":"key","key":"ctrl+alt+del","hold":0.5})",
         "키보드 [Ctrl+Alt+Del] 누르고 떼기 (0.5초 누름)"},
        {R"({"type":"key","key":"ctrl+alt+del","hold":0})", "키보드 [Ctrl+Alt+Del] 누르고 떼기"},
        {R"({"type":"key","key":"ctrl+alt+del","hold":0.0})", "키보드 [Ctrl+Alt+Del] 누르고 떼기"},
        {R"({"type":"key","key":"a","hold":2})", "키보드 [A] 누르고 떼기 (2초 누름)"},
        {R"({"type":"key","key":"a","hold":"1"})", "키보드 [A] 누르고 떼기 (1초 누름)"},
        {R"({"type":"key","key":"a","action":"tap"})", "키보드 [A] 누르고 떼기"},
        {R"({"type":"key","key":"shift","action":"press"})", "키보드 [Shift] 누르기"},
        {R"({"type":"key","key":"shift","action":"down"})", "키보드 [Shift] 누르기"},
        {R"({"type":"key","key":"shift","action":"release"})", "키보드 [Shift] 떼기"},
        {R"({"type":"key","key":"shift","action":"up"})", "키보드 [Shift] 떼기"},
        {R"({"type":"key","key":"a","action":5})", "키보드 [A] 누르고 떼기"},
        {R"({"type":"key","key":"a","action":"wiggle"})", "키보드 [A] wiggle"},
        {R"({"type":"key","key":"a","action":""})", "키보드 [A] "},
        // Key labels.
        {R"({"type":"key"})", "키보드 [-] 누르고 떼기"},
        {R"({"type":"key","key":""})", "키보드 [-] 누르고 떼기"},
        {R"({"type":"key","key":5})", "키보드 [-] 누르고 떼기"},
        {R"({"type":"key","key":"num+"})", "키보드 [패드 +] 누르고 떼기"},
        {R"({"type":"key","key":"num5"})", "키보드 [패드 5] 누르고 떼기"},
        {R"({"type":"key","key":"num/"})", "키보드 [패드 /] 누르고 떼기"},
        {R"({"type":"key","key":"num_lock"})", "키보드 [Num Lock] 누르고 떼기"},
        {R"({"type":"key","key":"num55"})", "키보드 [Num55] 누르고 떼기"},
        {R"({"type":"key","key":"vk:"})", "키보드 [vk:] 누르고 떼기"},
        {R"({"type":"key","key":"vk:65"})", "키보드 [A] 누르고 떼기"},
        {R"({"type":"key","key":"vk:+191"})", "키보드 [/] 누르고 떼기"},
        {R"({"type":"key","key":"vk:13"})", "키보드 [vk:13] 누르고 떼기"},
        {R"({"type":"key","key":"vk:32"})", "키보드 [vk:32] 누르고 떼기"},
        {R"({"type":"key","key":"vk:-65"})", "키보드 [vk:-65] 누르고 떼기"},
        {R"({"type":"key","key":"vk:4294967361"})", "키보드 [vk:4294967361] 누르고 떼기"},
        {R"({"type":"key","key":"vk:x"})", "키보드 [vk:x] 누르고 떼기"},
        {R"({"type":"key","key":"a"})", "키보드 [A] 누르고 떼기"},
        {R"({"type":"key","key":"ß"})", "키보드 [SS] 누르고 떼기"},
        {R"({"type":"key","key":"한"})", "키보드 [한] 누르고 떼기"},
        {R"({"type":"key","key":"page_down"})", "키보드 [Page Down] 누르고 떼기"},
        {R"({"type":"key","key":"f12"})", "키보드 [F12] 누르고 떼기"},
        {R"({"type":"key","key":"media_play_pause"})", "키보드 [Media Play Pause] 누르고 떼기"},
        {R"({"type":"key","key":"ctrl+c"})", "키보드 [Ctrl+C] 누르고 떼기"},
        {R"({"type":"key","key":"ENTER"})", "키보드 [Enter] 누르고 떼기"},
        // Only cased letters lower what follows: Hangul is a letter without case.
        {R"({"type":"key","key":"한a"})", "키보드 [한A] 누르고 떼기"},
        {R"({"type":"key","key":"a","memo":"메모"})", "키보드 [A] 누르고 떼기"},
    };
    expect_descriptions(cases, FakeKeyboardLayout::us());
    // The same labels must come out under the Korean layout, including those of the "vk:" keys.
    expect_descriptions(cases, FakeKeyboardLayout::korean());
}

TEST(DescribeStep, VkLabelsUseTheCallingThreadsLayout) {
    FakeKeyboardLayout keyboard;
    keyboard.add_layout(testing::kUsLayout, testing::us_layout_tables());
    keyboard.set_thread_layout(testing::kUsLayout);
    // The foreground layout has no tables, so the label A below can only come from the thread's
    // layout.
    keyboard.set_foreground_layout(0x12345678);  // a layout the fake does not know
    EXPECT_EQ(describe_step(parse(R"({"type":"key","key":"vk:65"})"), keyboard), "키보드 [A] 누르고 떼기");

    // With no layout at all the key falls back to its raw text.
    const FakeKeyboardLayout none;
    EXPECT_EQ(describe_step(parse(R"({"type":"key","key":"vk:65"})"), none), "키보드 [vk:65] 누르고 떼기");

    // A dead key's character is shown; a no-break space is blank and is not.
    testing::FakeLayoutTables tables;
    // 0xDE is 222 and 0xDB is 219, the numbers in the two "vk:" keys below.
    tables.dead_keys[0xDE] = u'´';
    tables.typed[0xDB] = {u'\u00A0', u'\u00A0'};
    FakeKeyboardLayout odd;
    odd.add_layout(9, tables);
    odd.set_thread_layout(9);
    EXPECT_EQ(describe_step(parse(R"({"type":"key","key":"vk:222"})"), odd), "키보드 [´] 누르고 떼기");
    EXPECT_EQ(describe_step(parse(R"({"type":"key","key":"vk:219"})"), odd), "키보드 [vk:219] 누르고 떼기");
}

TEST(DescribeStep, TextDelayAndPrograms) {
    // Numbers keep the form they have in the step: 1.0 stays "1.0" and 2 stays "2", though a very
    // small one turns to exponent form. A null "sec" is shown as None, but a missing one takes the
    // default 0. Quotes inside the text are not escaped. A "text" or "args" of the wrong type is
    // treated as empty, and an empty "args" leaves no trailing space after the command.
    const std::vector<Case> cases = {
        {R"({"type":"text","text":"안녕 {이름}"})", "문자열 입력 \"안녕 {이름}\""},
        {R"({"type":"text","text":" a \"b\" "})", "문자열 입력 \" a \"b\" \""},
        {R"({"type":"text","text":"a$","paste":true,"seq":true})", "문자열 붙여넣기 \"a$\"  [$ 연속숫자]"},
        {R"({"type":"text","paste":false,"seq":false})", "문자열 입력 \"\""},
        {R"({"type":"text","text":7})", "문자열 입력 \"\""},
        {R"({"type":"delay","sec":1.5})", "지연 1.5초"},
        {R"({"type":"delay","sec":1.0})", "지연 1.0초"},
        {R"({"type":"delay","sec":2})", "지연 2초"},
        {R"({"type":"delay","sec":0.00001})", "지연 1e-05초"},
        {R"({"type":"delay","sec":"3"})", "지연 3초"},
        {R"({"type":"delay","sec":null})", "지연 None초"},
        {R"({"type":"delay"})", "지연 0초"},
        {R"({"type":"run","cmd":"notepad.exe","args":"a.txt","wait":true})",
         "프로그램 실행: notepad.exe a.txt (끝날 때까지 기다림)"},
        {R"({"type":"run","cmd":"https://example.com","args":""})", "프로그램 실행: https://example.com"},
        {R"({"type":"run","cmd":"calc","args":5,"wait":false})", "프로그램 실행: calc"},
        {R"({"type":"run"})", "프로그램 실행: "},
        {R"({"type":"call","name":"로그인"})", "매크로 호출 → 로그인"},
        {R"({"type":"call"})", "매크로 호출 → "},
        {R"({"type":"activate","title":"메모장","exact":true,"timeout":2.5})",
         "창 활성화 [메모장] (정확히, 최대 2.5초 대기)"},
        {R"({"type":"activate","title":"메모장"})", "창 활성화 [메모장] (포함, 최대 5초 대기)"},
        {R"({"type":"activate"})", "창 활성화 [] (포함, 최대 5초 대기)"},
    };
    expect_descriptions(cases, FakeKeyboardLayout::us());
}

TEST(DescribeStep, MouseSteps) {
    // Without a usable button the step is a plain move, whatever click action it names; only
    // "scroll" is looked at before the button. The sign of "amount" picks the direction and zero
    // counts as down. Fractions are cut toward zero, so -2.7 gives 2, and an amount given as text
    // counts as 0. The smallest 64-bit integer is included because its magnitude does not fit the
    // signed type, so a plain negation would overflow. "here" replaces the coordinates, and an
    // empty "win" adds no window mark.
    const std::vector<Case> cases = {
        {R"({"type":"mouse","x":100,"y":200,"button":"left","action":"click"})",
         "마우스 (100, 200) 왼쪽 클릭"},
        {R"({"type":"mouse","x":100,"y":200,"action":"click"})", "마우스 이동 (100, 200)"},
        {R"({"type":"mouse","x":100,"y":200,"button":"none","action":"double"})", "마우스 이동 (100, 200)"},
        {R"({"type":"mouse","x":100,"y":200,"button":5})", "마우스 이동 (100, 200)"},
        {R"({"type":"mouse","x":100,"y":200,"action":"scroll","amount":-3})",
         "마우스 휠 (100, 200) 아래로 3칸"},
        {R"({"type":"mouse","x":1,"y":2,"button":"left","action":"scroll","amount":5})",
         "마우스 휠 (1, 2) 위로 5칸"},
        {R"({"type":"mouse","action":"scroll"})", "마우스 휠 (0, 0) 아래로 0칸"},
        {R"({"type":"mouse","action":"scroll","amount":-2.7})", "마우스 휠 (0, 0) 아래로 2칸"},
        {R"({"type":"mouse","action":"scroll","amount":"4"})", "마우스 휠 (0, 0) 아래로 0칸"},
        {R"({"type":"mouse","action":"scroll","amount":-9223372036854775808})",
         "마우스 휠 (0, 0) 아래로 9223372036854775808칸"},
        {R"({"type":"mouse","here":true,"x":5,"y":5,"button":"right","action":"double"})",
         "마우스 (마우스 위치) 오른쪽 더블클릭"},
        {R"({"type":"mouse","x":10,"y":20,"win":"메모장","button":"middle","action":"press"})",
         "마우스 (10, 20) [메모장 기준] 가운데 누르기"},
        {R"({"type":"mouse","x":10,"y":20,"win":"","button":"left"})", "마우스 (10, 20) 왼쪽 클릭"},
        {R"({"type":"mouse","button":"x1","action":"up"})", "마우스 (0, 0) x1 떼기"},
        {R"({"type":"mouse","button":"left","action":"release"})", "마우스 (0, 0) 왼쪽 떼기"},
        {R"({"type":"mouse","button":"left","action":"move"})", "마우스 (0, 0) 왼쪽 move"},
        {R"({"type":"mouse","x":-5,"y":1.5,"button":"left"})", "마우스 (-5, 1.5) 왼쪽 클릭"},
    };
    expect_descriptions(cases, FakeKeyboardLayout::us());
}

TEST(DescribeStep, PixelAndImageSteps) {
    // "until" has three outcomes: missing or not a text means the default, waiting for a match;
    // exactly "match" means the same; any other text, even "Match", means waiting for a
    // difference. The image name works alike: missing or a number gives the default word, but an
    // empty text stays empty. "region" is printed as the value it is, list or text.
    const std::vector<Case> cases = {
        {R"({"type":"wait_pixel","x":5,"y":6,"color":"#ff0000","until":"differ","tol":20,"timeout":3.0})",
         "색 대기 (5, 6) #ff0000 과(와) 달라질 때까지 (±20, 최대 3.0초)"},
        {R"({"type":"wait_pixel","x":5,"y":6,"color":"#ff0000"})",
         "색 대기 (5, 6) #ff0000 과(와) 같아질 때까지 (±10, 최대 10초)"},
        {R"({"type":"wait_pixel","until":"match","color":"zz"})",
         "색 대기 (0, 0) zz 과(와) 같아질 때까지 (±10, 최대 10초)"},
        {R"({"type":"wait_pixel","until":1})", "색 대기 (0, 0)  과(와) 같아질 때까지 (±10, 최대 10초)"},
        {R"({"type":"wait_pixel","until":"Match"})", "색 대기 (0, 0)  과(와) 달라질 때까지 (±10, 최대 10초)"},
        {R"({"type":"wait_pixel","x":1,"y":2,"win":"게임","color":"#000000"})",
         "색 대기 (1, 2) [게임 기준] #000000 과(와) 같아질 때까지 (±10, 최대 10초)"},
        {R"({"type":"find_image","click":true,"name":"버튼","region":[0,0,100,50],"timeout":5.0})",
         "이미지 찾아서 클릭 (버튼, 영역 [0, 0, 100, 50], 최대 5.0초)"},
        {R"({"type":"find_image"})", "이미지 찾을 때까지 대기 (이미지, 영역 [], 최대 10초)"},
        {R"({"type":"find_image","click":false,"name":""})",
         "이미지 찾을 때까지 대기 (, 영역 [], 최대 10초)"},
        {R"({"type":"find_image","name":3,"region":"a"})",
         "이미지 찾을 때까지 대기 (이미지, 영역 a, 최대 10초)"},
    };
    expect_descriptions(cases, FakeKeyboardLayout::us());
}

TEST(DescribeStep, BlockSteps) {
    // The four closing kinds have fixed texts. "negate" counts by truth, so 1 works like true and
    // switches the ending of the sentence. An unknown "cond" is printed as its value, and both a
    // missing one and null come out as None. A loop without fields shows 1 to 10 in steps of 1,
    // and a bound given as text is shown without quotes.
    const std::vector<Case> cases = {
        {R"({"type":"else"})", "◈ 아니면"},
        {R"({"type":"if_end"})", "◇ 조건 끝"},
        {R"({"type":"loop_end"})", "◀ 반복구간에서 나옴"},
        {R"({"type":"data_end"})", "▤ 표 반복 끝"},
        {R"({"type":"if_start","cond":"window","title":"메모장"})", "◆ 만약 창 [메모장] 이 있으면"},
        {R"({"type":"if_start","cond":"window","title":"메모장","negate":true})",
         "◆ 만약 창 [메모장] 이 없으면"},
        {R"({"type":"if_start","cond":"pixel","x":1,"y":2,"color":"#00ff00"})",
         "◆ 만약 (1, 2) 색이 #00ff00 와 같으면"},
        {R"({"type":"if_start","cond":"pixel","x":1,"y":2,"win":"창","color":"#00ff00","negate":1})",
         "◆ 만약 (1, 2) [창 기준] 색이 #00ff00 와 다르면"},
        {R"({"type":"if_start","cond":"image","name":"로고"})", "◆ 만약 이미지 [로고] 가 보이면"},
        {R"({"type":"if_start","cond":"image","negate":true})", "◆ 만약 이미지 [이미지] 가 안 보이면"},
        {R"({"type":"if_start","cond":"image","name":""})", "◆ 만약 이미지 [] 가 보이면"},
        {R"({"type":"if_start"})", "◆ 만약 None"},
        {R"({"type":"if_start","cond":"other"})", "◆ 만약 other"},
        {R"({"type":"if_start","cond":3})", "◆ 만약 3"},
        {R"({"type":"if_start","cond":null})", "◆ 만약 None"},
        {R"({"type":"loop_start","start":1,"stop":5,"step":2})", "▶ 반복구간으로 들어감  1 ~ 5 (간격 2)"},
        {R"({"type":"loop_start"})", "▶ 반복구간으로 들어감  1 ~ 10 (간격 1)"},
        {R"({"type":"loop_start","start":-3,"stop":"9"})", "▶ 반복구간으로 들어감  -3 ~ 9 (간격 1)"},
    };
    expect_descriptions(cases, FakeKeyboardLayout::us());
}

TEST(DescribeStep, TableLoops) {
    // The table is named by the last part of its path, or as a pasted table when "path" is
    // missing, empty or not a text. Rows count only when they are a list, so an object gives 0,
    // while a list holding one empty row gives 1. An empty or non-list header reads as no header.
    // In the path cases a drive or a network share is a root and has no name of its own:
    // "\\server\share" gives nothing, but a file below it gives its name. A trailing slash or "."
    // is skipped, and a final ".." gives an empty name.
    const std::vector<Case> cases = {
        {R"({"type":"data_start","path":"C:\\data\\고객.csv","rows":[["a"],["b"]],"header":["이름","전화"]})",
         "▤ 표 반복 시작 — 고객.csv (2행, 머리글: 이름, 전화)"},
        {R"({"type":"data_start","rows":[["a","b"]]})", "▤ 표 반복 시작 — 붙여넣은 표 (1행, 머리글 없음)"},
        {R"({"type":"data_start","path":"","rows":[]})", "▤ 표 반복 시작 — 붙여넣은 표 (0행, 머리글 없음)"},
        {R"({"type":"data_start","path":5,"rows":{"a":1}})",
         "▤ 표 반복 시작 — 붙여넣은 표 (0행, 머리글 없음)"},
        {R"({"type":"data_start","header":[],"rows":[[]]})",
         "▤ 표 반복 시작 — 붙여넣은 표 (1행, 머리글 없음)"},
        {R"({"type":"data_start","header":[1,null,"it's"]})",
         "▤ 표 반복 시작 — 붙여넣은 표 (0행, 머리글: 1, None, it's)"},
        {R"({"type":"data_start","header":"이름"})", "▤ 표 반복 시작 — 붙여넣은 표 (0행, 머리글 없음)"},
        // Windows path rules, whatever machine runs this.
        {R"({"type":"data_start","path":"D:/표/주문.xlsx"})",
         "▤ 표 반복 시작 — 주문.xlsx (0행, 머리글 없음)"},
        {R"({"type":"data_start","path":"D:/표/"})", "▤ 표 반복 시작 — 표 (0행, 머리글 없음)"},
        {R"({"type":"data_start","path":"C:표.csv"})", "▤ 표 반복 시작 — 표.csv (0행, 머리글 없음)"},
        {R"({"type":"data_start","path":"C:"})", "▤ 표 반복 시작 —  (0행, 머리글 없음)"},
        {R"({"type":"data_start","path":"C:\\"})", "▤ 표 반복 시작 —  (0행, 머리글 없음)"},
        {R"({"type":"data_start","path":"\\\\server\\share"})", "▤ 표 반복 시작 —  (0행, 머리글 없음)"},
        {R"({"type":"data_start","path":"\\\\server\\share\\a.csv"})",
         "▤ 표 반복 시작 — a.csv (0행, 머리글 없음)"},
        {R"({"type":"data_start","path":"a\\b\\.."})", "▤ 표 반복 시작 —  (0행, 머리글 없음)"},
        {R"({"type":"data_start","path":"a\\b\\."})", "▤ 표 반복 시작 — b (0행, 머리글 없음)"},
        {R"({"type":"data_start","path":"표.csv"})", "▤ 표 반복 시작 — 표.csv (0행, 머리글 없음)"},
    };
    expect_descriptions(cases, FakeKeyboardLayout::us());
}

TEST(DescribeStep, Dividers) {
    // 36 is the first length at which the closing line reaches its minimum of 4 dashes; 35 still
    // leaves 5.
    const std::string thirty_six(36, 'x');
    const std::string thirty_five(35, 'x');
    // After the text come 40 dashes less its length, but at least 4: two characters leave 38, and
    // 72 still leave 4. The length is in characters, as the two Korean syllables take 6 bytes and
    // would otherwise leave 34. White space around the text is trimmed first, and a text that is
    // then empty, or was no text, gives a plain line of 50.
    const std::vector<Case> cases = {
        {R"({"type":"divider","text":"구분"})", "──── 구분 " + dashes(38)},
        {R"({"type":"divider","text":"  구분\t"})", "──── 구분 " + dashes(38)},
        {R"({"type":"divider","text":"　제목　"})", "──── 제목 " + dashes(38)},  // ideographic spaces
        {R"({"type":"divider"})", dashes(50)},
        {R"({"type":"divider","text":""})", dashes(50)},
        {R"({"type":"divider","text":" \n "})", dashes(50)},
        {R"({"type":"divider","text":5})", dashes(50)},
        {"{\"type\":\"divider\",\"text\":\"" + thirty_five + "\"}", "──── " + thirty_five + " " + dashes(5)},
        {"{\"type\":\"divider\",\"text\":\"" + thirty_six + "\"}", "──── " + thirty_six + " " + dashes(4)},
        {"{\"type\":\"divider\",\"text\":\"" + thirty_six + thirty_six + "\"}",
         "──── " + thirty_six + thirty_six + " " + dashes(4)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe_step(parse(c.step), FakeKeyboardLayout::us()), c.want) << c.step;
    }
}

TEST(DescribeStep, OffAndRetryMarks) {
    // The off mark goes in front and the retry mark behind, so both can surround the text of any
    // kind, block steps included. "off" counts by truth, whereas "retry" is read as a number: the
    // text "3" gives three retries and 0 gives no mark. The wait between retries is not shown.
    const std::vector<Case> cases = {
        {R"({"type":"delay","sec":1.0,"off":true,"retry":2})", "⊘ 지연 1.0초  [실패 시 2회 재시도]"},
        {R"({"type":"delay","sec":1.0,"retry":0})", "지연 1.0초"},
        {R"({"type":"delay","sec":1.0,"off":false})", "지연 1.0초"},
        {R"({"type":"delay","sec":1.0,"off":"0"})", "⊘ 지연 1.0초"},  // a non-empty text is truthy
        {R"({"type":"delay","sec":1.0,"retry":"3"})", "지연 1.0초  [실패 시 3회 재시도]"},
        {R"({"type":"else","off":1})", "⊘ ◈ 아니면"},
        {R"({"type":"call","name":"x","retry":1,"retry_wait_ms":500})",
         "매크로 호출 → x  [실패 시 1회 재시도]"},
    };
    expect_descriptions(cases, FakeKeyboardLayout::us());
}

TEST(DescribeStep, UnknownKindsShowTheirKeys) {
    // An unknown kind prints the whole step with its keys sorted. An "off" or "retry" that already
    // shows as a mark is left out of that print, but a false "off" or a zero "retry" has no mark
    // and stays in. Kinds are matched by case, so "Key" lands here. A text holding a single quote
    // is printed in double quotes.
    const std::vector<Case> cases = {
        {R"({})", "{}"},
        {R"({"type":5})", "{'type': 5}"},
        {R"({"x":1,"type":"foo"})", "{'type': 'foo', 'x': 1}"},
        {R"({"type":"foo","off":false})", "{'off': False, 'type': 'foo'}"},
        {R"({"type":"foo","off":true})", "⊘ {'type': 'foo'}"},
        {R"({"type":"foo","off":true,"retry":2})", "⊘ {'type': 'foo'}  [실패 시 2회 재시도]"},
        {R"({"type":"foo","retry":0})", "{'retry': 0, 'type': 'foo'}"},
        {R"({"type":"Key","key":"a"})", "{'key': 'a', 'type': 'Key'}"},
        {R"({"type":null,"memo":"it's"})", "{'memo': \"it's\", 'type': None}"},
        {R"({"type":"foo","v":[1.5,{"b":true}]})", "{'type': 'foo', 'v': [1.5, {'b': True}]}"},
    };
    expect_descriptions(cases, FakeKeyboardLayout::us());
    // Not an object at all: nothing to show.
    EXPECT_EQ(describe_step(Json::array({1, 2}), FakeKeyboardLayout::us()), "{}");
}

TEST(DescribeStep, EveryKindHasItsOwnText) {
    // A kind added to kStepKinds without a text of its own would print as an unknown one, starting
    // with a brace, and fail here.
    for (const std::string_view kind : kStepKinds) {
        Json step = Json::object();
        // The step has nothing but its type, so each kind must also manage with its defaults.
        step["type"] = std::string(kind);
        const std::string text = describe_step(step, FakeKeyboardLayout::us());
        EXPECT_FALSE(text.starts_with("{")) << kind << ": " << text;
        // Without a keyboard argument the process keyboard answers; no kind
        // but a "vk:" key asks it.
        EXPECT_EQ(describe_step(step), text) << kind;
    }
}

TEST(DescribeHelpers, PointsConditionsAndActions) {
    // The point helper ignores "here"; the mouse text puts its own words in place of the point.
    EXPECT_EQ(describe_point(parse(R"({"x":3,"y":4,"here":true})")), "(3, 4)");
    EXPECT_EQ(describe_point(parse(R"({"x":3,"y":4,"win":"제목"})")), "(3, 4) [제목 기준]");
    // A "win" that is not a text still counts as set, so the mark appears with an empty title.
    EXPECT_EQ(describe_point(parse(R"({"x":3,"y":4,"win":7})")), "(3, 4) [ 기준]");
    EXPECT_EQ(describe_point(parse(R"({})")), "(0, 0)");
    // "false" in quotes is a non-empty text and therefore true, so the condition is negated.
    EXPECT_EQ(describe_condition(parse(R"({"cond":"window","title":"a","negate":"false"})")),
              "창 [a] 이 없으면");
    // "press" and "down" share a label, as do "release" and "up". A name not known, including
    // "Click" with a capital or an empty one, comes back unchanged.
    const std::pair<std::string, std::string> actions[] = {
        {"click", "클릭"},      {"double", "더블클릭"}, {"press", "누르기"},
        {"down", "누르기"},     {"release", "떼기"},    {"up", "떼기"},
        {"tap", "누르고 떼기"}, {"Click", "Click"},     {"", ""},
    };
    for (const auto& [action, label] : actions) EXPECT_EQ(mouse_action_label(action), label) << action;
}

}  // namespace
}  // namespace tav
