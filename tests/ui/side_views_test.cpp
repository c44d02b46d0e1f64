// The side views against a hand-built engine in headless frames: opening by name, the
// bodies drawn through the dialog host, and what their buttons change in the engine
// (find, schedule, backups, snippets, prompts and bulk changes).
#include "ui/views/side_views.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/json.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/undo.h"
#include "main_window_harness.h"
#include "tvr/atomic_write.h"
#include "tvr/macro_file.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_app/app_ui.h"
#include "ui/shell/key_codes.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/views/schedule_form.h"
#include "ui/views/view_jobs.h"

namespace tav::ui {
namespace {

using test::MainWindowFixture;

std::vector<Step> steps_from_json(std::string_view json_array) {
    std::vector<Step> steps;
    // The parsed array is a temporary, but as the range expression itself it stays alive for the
    // whole loop.
    for (const Json& s : Json::parse(json_array)) steps.push_back(s);
    return steps;
}

// The view body as the dialog host runs it (taken out, drawn, put back unless closed or
// replaced), drawn straight into the test window.
void draw_side_view(MainApp& app) {
    // The app holds no view while the body is drawn, so one found there afterwards was set by the
    // body itself.
    ViewKind view = std::exchange(app.side_view, ViewKind{view_kind::None{}});
    if (!has_side_view(view)) return;
    const bool close = show_view(app, view);
    // A view opened by the body wins over the old one, which is then dropped. If the body asked to
    // close and opened nothing, the app is left without a view.
    if (!has_side_view(app.side_view) && !close) app.side_view = std::move(view);
}

struct SideViewFixture : MainWindowFixture {
    explicit SideViewFixture(bool with_engine = true, int font_size = 10)
        : MainWindowFixture(with_engine, font_size) {
        ui.draw = [this] { draw_side_view(app); };
    }
    // The macro goes into the engine alone; the app's snapshot doesn't have it until next_frame()
    // takes a new one.
    void add_macro(std::string name, std::string_view steps, Json properties = Json::object()) {
        engine()->macros.push_back(Macro{std::move(name), steps_from_json(steps), std::move(properties)});
    }
    // Runs the queued jobs and takes a snapshot, as the next frame would.
    std::optional<std::string> next_frame() {
        // The jobs run before the snapshot is taken, so it shows their results. The text is what a
        // job had to report, and nullopt where it had nothing to say.
        auto text = run_jobs();
        take_snapshot(app, *engine());
        return text;
    }
    std::vector<app_event::Toast> toasts() { return harness->take_events_of<app_event::Toast>(); }
};

// --- Opening.

TEST(OpenView, NamesOpenTheirViewsAndEverythingElseClosesTheOpenOne) {
    struct Case {
        const char* name;
        std::optional<std::size_t> macro;
        // The numbers follow the order of the alternatives in ViewKind, so reordering those means
        // changing this table.
        std::size_t expected_index;  // variant index of ViewKind; 0 = none
    };
    // Names are matched with their case. Preflight, schedule and find need a macro and give no
    // view without one, while snippets opens either way.
    const std::vector<Case> cases = {
        {"help", std::nullopt, 1},
        {"about", std::nullopt, 2},
        {"log", std::nullopt, 3},
        {"recent", std::nullopt, 4},
        {"backups", std::nullopt, 5},
        {"preflight", 0, 6},
        {"schedule", 0, 7},
        {"find", 0, 8},
        {"snippets", std::nullopt, 9},
        {"preflight", std::nullopt, 0},
        {"schedule", std::nullopt, 0},
        {"find", std::nullopt, 0},
        {"Find", 0, 0},
        {"FIND", 0, 0},
        {"nothing", 0, 0},
    };
    for (const bool with_engine : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (with_engine ? " with engine" : " in the preview"));
            SideViewFixture f(with_engine);
            if (with_engine) f.add_macro("가", "[]");
            // A view is open beforehand, so index 0 proves that the name closed it and not merely
            // that nothing was opened.
            f.app.side_view = view_kind::About{};
            open_view(f.app, c.name, c.macro);
            EXPECT_EQ(f.app.side_view.index(), c.expected_index);
            EXPECT_FALSE(f.app.settings_open);
        }
    }
}

