// One step at a time on the fake desktop: what each kind sends, when, and
// which error texts it returns.
#include "runner/step_executor.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "png_maker.h"
#include "run_harness.h"

namespace tav::testing {
namespace {

using std::chrono::milliseconds;
using Events = std::vector<std::string>;

// The runner is built from the members above it, so they must stay declared before it. It sees
// later changes to them: tests assign settings after construction and the next step follows the
// new values. Time is the fake desktop's own clock, which starts at 0 for each test and keeps
// running across several run() calls.
struct StepFixture : ::testing::Test {
    FakeDesktop desktop;
    RunContext context;
    Settings settings = Json::object();
    std::vector<Macro> macros;
    Runner runner{desktop, context, settings, macros};

    StepResult run(std::string_view step_json) { return run_step(runner, json_of(step_json)); }

    // Events as "text@ms".
    Events timed() const {
        Events out;
        for (const auto& e : desktop.events) out.push_back(fmt("{}@{}", e.what, e.at.count()));
        return out;
    }
};

// --- Keys -------------------------------------------------------------------------------

TEST_F(StepFixture, TapHoldIsTheLongerOfStepAndSetting) {
    struct Case {
        std::string step;
        std::string settings;
        Events want;
    };
    // The hold in seconds is cut to whole milliseconds, 0.0199 giving 19, and compared with
    // key_hold_ms; the larger wins. Negative numbers and texts count as 0, so the last two cases
    // release in the same millisecond.
    const Case cases[] = {
        {R"({"type":"key","key":"a","hold":0.05})", R"({"key_hold_ms":30})", {"key a down@0", "key a up@50"}},
        {R"({"type":"key","key":"a","hold":0})", R"({"key_hold_ms":30})", {"key a down@0", "key a up@30"}},
        {R"({"type":"key","key":"a","hold":0.0199})",
         R"({"key_hold_ms":-5})",
         {"key a down@0", "key a up@19"}},
        {R"({"type":"key","key":"a","hold":-2})", "{}", {"key a down@0", "key a up@0"}},
        {R"({"type":"key","key":"a","hold":"2"})", R"({"key_hold_ms":"40"})", {"key a down@0", "key a up@0"}},
    };
    for (const auto& c : cases) {
        // A new desktop for each case restarts the clock, so the expected times can be absolute.
        FakeDesktop d;
        const Settings s = json_of(c.settings);
        Runner r{d, context, s, macros};
        ASSERT_TRUE(run_step(r, json_of(c.step)).has_value());
        Events got;
        for (const auto& e : d.events) got.push_back(fmt("{}@{}", e.what, e.at.count()));
        EXPECT_EQ(got, c.want) << c.step << " " << c.settings;
    }
}

TEST_F(StepFixture, SingleKeysAndCombinations) {
    // A plus sign is both separator and key name, so "shift+num+" must split into shift and num+.
    // Modifiers go down in the written order and come up in reverse, around the main key.
    const std::pair<std::string, Events> cases[] = {
        {"num+", {"key num+ down", "key num+ up"}},
        {"+", {"key + down", "key + up"}},
        {"ctrl+c", {"key ctrl down", "key c down", "key c up", "key ctrl up"}},
        {"ctrl+alt+1",
         {"key ctrl down", "key alt down", "key 1 down", "key 1 up", "key alt up", "key ctrl up"}},
        {"shift+num+", {"key shift down", "key num+ down", "key num+ up", "key shift up"}},
        {"ctrl+", {}},                                           // no main key: nothing at all
        {"ctrl_l+c", {"key ctrl_l+c down", "key ctrl_l+c up"}},  // only group names are modifiers
        {"가", {"key 가 down", "key 가 up"}},
    };
    for (const auto& [key, want] : cases) {
        desktop.events.clear();
        ASSERT_TRUE(run(R"({"type":"key","key":")" + key + "\"}").has_value());
        EXPECT_EQ(desktop.event_texts(), want) << key;
    }
}

TEST_F(StepFixture, PressAndReleaseActions) {
    // Action names are matched exactly, case included. An unknown one sends nothing, yet the step
    // succeeds and the run goes on.
    const std::pair<std::string, Events> cases[] = {
        {"press", {"key q down"}},
        {"down", {"key q down"}},
        {"release", {"key q up"}},
        {"up", {"key q up"}},
        {"Tap", {}},
        {"hold", {}},
    };
    for (const auto& [action, want] : cases) {
        desktop.events.clear();
        ASSERT_TRUE(run(R"({"type":"key","key":"q","action":")" + action + "\"}").has_value());
        EXPECT_EQ(desktop.event_texts(), want) << action;
    }
}