// Settings is a screen of its own rather than a side view: it raises two flags, and the open log
// view stays where it was.
TEST(OpenView, SettingsOpensTheScreenAndLeavesTheSideView) {
    SideViewFixture f;
    f.app.side_view = view_kind::Log{};
    open_view(f.app, "settings", std::nullopt);
    EXPECT_TRUE(f.app.settings_open);
    EXPECT_TRUE(f.app.refresh_pending);
    EXPECT_EQ(f.app.side_view, ViewKind(view_kind::Log{}));
}

// Without an engine there is nothing to read or to check an index against, so macro 3 is accepted
// as given and the schedule gets its defaults. The lists of findings and snippets stay empty.
TEST(OpenView, ThePreviewShowsDefaultsAndEmptyLists) {
    SideViewFixture f(false);
    open_view(f.app, "help", std::nullopt);
    EXPECT_EQ(f.app.side_view, ViewKind(view_kind::Help{"단축키를 지정하고 매크로를 실행합니다."}));
    open_view(f.app, "schedule", 3);
    EXPECT_EQ(f.app.side_view, ViewKind(view_kind::Schedule{3, 30, "off", "09:00"}));
    open_view(f.app, "preflight", 0);
    EXPECT_EQ(f.app.side_view, ViewKind(view_kind::Preflight{0, {}}));
    open_view(f.app, "snippets", 1);
    EXPECT_EQ(f.app.side_view, ViewKind(view_kind::Snippets{{}, {}, 1}));
}

TEST(OpenView, HelpListsTheHotkeysInOrder) {
    SideViewFixture f;
    {
        auto e = f.engine();
        // One key is set, one is empty and one is missing from the settings. A hotkey without a
        // value still gets its line, with nothing after the colon.
        e->settings["run_key"] = "F9";
        e->settings["run_key2"] = "";
        e->settings.erase("turbo_key");
    }
    open_view(f.app, "help", std::nullopt);
    const auto* help = std::get_if<view_kind::Help>(&f.app.side_view);
    ASSERT_NE(help, nullptr);
    const std::string& t = help->text;
    EXPECT_TRUE(t.starts_with("실행 / 중지: F9\n보조 실행 키: \n일시정지 / 재개: ")) << t;
    EXPECT_NE(
        t.find(
            "\n연타 켜기 / 끄기: \n자동 연타(켰을 때): 연타 버튼을 한 번 누르면 계속 · 한 번 더 누르면 멈춤"),
        std::string::npos)
        << t;
    // Counting the line breaks catches an entry that was added or lost without the two text checks
    // noticing.
    EXPECT_EQ(std::ranges::count(t, '\n'), 7);
}