// --- Text -------------------------------------------------------------------------------

TEST_F(StepFixture, TypesCharacterByCharacterWithTheDelayAfterEach) {
    settings = json_of(R"({"type_delay_ms":20})");
    ASSERT_TRUE(run(R"({"type":"text","text":"a\n😀"})").has_value());
    // The emoji counts as one character although it takes several bytes. The delay also follows
    // the last character, hence 3 x 20 = 60 ms in total.
    EXPECT_EQ(timed(), (Events{"type a@0", "type \n@20", "type 😀@40"}));
    EXPECT_EQ(desktop.elapsed(), milliseconds(60));
}

TEST_F(StepFixture, PastesTheWholeTextOrTypesWhenTheClipboardFails) {
    // Row fields replace the {name} placeholders before the text is sent, so the paste and the
    // typing fallback work on the same filled-in text.
    runner.row_fields = {{"이름", "홍"}};
    ASSERT_TRUE(run(R"({"type":"text","text":"{이름}님","paste":true})").has_value());
    EXPECT_EQ(desktop.event_texts(), (Events{"paste 홍님"}));

    desktop.events.clear();
    // A failed paste is not an error of the step: the text is typed one character at a time
    // instead.
    desktop.paste_works = false;
    ASSERT_TRUE(run(R"({"type":"text","text":"{이름}님","paste":true})").has_value());
    EXPECT_EQ(desktop.event_texts(), (Events{"type 홍", "type 님"}));
}

// --- Delay ------------------------------------------------------------------------------

TEST_F(StepFixture, DelaySeconds) {
    // A missing, negative or textual "sec" waits 0 ms instead of failing the step.
    const std::pair<std::string, milliseconds> cases[] = {
        {R"({"type":"delay","sec":1.25})", milliseconds(1250)},
        {R"({"type":"delay","sec":2})", milliseconds(2000)},
        {R"({"type":"delay"})", milliseconds(0)},
        {R"({"type":"delay","sec":-1})", milliseconds(0)},
        {R"({"type":"delay","sec":"3"})", milliseconds(0)},
    };
    for (const auto& [step, want] : cases) {
        FakeDesktop d;
        Runner r{d, context, settings, macros};
        ASSERT_TRUE(run_step(r, json_of(step)).has_value());
        EXPECT_EQ(d.elapsed(), want) << step;
    }
}

// --- Mouse ------------------------------------------------------------------------------

TEST_F(StepFixture, MouseActions) {
    struct Case {
        std::string step;
        Events want;
    };
    // A button or wheel event comes 20 ms after the step begins, even with "here", where no move
    // is sent. The click then lasts the 10 ms of click_hold_ms, and a double click starts again 60
    // ms after the first release: 20, 30, 90, 100. A missing button acts as "none", which
    // suppresses clicks but not scrolling. An oversized scroll amount is clamped to 2^31 - 1,
    // unlike coordinates, which wrap.
    const Case cases[] = {
        {R"({"type":"mouse","x":10,"y":20,"button":"left"})",
         {"move 10,20@0", "button left down@20", "button left up@30"}},
        {R"({"type":"mouse","x":10,"y":20,"button":"none","action":"click"})", {"move 10,20@0"}},
        {R"({"type":"mouse","x":10,"y":20})", {"move 10,20@0"}},
        {R"({"type":"mouse","here":true,"button":"none"})", {}},
        {R"({"type":"mouse","x":1,"y":2,"button":"right","action":"double"})",
         {"move 1,2@0", "button right down@20", "button right up@30", "button right down@90",
          "button right up@100"}},
        {R"({"type":"mouse","here":true,"button":"middle","action":"press"})", {"button middle down@20"}},
        {R"({"type":"mouse","here":true,"button":"left","action":"up"})", {"button left up@20"}},
        {R"({"type":"mouse","here":true,"button":"none","action":"scroll","amount":-3})", {"wheel -3@20"}},
        {R"({"type":"mouse","here":true,"button":"left","action":"scroll","amount":99999999999})",
         {"wheel 2147483647@20"}},
        {R"({"type":"mouse","here":true,"button":"left","action":"scroll"})", {}},
        {R"({"type":"mouse","here":true,"button":"left","action":"move"})", {}},
        {R"({"type":"mouse","x":10.9,"y":-3.2})", {"move 10,-3@0"}},
        {R"({"type":"mouse","x":4294967301,"y":0})", {"move 5,0@0"}},  // the low 32 bits count
    };
    for (const auto& c : cases) {
        FakeDesktop d;
        const Settings s = json_of(R"({"click_hold_ms":10})");
        Runner r{d, context, s, macros};
        ASSERT_TRUE(run_step(r, json_of(c.step)).has_value()) << c.step;
        Events got;
        for (const auto& e : d.events) got.push_back(fmt("{}@{}", e.what, e.at.count()));
        EXPECT_EQ(got, c.want) << c.step;
    }
}

TEST(FakeDesktopButtons, NamesTheRealDesktopIgnoresAreNeitherPressedNorHeld) {
    FakeDesktop desktop;
    // Names are compared exactly, so "Left" is ignored just like an unknown or empty one. If the
    // fake accepted more names than the real desktop, step tests could pass for clicks that never
    // happen.
    for (const char* name : {"x1", "Left", "", "wheel"}) {
        desktop.send_button(name, true);
        EXPECT_TRUE(desktop.held().empty()) << name;
    }
    desktop.send_button("middle", true);
    // An entry in held() is the event text without its direction.
    EXPECT_EQ(desktop.held(), (std::vector<std::string>{"button middle"}));
}

TEST_F(StepFixture, MousePointsRelativeToAWindow) {
    // The step's point is added to the window's left and top: 100 + 5 and 50 + 6.
    desktop.windows = {{1, "메모장", {100, 50, 400, 300}, true}};
    ASSERT_TRUE(run(R"({"type":"mouse","x":5,"y":6,"win":"메모장"})").has_value());
    EXPECT_EQ(desktop.event_texts(), (Events{"move 105,56"}));

    // An empty or non-text title means no window, so the point stays in screen coordinates.
    for (const std::string win : {R"("win":"")", R"("win":5)"}) {
        desktop.events.clear();
        ASSERT_TRUE(run(R"({"type":"mouse","x":5,"y":6,)" + win + "}").has_value());
        EXPECT_EQ(desktop.event_texts(), (Events{"move 5,6"})) << win;
    }

    desktop.events.clear();
    // The window is looked up before anything is sent, so a missing one leaves neither a move nor
    // a click behind.
    const StepResult missing = run(R"({"type":"mouse","x":5,"y":6,"win":"없는 창","button":"left"})");
    EXPECT_EQ(missing, std::unexpected(std::string("기준 창을 찾을 수 없습니다: 없는 창")));
    EXPECT_TRUE(desktop.events.empty());
}

TEST_F(StepFixture, StopDuringTheSettleSkipsTheButton) {
    // The stop at 10 ms falls inside the 20 ms between move and press. The step still returns
    // success, and since the button never went down there is nothing to release.
    desktop.at(milliseconds(10), [this] { context.stop = true; });
    ASSERT_TRUE(run(R"({"type":"mouse","x":1,"y":1,"button":"left"})").has_value());
    EXPECT_EQ(desktop.event_texts(), (Events{"move 1,1"}));
}

TEST_F(StepFixture, StopBetweenTheClicksOfADoubleClick) {
    // The first press comes at 20 ms and the second no sooner than 60 ms after its release, so a
    // stop at 40 ms always precedes the second click. The release of the first is still sent,
    // which keeps the button from staying down.
    desktop.at(milliseconds(40), [this] { context.stop = true; });
    ASSERT_TRUE(run(R"({"type":"mouse","here":true,"button":"left","action":"double"})").has_value());
    EXPECT_EQ(desktop.event_texts(), (Events{"button left down", "button left up"}));
}