TEST(OpenView, ScheduleFieldsFallBackOneByOne) {
    struct Case {
        const char* schedule;
        view_kind::Schedule expected;
    };
    // A field of the wrong type or out of reach takes its own default and leaves the others alone:
    // 12.5, "45" and a number too large for the field all give 30. A mode such as weekly is kept
    // as it is, and -5 passes here because the range is applied when the view is drawn.
    const std::vector<Case> cases = {
        {"null", {0, 30, "off", "09:00"}},
        {R"({"mode":"daily","time":"07:30","every_min":12.5})", {0, 30, "daily", "07:30"}},
        {R"({"mode":"interval","every_min":-5})", {0, -5, "interval", "09:00"}},
        {R"({"mode":3,"time":930,"every_min":"45"})", {0, 30, "off", "09:00"}},
        {R"({"mode":"weekly","every_min":18446744073709551615})", {0, 30, "weekly", "09:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schedule);
        SideViewFixture f;
        Json props = Json::object();
        // For null no schedule key is written at all, so the first case is a macro that never had
        // a schedule.
        if (Json s = Json::parse(c.schedule); !s.is_null()) props["schedule"] = s;
        f.add_macro("m", "[]", props);
        open_view(f.app, "schedule", 0);
        EXPECT_EQ(f.app.side_view, ViewKind(c.expected));
    }
}

TEST(OpenView, RecentKeepsOnlyExistingFilesInTheirOrder) {
    SideViewFixture f;
    const auto a = f.harness->folder / "가.tvr";
    const auto b = f.harness->folder / "나.tvr";
    tav::test::write_file(a, "x");
    tav::test::write_file(b, "x");
    // Of the four entries, one doesn't exist and one is the folder itself, which exists but isn't
    // a file. Both are dropped, and b stays ahead of a because the list isn't sorted.
    f.engine()->recent_files = {b, f.harness->folder / "없음.tvr", f.harness->folder.path(), a};
    open_view(f.app, "recent", std::nullopt);
    EXPECT_EQ(f.app.side_view, ViewKind(view_kind::Recent{{b, a}}));
}

// --- The pre-run check's view.

TEST(PreflightView, AFindingSelectsItsStepAndRunAsIsQueuesTheRun) {
    SideViewFixture f;
    // The second step calls the macro it belongs to, which is an error; the third uses {x} outside
    // a table loop, which is a warning.
    f.add_macro("점검",
                R"([{"type":"key","key":"a"},{"type":"call","name":"점검"},{"type":"text","text":"{x}"}])");
    // The settings screen is open beforehand to show that choosing a finding closes it, so that
    // the step list can be seen.
    f.app.settings_open = true;
    open_view(f.app, "preflight", 0);
    f.ui.settle();
    EXPECT_NE(f.ui.probe.find("오류 · 2번 · 자기 자신을 호출하고 있습니다 (무한 반복)."), nullptr);
    f.ui.click("경고 · 3번 · '{x}' 은 표 반복 블록 안에서만 값이 채워집니다.");
    EXPECT_FALSE(has_side_view(f.app.side_view));
    // Findings number the steps from 1 and rows count from 0, so step 3 is row 2.
    EXPECT_EQ(f.app.scroll_to_step_row, 2u);
    EXPECT_FALSE(f.app.settings_open);
    // Scrolling is set at once in the app, but the selection in the engine changes through a job
    // and can be checked only after this.
    f.next_frame();
    EXPECT_EQ(f.engine()->selected_macro, 0u);
    EXPECT_EQ(f.engine()->selected_rows, std::vector<std::size_t>{2});

    open_view(f.app, "preflight", 0);
    f.ui.settle();
    f.ui.click("이대로 실행");
    EXPECT_FALSE(has_side_view(f.app.side_view));
    // The button just queues the run; the job is not carried out here.
    EXPECT_EQ(f.app.jobs.size(), 1u);
}

TEST(PreflightView, NoFindingsSaysSoAndAnOutOfRangeMacroAsksForOne) {
    SideViewFixture f;
    f.add_macro("m", R"([{"type":"key","key":"a"}])");
    open_view(f.app, "preflight", 0);
    f.ui.settle();
    EXPECT_NE(f.ui.probe.find("정상 · 점검 결과 문제가 없습니다."), nullptr);
    open_view(f.app, "preflight", 4);
    // The view opens even for an index that has no macro, with one error in place of the check.
    // That finding has no step, so its line below carries no step number.
    EXPECT_EQ(f.app.side_view, ViewKind(view_kind::Preflight{
                                   4, {PreflightFinding{std::nullopt, "매크로를 선택하세요", false}}}));
    f.ui.settle();
    EXPECT_NE(f.ui.probe.find("오류 · 매크로를 선택하세요"), nullptr);
}

// --- Find.

TEST(Find, SearchesFromARowWrapsAndRemembersTheQueryAsTyped) {
    SideViewFixture f;
    f.add_macro("m", R"([{"type":"key","key":"a","memo":"로그인"},{"type":"key","key":"b","memo":"저장"},
                         {"type":"text","text":"ΣΟΦΊΑ 인사"},{"type":"key","key":"c","memo":"ABC"}])");
    struct Case {
        const char* query;
        std::size_t start;
        std::optional<std::size_t> hit;
    };
    // The macro has four steps, so start 9 begins at 9 % 4 = 1. The search for 인사 from row 3 goes
    // through rows 3, 0 and 1 before it hits row 2, a full round.
    const std::vector<Case> cases = {
        {"로그인", 1, 0},   // wraps round to row 0
        {"저장", 1, 1},     // the start row itself
        {"저장", 9, 1},     // a start beyond the end is taken modulo the count
        {"  abc  ", 0, 3},  // trimmed and lower-cased
        {"σοφία", 0, 2},    // the description, under the full Unicode mapping
        {"인사", 3, 2},    {"   ", 0, std::nullopt}, {"없는 말", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // An older query is put in first, so that a failed search can be seen to leave it alone.
        // The message is cleared so that it can't come from the case before.
        f.app.find_query = "이전";
        f.app.status_message.reset();
        const bool found = find_next(f.app, 0, c.query, c.start);
        EXPECT_EQ(found, c.hit.has_value());
        if (c.hit) {
            // The query is trimmed and lower-cased for matching but remembered as typed, spaces
            // included.
            EXPECT_EQ(f.app.find_query, c.query);
            EXPECT_EQ(f.app.scroll_to_step_row, c.hit);
            // The snapshot's selection changes at once, without any job being run, so a further
            // search can start from it.
            EXPECT_EQ(f.app.snapshot.selected_rows, std::vector<std::size_t>{*c.hit});
        } else {
            EXPECT_EQ(f.app.find_query, "이전");
            // The message also quotes the query untrimmed, so three blanks appear as three blanks.
            EXPECT_EQ(f.app.status_message, "‘" + std::string(c.query) + "’을(를) 찾지 못했습니다.");
        }
    }
    EXPECT_FALSE(find_next(f.app, 7, "로그인", 0)) << "a macro out of range finds nothing";
}

TEST(Find, AgainStartsAfterTheLastSelectedRowAndOpensTheViewBeforeAnyHit) {
    SideViewFixture f;
    // The memo x is on rows 0, 2 and 6 of seven, which the searches below count on.
    f.add_macro("m", R"([{"type":"key","memo":"x"},{"type":"key"},{"type":"key","memo":"x"},{"type":"key"},
                         {"type":"key"},{"type":"key"},{"type":"key","memo":"x"}])");
    f.app.snapshot.selected_macro = 0;
    // There is no remembered query yet, so the find view opens for the selected macro instead of a
    // search.
    find_again(f.app);
    EXPECT_EQ(f.app.side_view, ViewKind(view_kind::Find{0, ""}));
    f.app.side_view = view_kind::None{};

    f.app.find_query = "X";
    // The search starts after the last selected row, at row 6. Starting after the first one would
    // have hit row 2.
    f.app.snapshot.selected_rows = {0, 5};
    find_again(f.app);
    EXPECT_EQ(f.app.snapshot.selected_rows, std::vector<std::size_t>{6});
    f.app.snapshot.selected_rows = {2, 1};
    f.app.snapshot.selected_rows = {1, 2};
    find_again(f.app);
    EXPECT_EQ(f.app.snapshot.selected_rows, std::vector<std::size_t>{6}) << "from row 3 on";
    // Row 6 is selected now, so the start is 7, and 7 % 7 = 0 brings the search back to the first
    // row.
    find_again(f.app);
    EXPECT_EQ(f.app.snapshot.selected_rows, std::vector<std::size_t>{0}) << "wraps";
}

TEST(FindView, TypedQueryFindsWithEnterAndABlankQueryIsRefused) {
    SideViewFixture f;
    f.add_macro("m", R"([{"type":"key"},{"type":"key","memo":"로그인 버튼"}])");
    open_view(f.app, "find", 0);
    f.ui.settle();
    // The field is still empty, so the button gives a message and leaves the view open.
    f.ui.click("찾기");
    EXPECT_EQ(f.app.status_message, "찾을 내용을 입력하세요.");
    f.app.status_message.reset();
    f.ui.settle();
    ASSERT_TRUE(has_side_view(f.app.side_view));
    f.ui.click("find_query");
    f.ui.type(" 로그인 ");
    // Enter in the field does the same as the button.
    f.ui.tap(keys::enter);
    f.ui.settle();
    EXPECT_FALSE(has_side_view(f.app.side_view));
    EXPECT_EQ(f.app.find_query, " 로그인 ");
    EXPECT_EQ(f.app.snapshot.selected_rows, std::vector<std::size_t>{1});
    open_view(f.app, "find", 0);
    // Opening the view again fills the field with the last query that had a hit, spaces included.
    EXPECT_EQ(f.app.side_view, ViewKind(view_kind::Find{0, " 로그인 "}));
}

// --- Schedule.

TEST(ScheduleForm, DailyTimesAreReadStrictlyAndWrittenWithTwoDigits) {
    // Hours run from 0 to 23 and minutes from 0 to 59, each written with one or two digits and
    // padded to two. Blanks, seconds, a sign or other text around them make the time invalid;
    // nothing is trimmed or guessed.
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
        {"9:5", "09:05"},        {"09:00", "09:00"},      {"23:59", "23:59"},         {"0:0", "00:00"},
        {"25:00", std::nullopt}, {"9시", std::nullopt},   {"09:00:00", std::nullopt}, {"12:60", std::nullopt},
        {"", std::nullopt},      {" 9:05", std::nullopt}, {"9:05 ", std::nullopt},    {"123:1", std::nullopt},
        {"-1:00", std::nullopt}, {"9:", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(normalize_schedule_time(text), expected);
    }
}

TEST(ScheduleForm, ObjectsByMode) {
    // Off drops the other fields, so an earlier time or interval is not kept in the macro.
    EXPECT_EQ(schedule_to_save({0, 30, "off", "09:00"}), Json::parse(R"({"mode":"off"})"));
    EXPECT_EQ(schedule_to_save({0, 30, "daily", "9:5"}),
              Json::parse(R"({"mode":"daily","time":"09:05","every_min":30,"last":""})"));
    // Only daily reads and normalises the time. The other modes store the text unchanged, even if
    // it is no time at all.
    EXPECT_EQ(schedule_to_save({0, 15, "interval", "아무거나"}),
              Json::parse(R"({"mode":"interval","time":"아무거나","every_min":15,"last":""})"));
    EXPECT_EQ(schedule_to_save({0, 30, "weekly", "x"}),
              Json::parse(R"({"mode":"weekly","time":"x","every_min":30,"last":""})"));
    // A bad daily time gives an error with the message for the user instead of an object, so the
    // caller has nothing to store.
    EXPECT_EQ(schedule_to_save({0, 30, "daily", "25:00"}),
              std::unexpected(std::string("실행 시각을 09:00과 같은 형식으로 입력하세요.")));
}

TEST(ScheduleView, ChoosingDailyAndSavingStoresItAndABadTimeKeepsTheViewOpen) {
    SideViewFixture f;
    f.add_macro("아침 인사", "[]");
    // This puts the new macro into the snapshot before the view is drawn.
    f.next_frame();
    open_view(f.app, "schedule", 0);
    f.ui.settle();
    EXPECT_NE(f.ui.probe.find("아침 인사"), nullptr);
    EXPECT_EQ(f.ui.widget("schedule_mode").hover_text, "사용 안 함");
    // The time field is drawn for the daily mode and is missing while the schedule is off.
    EXPECT_EQ(f.ui.probe.find("schedule_time"), nullptr);
    f.ui.click("schedule_mode");
    f.ui.click("매일");
    ASSERT_NE(f.ui.probe.find("schedule_time"), nullptr);
    f.ui.click("schedule_time");
    // Five backspaces remove the five characters of the default 09:00 before the new time is
    // typed.
    for (int i = 0; i < 5; ++i) f.ui.tap(keys::backspace);
    f.ui.type("25:00");
    f.ui.settle();
    f.ui.click("저장");
    EXPECT_EQ(f.app.status_message, "실행 시각을 09:00과 같은 형식으로 입력하세요.");
    // The time is checked before anything is queued, so a bad one never reaches the engine and the
    // typed text stays in the view.
    EXPECT_TRUE(f.app.jobs.empty());
    f.app.status_message.reset();
    f.ui.settle();
    // The pointer leads into app.side_view and is good only until the next frame, when
    // draw_side_view moves the view out and resets the variant. The time is therefore changed
    // before settle().
    auto* view = std::get_if<view_kind::Schedule>(&f.app.side_view);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->time, "25:00");
    view->time = "7:3";
    f.ui.settle();
    f.ui.click("저장");
    EXPECT_FALSE(has_side_view(f.app.side_view));
    EXPECT_EQ(f.next_frame(), std::nullopt);
    // The typed 7:3 is stored as 07:03, and the untouched interval keeps its default of 30.
    EXPECT_EQ(f.engine()->macros[0].properties["schedule"],
              Json::parse(R"({"mode":"daily","time":"07:03","every_min":30,"last":""})"));
}

TEST(ScheduleView, TheModeComboHasRoomForItsLongestChoiceBesideTheArrow) {
    // Both font sizes are tried because a width that fits the text at one may clip it at the
    // other.
    for (const int font_size : {10, 13}) {
        SCOPED_TRACE(font_size);
        SideViewFixture f(true, font_size);
        f.add_macro("아침 인사", "[]");
        f.next_frame();
        open_view(f.app, "schedule", 0);
        f.ui.settle();
        const WidgetRecord& combo = f.ui.widget("schedule_mode");
        ASSERT_EQ(combo.hover_text, "사용 안 함");
        // The toolkit draws the choice after the frame padding and clips it at the
        // arrow, a square as high as the combo.
        const float text = measure_text(theme_font(ui_state().style, 14), "사용 안 함").x;
        // What is left between the padding and the arrow must hold the whole text: the combo's
        // width, less its height for the square arrow, less the padding on the left.
        EXPECT_GE(combo.rect.GetWidth() - combo.rect.GetHeight() - ImGui::GetStyle().FramePadding.x, text);
    }
}

TEST(ScheduleView, TheIntervalFieldKeepsItsRange) {
    SideViewFixture f;
    f.add_macro("m", "[]", Json::parse(R"({"schedule":{"mode":"interval","every_min":-5}})"));
    open_view(f.app, "schedule", 0);
    f.ui.settle();
    // Opening took -5 as it was; drawing the field raised it to the lowest value allowed. A value
    // set from code is brought into range in the same way, without any typing.
    EXPECT_EQ(std::get<view_kind::Schedule>(f.app.side_view).every_min, 1);
    std::get<view_kind::Schedule>(f.app.side_view).every_min = 999999;
    f.ui.settle();
    EXPECT_EQ(std::get<view_kind::Schedule>(f.app.side_view).every_min, 525600);
}