// --- Pixel wait -------------------------------------------------------------------------

TEST_F(StepFixture, PixelWaitMatchesDiffersAndTimesOut) {
    desktop.fill_screen(10, 10, Rgb{0x12, 0x34, 0x56});
    EXPECT_TRUE(run(R"({"type":"wait_pixel","x":1,"y":1,"color":"#123456"})").has_value());
    // The first reading comes before any waiting, so a colour that is already there costs no time.
    EXPECT_EQ(desktop.elapsed(), milliseconds(0));

    // A timeout of 0 still allows one reading, and the error reports what it saw.
    const StepResult timeout = run(R"({"type":"wait_pixel","x":2,"y":3,"color":"#ffffff","timeout":0})");
    EXPECT_EQ(timeout, std::unexpected(std::string("색 대기 시간 초과 (2, 3): 기대 #ffffff / 실제 #123456")));
    EXPECT_EQ(desktop.elapsed(), milliseconds(0));

    EXPECT_TRUE(run(R"({"type":"wait_pixel","x":1,"y":1,"color":"#ffffff","until":"differ"})").has_value());
    // The tolerance is inclusive here too: 0x1c - 0x12, 0x3e - 0x34 and 0x60 - 0x56 are each
    // exactly 10.
    EXPECT_TRUE(run(R"({"type":"wait_pixel","x":1,"y":1,"color":"#1c3e60","tol":10})").has_value());
}

TEST_F(StepFixture, PixelWaitPollsUntilTheColourComes) {
    desktop.fill_screen(10, 10, Rgb{0, 0, 0});
    // The change falls between the readings at 100 and 150 ms, so the later one is the first to
    // see it.
    desktop.at(milliseconds(120), [this] { desktop.set_pixel({4, 4}, Rgb{255, 255, 255}); });
    ASSERT_TRUE(run(R"({"type":"wait_pixel","x":4,"y":4,"timeout":1.0,"color":"#ffffff"})").has_value());
    EXPECT_EQ(desktop.elapsed(), milliseconds(150));  // read every 50 ms
}

TEST_F(StepFixture, PixelWaitTimeoutReportsTheLastReading) {
    desktop.fill_screen(10, 10, Rgb{0, 0, 0});
    desktop.at(milliseconds(90), [this] { desktop.set_pixel({4, 4}, Rgb{0xAB, 0x0C, 0x01}); });
    // Readings come at 0, 50 and 100 ms, and the last wait is shortened to 25 ms. The error
    // repeats the expected colour as written in the step, while the actual one is printed in
    // lowercase.
    const StepResult r = run(R"({"type":"wait_pixel","x":4,"y":4,"timeout":0.125,"color":"#FFFFFF"})");
    EXPECT_EQ(r, std::unexpected(std::string("색 대기 시간 초과 (4, 4): 기대 #FFFFFF / 실제 #ab0c01")));
    EXPECT_EQ(desktop.elapsed(), milliseconds(125));  // the last read falls on the timeout
}

TEST_F(StepFixture, PixelWaitOnAnUnreadableScreen) {
    desktop.screen_readable = false;
    // An unreadable pixel never equals the wanted colour, so "differ" is met at once. Waiting for
    // a match instead runs to the timeout, and the message shows the missing reading as #000000.
    // Coordinates left out of the step count as 0.
    EXPECT_TRUE(run(R"({"type":"wait_pixel","color":"#ffffff","until":"differ"})").has_value());
    EXPECT_EQ(desktop.elapsed(), milliseconds(0));
    EXPECT_EQ(run(R"({"type":"wait_pixel","x":7,"color":"#ffffff","timeout":0.1})"),
              std::unexpected(std::string("색 대기 시간 초과 (7, 0): 기대 #ffffff / 실제 #000000")));
    // A colour that cannot be parsed gets its own error, not the timeout message.
    EXPECT_EQ(run(R"({"type":"wait_pixel","color":"white"})"),
              std::unexpected(std::string("색은 #rrggbb 형식이어야 합니다")));
}

// --- Image search -----------------------------------------------------------------------

PixelImage tile(std::uint32_t w, std::uint32_t h) {
    PixelImage img;
    img.width = w;
    img.height = h;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Red changes with the column and green with the row, so each of the 16 pixels of a 4
            // x 4 tile is different. Red runs from 7 to 97, so none equals the black background
            // and the tile can match in one place only. The casts would wrap for larger tiles.
            img.pixels.insert(img.pixels.end(),
                              {static_cast<std::uint8_t>(30 * x + 7), static_cast<std::uint8_t>(50 * y + 3),
                               static_cast<std::uint8_t>(x ^ y), 255});
        }
    }
    return img;
}

struct ImageFixture : StepFixture {
    // The step carries its picture as base64 PNG text, so the tests go through decoding as well as
    // searching.
    std::string image = test::make_rgba_png_base64(tile(4, 4));

    void show_tile_at(ScreenPoint at) {
        const PixelImage t = tile(4, 4);
        for (std::uint32_t y = 0; y < 4; ++y) {
            for (std::uint32_t x = 0; x < 4; ++x) {
                // Pixels are stored row by row, 4 bytes each: x 1, y 2 starts at (2 * 4 + 1) * 4 =
                // 36. Alpha is left out because the screen holds only three channels.
                const std::size_t i = (std::size_t{y} * 4 + x) * 4;
                desktop.set_pixel({at.x + static_cast<std::int32_t>(x), at.y + static_cast<std::int32_t>(y)},
                                  Rgb{t.pixels[i], t.pixels[i + 1], t.pixels[i + 2]});
            }
        }
    }
    std::string step(std::string_view extra) {
        // The extra text goes right behind the image field, so it must be empty or begin with a
        // comma to keep the JSON valid.
        return R"({"type":"find_image","name":"버튼","region":[0,0,60,40],"image":")" + image + "\"" +
               std::string(extra) + "}";
    }
};

TEST_F(ImageFixture, FoundAndClicked) {
    settings = json_of(R"({"click_hold_ms":15})");
    desktop.fill_screen(60, 40, Rgb{0, 0, 0});
    show_tile_at({20, 10});
    ASSERT_TRUE(run(step(R"(,"click":true)")).has_value());
    // The reported point is the centre of the match: 20 + 4 / 2 and 10 + 4 / 2.
    EXPECT_EQ(context.take_log_lines(), (std::vector<std::string>{"    이미지 [버튼] 발견 (22, 12)"}));
    // The click goes to that same point, with 50 ms between move and press instead of the mouse
    // step's 20, then the 15 ms hold from the settings.
    EXPECT_EQ(timed(), (Events{"move 22,12@0", "button left down@50", "button left up@65"}));
}

TEST_F(ImageFixture, FoundWithoutClickOnlyLogs) {
    desktop.fill_screen(60, 40, Rgb{0, 0, 0});
    show_tile_at({20, 10});
    ASSERT_TRUE(run(step("")).has_value());
    EXPECT_EQ(context.take_log_lines(), (std::vector<std::string>{"    이미지 [버튼] 발견 (22, 12)"}));
    EXPECT_TRUE(desktop.events.empty());
}

TEST_F(ImageFixture, SearchesEvery150MsUntilTheTimeout) {
    desktop.fill_screen(60, 40, Rgb{0, 0, 0});
    const StepResult r = run(step(R"(,"timeout":0.4)"));
    EXPECT_EQ(r, std::unexpected(std::string("이미지를 찾지 못했습니다: 버튼 (영역 [0, 0, 60, 40])")));
    // The last wait is cut from 150 to 100 ms, so the final search falls on the timeout itself.
    EXPECT_EQ(desktop.capture_count, 4u);  // at 0, 150, 300 and 400 ms
    EXPECT_EQ(desktop.elapsed(), milliseconds(400));

    // Times given to at() count from the start of the desktop's clock, which already stands at
    // 400. A change due at 700 is in place before the search made at that same moment.
    desktop.at(milliseconds(700), [this] { show_tile_at({8, 8}); });
    ASSERT_TRUE(run(step(R"(,"timeout":10)")).has_value());  // searches at 400, 550 and 700 ms
    EXPECT_EQ(desktop.elapsed(), milliseconds(700));
}

TEST_F(ImageFixture, RegionFromAFileIsClippedToTheScreen) {
    desktop.fill_screen(60, 40, Rgb{0, 0, 0});
    show_tile_at({20, 10});
    // Each side of this region is 4,000,000,000 long, more than a signed 32-bit number holds, so
    // it has to be clipped before a capture of that size is attempted.
    const std::string huge = R"({"type":"find_image","name":"버튼","region":[-2000000000,-2000000000,2000000000,)"
                             R"(2000000000],"image":")" + image + "\"}";
    ASSERT_TRUE(run(huge).has_value());
    EXPECT_EQ(desktop.captured, (std::vector<CaptureRect>{{0, 0, 60, 40}}));

    // Repeated runs of the step in one run reuse its template.
    const StepTemplate* first = *runner.templates.get(image);
    ASSERT_TRUE(run(step("")).has_value());
    EXPECT_EQ(*runner.templates.get(image), first);
    EXPECT_GT(first->decoded_bytes(), 0U);
}

TEST_F(ImageFixture, ErrorsOfTheStep) {
    // "!!" is not base64 at all, while "AAAA" decodes to three bytes that are no picture, so each
    // reaches a different error.
    EXPECT_TRUE(run(R"({"type":"find_image","region":[0,0,10,10],"image":"!!"})")
                    .error()
                    .starts_with("이미지 데이터가 올바르지 않습니다: "));
    EXPECT_TRUE(run(R"({"type":"find_image","region":[0,0,10,10],"image":"AAAA"})")
                    .error()
                    .starts_with("이미지를 읽을 수 없습니다: "));
    // Without a region the step fails; it does not fall back to the whole screen.
    EXPECT_EQ(run(R"({"type":"find_image","image":")" + image + "\"}"),
              std::unexpected(std::string("검색 영역을 지정하세요")));
    desktop.screen_readable = false;
    // A failed capture ends the step with the capture's own message unchanged.
    EXPECT_EQ(run(step("")), std::unexpected(desktop.capture_error));
}

TEST_F(ImageFixture, PauseHoldsTheNextSearch) {
    desktop.fill_screen(60, 40, Rgb{0, 0, 0});
    // The step begins while paused, and the pause must end before the first capture. Even with a
    // timeout of 0 one search still follows, so the 500 ms hold delays the search without
    // replacing it.
    context.pause = true;
    desktop.at(milliseconds(500), [this] { context.pause = false; });
    const StepResult r = run(step(R"(,"timeout":0)"));
    EXPECT_FALSE(r.has_value());
    EXPECT_EQ(desktop.capture_count, 1u);
    EXPECT_EQ(desktop.elapsed(), milliseconds(500));
}

// --- Run ---------------------------------------------------------------------------------

TEST_F(StepFixture, RunStepChoosesShellOrProcess) {
    // The listed files decide where a command with spaces ends. The known app.exe path is taken
    // whole, and "-x  y" keeps its double space as the arguments. "notepad  C:\\a b.txt" matches
    // no file, so it is split at the first gap.
    desktop.files = {"C:\\문서\\보고서.txt", "C:\\s\\JOB.BAT", "C:\\Program Files\\App\\app.exe"};
    struct Case {
        std::string step;
        Events want;
    };
    // Addresses and documents are opened through the shell, programs are started directly and
    // batch files go through cmd.exe. A separate "args" text is split by its quotes and quoted
    // again only where needed: 'd' becomes d, "b c" keeps its quotes.
    const Case cases[] = {
        {R"({"type":"run","cmd":"https://example.com/?q=1","wait":true})", {"open https://example.com/?q=1"}},
        {R"({"type":"run","cmd":"C:\\문서\\보고서.txt"})", {"open C:\\문서\\보고서.txt"}},
        {R"({"type":"run","cmd":"C:\\s\\JOB.BAT"})",
         {"start cmd.exe /e:ON /v:OFF /d /c \"\"C:\\s\\JOB.BAT\"\""}},
        {R"({"type":"run","cmd":"C:\\Program Files\\App\\app.exe"})",
         {"start \"C:\\Program Files\\App\\app.exe\""}},
        {R"({"type":"run","cmd":"C:\\Program Files\\App\\app.exe -x  y"})",
         {"start \"C:\\Program Files\\App\\app.exe\" -x  y"}},
        {R"({"type":"run","cmd":"notepad"})", {"start \"notepad\" "}},
        {R"({"type":"run","cmd":"notepad  C:\\a b.txt"})", {"start \"notepad\" C:\\a b.txt"}},
        {R"({"type":"run","cmd":"app.exe","args":"a \"b c\" 'd'"})", {"start \"app.exe\" a \"b c\" d"}},
        {R"({"type":"run","cmd":"{1}","args":"{2}"})", {"start \"prog.exe\" \"셀 값\""}},
    };
    // Fields are filled in before the arguments are split, so the single quotes inside the cell
    // group its two words into one argument.
    runner.row_fields = {{"1", "prog.exe"}, {"2", "'셀 값'"}};
    for (const auto& c : cases) {
        desktop.events.clear();
        ASSERT_TRUE(run(c.step).has_value()) << c.step;
        EXPECT_EQ(desktop.event_texts(), c.want) << c.step;
    }
}

TEST_F(StepFixture, RunStepErrors) {
    // Arguments that cannot be split fail the step, with the reason in brackets behind the
    // command.
    EXPECT_EQ(run(R"({"type":"run","cmd":"app.exe","args":"\"open"})"),
              std::unexpected(std::string("실행할 수 없습니다: app.exe (No closing quotation)")));
    // A shell failure is reported by its bare number, a failed process start by the system's text.
    desktop.shell_result = 2;
    EXPECT_EQ(run(R"({"type":"run","cmd":"mailto://x"})"),
              std::unexpected(std::string("실행할 수 없습니다: mailto://x (2)")));
    desktop.start_error = "지정된 파일을 찾을 수 없습니다. (0x80070002)";
    EXPECT_EQ(run(R"({"type":"run","cmd":"없는프로그램"})"),
              std::unexpected(std::string(
                  "실행할 수 없습니다: 없는프로그램 (지정된 파일을 찾을 수 없습니다. (0x80070002))")));
    desktop.start_error.reset();
    // A table cell cannot smuggle a command into a batch file's arguments.
    runner.row_fields = {{"값", "a\"b & calc"}};
    const StepResult batch = run(R"({"type":"run","cmd":"job.bat","args":"'{값}'"})");
    ASSERT_FALSE(batch.has_value());
    EXPECT_TRUE(batch.error().starts_with("실행할 수 없습니다: job.bat ("));
    // The refusal comes before the start, so no process has been created.
    EXPECT_TRUE(desktop.started.empty());
    // Without the double quote the same kind of cell is accepted. The argument contains spaces and
    // is therefore quoted, and cmd.exe reads an ampersand inside quotes as plain text.
    runner.row_fields = {{"값", "b & calc"}};
    ASSERT_TRUE(run(R"({"type":"run","cmd":"job.bat","args":"'{값}'"})").has_value());
    ASSERT_EQ(desktop.started.size(), 1u);
    EXPECT_EQ(desktop.started[0].command_line, "cmd.exe /e:ON /v:OFF /d /c \"\"job.bat\" \"b & calc\"\"");
}

TEST_F(StepFixture, RunStepWaitsForTheProgram) {
    desktop.process_runs_for = milliseconds(1000);
    ASSERT_TRUE(run(R"({"type":"run","cmd":"app.exe","args":"-x","wait":true})").has_value());
    EXPECT_EQ(desktop.elapsed(), milliseconds(1000));  // checked every 200 ms

    desktop.process_runs_for = milliseconds(60000);
    // The second run begins at 1000 ms and its checks would fall at 1400 and 1600. The stop at
    // 1500 must end the wait within 20 ms, not at the next check, and the step still succeeds.
    desktop.at(milliseconds(1500), [this] { context.stop = true; });
    ASSERT_TRUE(run(R"({"type":"run","cmd":"app.exe","args":"-x","wait":true})").has_value());
    EXPECT_LE(desktop.elapsed(), milliseconds(1520));
    // The context is shared by the whole test, so the flag is cleared to keep the stop out of the
    // runs below.
    context.stop = false;

    // A failed query of the process state ends a waiting step with an error. It cannot affect the
    // run without "wait" below, which returns right after the start.
    desktop.process_state_error = "핸들이 잘못되었습니다.";
    EXPECT_EQ(run(R"({"type":"run","cmd":"app.exe","args":"-x","wait":true})"),
              std::unexpected(std::string("실행할 수 없습니다: app.exe (핸들이 잘못되었습니다.)")));
    const auto before = desktop.elapsed();
    ASSERT_TRUE(run(R"({"type":"run","cmd":"app.exe","args":"-x"})").has_value());  // no wait, no check
    EXPECT_EQ(desktop.elapsed(), before);
}

// --- Activate ---------------------------------------------------------------------------

TEST_F(StepFixture, ActivateFailsAfterTheTimeout) {
    // A timeout of 0 still makes one attempt. The bracketed reason appears only when no window has
    // the title; the window below is found but refuses to come up, so its error has none.
    EXPECT_EQ(run(R"({"type":"activate","title":"없음","timeout":0})"),
              std::unexpected(std::string("창을 활성화하지 못했습니다: 없음 (그런 제목의 창이 없음)")));
    EXPECT_EQ(desktop.elapsed(), milliseconds(0));

    desktop.windows = {{1, "고집 센 창", {}, false}};
    EXPECT_EQ(run(R"({"type":"activate","title":"고집","timeout":1})"),
              std::unexpected(std::string("창을 활성화하지 못했습니다: 고집")));
    EXPECT_EQ(desktop.activation_attempts, 6u);  // at 0, 200, ..., 1000 ms
    EXPECT_EQ(desktop.elapsed(), milliseconds(1000));
}

TEST_F(StepFixture, ActivateSettlesAfterTheWindowComesUp) {
    desktop.windows = {{1, "메모장", {}, true}};
    // Attempts at 0 and 200 ms find nothing, and the one at 400 is the first after the window
    // appears at 300. A 100 ms settle follows, giving 500. The step names no timeout, so the
    // default must reach at least to 400 ms.
    desktop.at(milliseconds(300), [this] { desktop.windows.push_back({2, "계산기", {}, true}); });
    // The filled-in title "계산" is only part of the window's title, which is enough without
    // "exact".
    runner.row_fields = {{"창", "계산"}};
    ASSERT_TRUE(run(R"({"type":"activate","title":"{창}"})").has_value());
    EXPECT_EQ(timed(), (Events{"activate 계산기@400"}));
    EXPECT_EQ(desktop.elapsed(), milliseconds(500));

    ASSERT_TRUE(run(R"({"type":"activate","title":"계산기","exact":true})").has_value());  // already in front
    EXPECT_EQ(desktop.elapsed(), milliseconds(600));
    // A window already in front gets no second activation, though the step still spends the 100 ms
    // settle.
    EXPECT_EQ(desktop.events.size(), 1u);
}

// --- Other kinds ------------------------------------------------------------------------

TEST_F(StepFixture, UnknownKindsAndMarkersSucceedWithoutActing) {
    // Unknown, missing and non-text types and the divider all count as success, so one such step
    // does not stop a macro.
    for (const std::string step : {R"({"type":"nope"})", R"({})", R"({"type":7})", R"({"type":"divider"})"}) {
        EXPECT_TRUE(run(step).has_value()) << step;
    }
    EXPECT_TRUE(desktop.events.empty());
}

TEST_F(StepFixture, EachAttemptCountsItsKindUnlessDry) {
    // The scope must be open before the steps run and still be open when counted() is read. Of the
    // three runs only the first is counted: "else" has no entry, and the second delay is a dry
    // run.
    CountingScope counting;
    ASSERT_TRUE(run(R"({"type":"delay"})").has_value());
    ASSERT_TRUE(run(R"({"type":"else"})").has_value());
    context.dry_run = true;
    ASSERT_TRUE(run(R"({"type":"delay"})").has_value());
    EXPECT_EQ(CountingScope::counted().kinds,
              (std::map<UsageStepKind, std::uint32_t>{{UsageStepKind::Delay, 1}}));
}

}  // namespace
}  // namespace tav::testing