// --- Bulk changes and prompts.

TEST(BulkViews, DelayChangesOnlyDelayStepsAndRetryZeroRemovesTheKeys) {
    SideViewFixture f;
    f.add_macro("m", R"([{"type":"delay","sec":1},{"type":"key","key":"a","retry":2,"retry_wait_ms":5},
                         {"type":"delay","sec":2},{"type":"delay","sec":3}])");
    // Rows 0 to 2 are chosen, of which row 1 is a key step and must stay as it is. Row 3 is a
    // delay that isn't chosen, so it keeps its 3 seconds.
    f.app.side_view = view_kind::BulkDelay{0, 1500, {0, 1, 2}};
    f.ui.settle();
    f.ui.click("적용");
    EXPECT_FALSE(has_side_view(f.app.side_view));
    EXPECT_EQ(f.next_frame(), std::nullopt);
    {
        auto e = f.engine();
        // The view works in milliseconds and the step in seconds, so 1500 is stored as 1.5.
        EXPECT_EQ(e->macros[0].steps[0]["sec"], 1.5);
        EXPECT_EQ(e->macros[0].steps[1],
                  Json::parse(R"({"type":"key","key":"a","retry":2,"retry_wait_ms":5})"));
        EXPECT_EQ(e->macros[0].steps[2]["sec"], 1.5);
        EXPECT_EQ(e->macros[0].steps[3]["sec"], 3);
    }
    // The one chosen row is not a delay, so nothing can change, and the job returns a message
    // instead.
    f.app.side_view = view_kind::BulkDelay{0, 100, {1}};
    f.ui.settle();
    f.ui.click("적용");
    EXPECT_EQ(f.next_frame(), "동작 목록에서 지연 줄을 선택하세요.");

    // With zero retries both keys go, retry_wait_ms too, although the view holds a wait of 900. A
    // step without retries thus looks like one that never had any.
    f.app.side_view = view_kind::BulkRetry{0, 0, 900, {1, 2}};
    f.ui.settle();
    f.ui.click("적용");
    f.next_frame();
    EXPECT_EQ(f.engine()->macros[0].steps[1], Json::parse(R"({"type":"key","key":"a"})"));
}

TEST(BulkViews, NumberFieldsStayInRange) {
    SideViewFixture f;
    f.add_macro("m", "[]");
    f.app.side_view = view_kind::BulkRetry{0, 50, -3, {}};
    f.ui.settle();
    // Drawing alone brings the values into range, without input and even with no rows chosen: 50
    // retries become 20, and a wait of -3 becomes 0.
    EXPECT_EQ(std::get<view_kind::BulkRetry>(f.app.side_view), (view_kind::BulkRetry{0, 20, 0, {}}));
    f.app.side_view = view_kind::BulkDelay{0, -1, {}};
    f.ui.settle();
    EXPECT_EQ(std::get<view_kind::BulkDelay>(f.app.side_view).ms, 0);
}

TEST(TextPrompt, AppliesTrimmedTextByPurposeAndEnterOnlyOnOneLine) {
    SideViewFixture f;
    f.add_macro("옛 이름", R"([{"type":"key"},{"type":"key"}])");
    f.app.side_view = view_kind::TextPrompt{"옛 이름", text_prompt::RenameMacro{0}};
    f.ui.settle();
    f.ui.click("prompt_text");
    // The text is added to the old name in the field. Trimming takes the blank at the end, while
    // the one before the 2 is now inside the name and stays.
    f.ui.type(" 2 ");
    f.ui.tap(keys::enter);
    f.ui.settle();
    EXPECT_FALSE(has_side_view(f.app.side_view));
    f.next_frame();
    EXPECT_EQ(f.engine()->macros[0].name, "옛 이름 2");

    f.app.side_view = view_kind::TextPrompt{"", text_prompt::StepMemo{0, {0, 1}}};
    f.ui.settle();
    f.ui.click("prompt_text");
    // The memo takes several lines, so each Enter adds a break. Trimming later removes the first
    // and the last one and keeps the one between the two lines.
    f.ui.tap(keys::enter);
    f.ui.type("첫 줄");
    f.ui.tap(keys::enter);
    f.ui.type("둘째 줄");
    f.ui.tap(keys::enter);
    f.ui.settle();
    ASSERT_TRUE(has_side_view(f.app.side_view)) << "Enter adds a line in the memo";
    f.ui.click("확인");
    f.next_frame();
    EXPECT_EQ(f.engine()->macros[0].steps[1]["memo"], "첫 줄\n둘째 줄");
    EXPECT_EQ(f.engine()->undo_stack.back().label, "메모");
}

// --- Snippets.

TEST(SnippetViews, InsertAfterTheLastRowWithItsToastThenDeleteReturnsToTheList) {
    SideViewFixture f;
    f.add_macro("m", R"([{"type":"key","key":"a"},{"type":"key","key":"b"},{"type":"key","key":"c"}])");
    f.engine()->snippets["인사"] = steps_from_json(R"([{"type":"text","text":"안녕"},{"type":"delay","sec":1}])");
    // The last of these rows is 1, so the two steps of the snippet go in at index 2 and the three
    // steps become five.
    f.engine()->selected_rows = {0, 1};
    open_view(f.app, "snippets", 0);
    f.ui.settle();
    f.ui.click("넣기");
    EXPECT_FALSE(has_side_view(f.app.side_view));
    EXPECT_EQ(f.next_frame(), std::nullopt);
    {
        auto e = f.engine();
        ASSERT_EQ(e->macros[0].steps.size(), 5u);
        EXPECT_EQ(e->macros[0].steps[2]["text"], "안녕");
        EXPECT_EQ(e->undo_stack.back().label, "조각 끼워넣기");
    }
    // The toast is looked for after next_frame(), which has run the insert job.
    const auto toasts = f.toasts();
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.back().text, "'인사' 2개 동작을 넣었습니다");
    EXPECT_EQ(toasts.back().ms, 1200u);

    open_view(f.app, "snippets", 0);
    f.ui.settle();
    // The first click replaces the list with a question. That has a button with the same label, so
    // it must be drawn before the second click can find the right one.
    f.ui.click("삭제");
    ASSERT_TRUE(std::holds_alternative<view_kind::DeleteSnippet>(f.app.side_view));
    f.ui.settle();
    EXPECT_NE(f.ui.probe.find("‘인사’ 조각을 삭제할까요?"), nullptr);
    // The rows are read from the engine, since the insertion may have changed the selection set
    // above.
    const std::vector<std::size_t> rows = f.engine()->selected_rows;
    f.ui.click("삭제");
    // The name is gone from the list at once, while the engine still has the snippet until the job
    // runs in next_frame() below.
    EXPECT_EQ(f.app.side_view, ViewKind(view_kind::Snippets{rows, {}, 0})) << "rows and macro carried back";
    f.ui.settle();
    EXPECT_NE(f.ui.probe.find("저장된 조각이 없습니다."), nullptr);
    EXPECT_FALSE(f.ui.widget("선택한 동작을 조각으로 저장…").enabled == false);
    f.next_frame();
    EXPECT_TRUE(f.engine()->snippets.empty());
    // The deletion must reach the file on disk too, or the snippet would be there again when the
    // file is next read.
    EXPECT_EQ(tav::test::read_file(f.harness->folder / "tavrune_snippets.json").find("인사"),
              std::string::npos);
}

TEST(SnippetViews, WithoutAMacroNoInsertOrSaveAndAGoneSnippetIsReported) {
    SideViewFixture f;
    f.add_macro("m", R"([{"type":"key"}])");
    // Without a macro there is no place to insert into and nothing to save from, so those two
    // buttons are not drawn. Deleting needs no macro and stays.
    f.app.side_view = view_kind::Snippets{{}, {"가"}, std::nullopt};
    f.ui.settle();
    EXPECT_EQ(f.ui.probe.find("넣기"), nullptr);
    EXPECT_EQ(f.ui.probe.find("선택한 동작을 조각으로 저장…"), nullptr);
    EXPECT_NE(f.ui.probe.find("삭제"), nullptr);

    f.app.side_view = view_kind::Snippets{{}, {}, 0};
    f.ui.settle();
    // With a macro the button is drawn, but it needs selected rows to save.
    EXPECT_FALSE(f.ui.widget("선택한 동작을 조각으로 저장…").enabled) << "greyed without selected rows";

    auto e = f.engine();
    // Inserting a snippet that no longer exists must tell the user, because nothing was added.
    // Deleting one is not an error, since it is already gone.
    EXPECT_EQ(insert_snippet(*e, std::nullopt, "가", 0), "조각 목록을 다시 열어 저장된 조각을 선택하세요.");
    EXPECT_EQ(delete_snippet(*e, "가"), std::nullopt);
}

// --- Log.

TEST(LogView, ClearEmptiesTheLogAndTheRunsWaitingLines) {
    SideViewFixture f;
    open_view(f.app, "log", std::nullopt);
    f.ui.settle();
    EXPECT_NE(f.ui.probe.find("실행 로그가 없습니다."), nullptr);
    {
        auto e = f.engine();
        append_log_line(*e, "하나");
        // This line waits in the run context and isn't in run_log yet. Emptying run_log alone
        // would leave it to come out through take_log_lines() afterwards.
        e->run_context->push_log("기다리는 줄");
    }
    f.ui.click("지우기");
    // Clearing leaves the log view open, unlike the buttons that finish a view.
    ASSERT_TRUE(has_side_view(f.app.side_view));
    f.next_frame();
    auto e = f.engine();
    EXPECT_TRUE(e->run_log.empty());
    EXPECT_TRUE(e->run_context->take_log_lines().empty());
}

}  // namespace
}  // namespace tav::ui
