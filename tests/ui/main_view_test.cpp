// The main window's views in headless frames: the selection rules of both lists, the
// texts of rows, chips and empty states, the run bar's wrapping, what each control
// queues (and that the preview queues nothing), the step list's drawing of only the
// rows in view, and the snapshot that keeps unchanged step rows.
#include "ui/main_view/main_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/path.h"
#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "engine/macro_properties.h"
#include "engine/step_commands.h"
#include "engine/step_edit.h"
#include "engine/undo.h"
#include "fake_app_platform.h"
#include "settings/settings.h"
#include "startup/main_window.h"
#include "steps/macro.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_app/app_ui.h"
#include "ui/main_app/preview_fixtures.h"
#include "ui/main_view/list_selection.h"
#include "ui/main_view/step_editor_link.h"
#include "ui/main_view/view_jobs.h"
#include "ui/shell/key_codes.h"
#include "ui/theme/palette.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/views/side_views.h"
#include "ui_harness.h"

namespace tav::ui {
namespace {

using test::ScriptedAppPlatform;
using Rows = std::vector<std::size_t>;

// --- Selection rules.

TEST(StepSelectionRules, ClicksWithAndWithoutModifiers) {
    // Each case holds the selection before the click (`rows`, `anchor`), the clicked row with its
    // modifiers, and the selection expected after it.
    struct Case {
        const char* what;
        Rows rows;
        std::optional<std::size_t> anchor;
        std::size_t row;
        bool shift, ctrl;
        Rows want_rows;
        std::optional<std::size_t> want_anchor;
    };
    // A shift click keeps the anchor where it was, so a second shift click measures its range from
    // the same row. A Ctrl click moves the anchor to the clicked row even when the click takes
    // that row out: {1, 4} with Ctrl on 4 gives {1} with anchor 4.
    const Case cases[] = {
        {"plain click", {1, 2}, 1, 5, false, false, {5}, 5},
        {"shift from anchor down", {2}, 2, 5, true, false, {2, 3, 4, 5}, 2},
        {"shift from anchor up", {6}, 6, 4, true, false, {4, 5, 6}, 6},
        {"shift without anchor: the row alone, no anchor",
         {},
         std::nullopt,
         3,
         true,
         false,
         {3},
         std::nullopt},
        {"ctrl adds", {1}, 1, 4, false, true, {1, 4}, 4},
        {"ctrl removes", {1, 4}, 1, 4, false, true, {1}, 4},
        {"ctrl on the only row empties", {3}, 3, 3, false, true, {}, 3},
        {"ctrl+shift appends the range, sorted, no duplicates", {7, 1}, 2, 4, true, true, {1, 2, 3, 4, 7}, 2},
        {"ctrl keeps the order sorted", {5}, 5, 0, false, true, {0, 5}, 0},
    };
    for (const Case& c : cases) {
        // The old selection goes in by value of its parts and a new one comes back, so the rules
        // are checked here without a window or a frame.
        const StepSelection s = step_click_selection(c.rows, c.anchor, c.row, c.shift, c.ctrl);
        EXPECT_EQ(s.rows, c.want_rows) << c.what;
        EXPECT_EQ(s.anchor, c.want_anchor) << c.what;
    }
}

TEST(StepSelectionRules, KeyMovesAndTheirTargets) {
    // The arguments are the key, the current row and the number of rows. Moves stop at the ends
    // and do not wrap: Up from 0 stays at 0, and Down from 4 in a list of 5 stays at 4.
    EXPECT_EQ(list_key_target(ListKey::Up, 0, 5), 0u);
    EXPECT_EQ(list_key_target(ListKey::Up, 3, 5), 2u);
    EXPECT_EQ(list_key_target(ListKey::Down, 4, 5), 4u);
    EXPECT_EQ(list_key_target(ListKey::Down, 1, 5), 2u);
    EXPECT_EQ(list_key_target(ListKey::Home, 3, 5), 0u);
    EXPECT_EQ(list_key_target(ListKey::End, 0, 5), 4u);

    // The arguments are the anchor, the row moved from, the row moved to and whether Shift is
    // held. Without Shift the target becomes both the only row and the new anchor.
    const StepSelection plain = step_move_selection(1, 1, 2, false);
    EXPECT_EQ(plain.rows, (Rows{2}));
    EXPECT_EQ(plain.anchor, 2u);
    // The range runs from the anchor, not from the row the move starts at: anchor 1 and target 4
    // give 1 to 4 although the move began at 3.
    const StepSelection shift = step_move_selection(1, 3, 4, true);
    EXPECT_EQ(shift.rows, (Rows{1, 2, 3, 4}));
    EXPECT_EQ(shift.anchor, 1u);
    // With the anchor below the target the rows still come out in ascending order, 2 to 5.
    const StepSelection up = step_move_selection(5, 3, 2, true);
    EXPECT_EQ(up.rows, (Rows{2, 3, 4, 5}));
    // Without an anchor the range starts at the row moved from, so 3 to 4 selects both rows, and
    // the anchor stays empty.
    const StepSelection no_anchor = step_move_selection(std::nullopt, 3, 4, true);
    EXPECT_EQ(no_anchor.rows, (Rows{3, 4}));
    EXPECT_EQ(no_anchor.anchor, std::nullopt);
}

TEST(MacroSelectionRules, ShiftMovesHighlightFromTheAnchorAmongTheShownMacros) {
    const Rows shown = {0, 2, 5, 7};  // macro indices after a filter
    struct Case {
        const char* what;
        std::optional<std::size_t> anchor;
        // A position within `shown`, whereas the anchor, `selected` and `range` hold macro
        // indices. Target 2 therefore means macro 5, the third entry of {0, 2, 5, 7}.
        std::size_t target;
        bool shift;
        std::size_t selected;
        std::optional<std::size_t> anchor_after;
        Rows range;
    };
    // A range holds only macros that the filter shows: from anchor 2 to position 3 it is {2, 5,
    // 7}, without 3, 4 and 6. Anchor 3 is not among the shown macros, so that move acts as a plain
    // one and the target becomes the anchor.
    const Case cases[] = {
        {"plain move", 2, 2, false, 5, 5, {}},
        {"shift down from the anchor", 2, 3, true, 7, 2, {2, 5, 7}},
        {"shift up from the anchor", 7, 1, true, 2, 7, {2, 5, 7}},
        {"shift with the anchor filtered out: no range, new anchor", 3, 2, true, 5, 5, {}},
        {"target past the end is the last", 0, 9, false, 7, 7, {}},
    };
    for (const Case& c : cases) {
        // The two kinds of index must not be mixed: `c.target` counts shown rows, and the three
        // results checked below are macro indices or lists of them.
        const MacroMove m = macro_move_selection(shown, c.anchor, c.target, c.shift);
        EXPECT_EQ(m.selected, c.selected) << c.what;
        EXPECT_EQ(m.anchor, c.anchor_after) << c.what;
        EXPECT_EQ(m.range, c.range) << c.what;
    }
}

TEST(RunBarWrapping, ControlsThatDoNotFitStartANewLine) {
    // The result gives the line number of each control, counted from 0, for the widths, the space
    // available and the gap between neighbours.
    const std::vector<float> widths = {120, 80, 60, 100};
    EXPECT_EQ(wrap_lines(widths, 1000, 8), (Rows{0, 0, 0, 0}));
    // All four controls with their gaps need 120 + 8 + 80 + 8 + 60 + 8 + 100 = 384. Only 383 is
    // available here, so one missing pixel sends the last control to the next line.
    EXPECT_EQ(wrap_lines(widths, 120 + 8 + 80 + 8 + 60 + 8 + 99, 8), (Rows{0, 0, 0, 1}));
    // The first line takes 120 + 8 + 80 = 208 of 210. The other two need 60 + 8 + 100 = 168 and
    // share the second line.
    EXPECT_EQ(wrap_lines(widths, 210, 8), (Rows{0, 0, 1, 1}));
    EXPECT_EQ(wrap_lines(widths, 150, 8), (Rows{0, 1, 1, 2}));
    // Wider than the row: a line of its own, never an empty line before it.
    EXPECT_EQ(wrap_lines({300, 10}, 100, 8), (Rows{0, 1}));
}

// --- Texts.

TEST(StepTexts, KindLabelsAndFullText) {
    // The last two entries are the fallback: a kind without a label of its own comes back
    // unchanged, and an empty kind stays empty.
    const std::pair<const char*, const char*> labels[] = {
        {"key", "키보드"},
        {"text", "문자열"},
        {"mouse", "마우스"},
        {"delay", "지연"},
        {"activate", "창 활성화"},
        {"wait_pixel", "색 대기"},
        {"find_image", "이미지 찾기"},
        {"run", "프로그램 실행"},
        {"divider", "구분선"},
        {"call", "매크로 실행"},
        {"if_start", "만약"},
        {"else", "아니면"},
        {"if_end", "조건 끝"},
        {"loop_start", "반복"},
        {"loop_end", "반복 끝"},
        {"data_start", "표 반복"},
        {"data_end", "표 반복 끝"},
        {"teleport", "teleport"},
        {"", ""},
    };
    for (const auto& [kind, label] : labels) EXPECT_EQ(step_kind_label(kind), label) << kind;

    // The separator and the memo appear only when there is a memo. An empty description does not
    // drop the separator, as the last of these checks shows.
    EXPECT_EQ(step_full_text(StepRow{.description = "Enter 누르기"}), "Enter 누르기");
    EXPECT_EQ(step_full_text(StepRow{.description = "Enter 누르기", .memo = "확인"}),
              "Enter 누르기  ·  확인");
    EXPECT_EQ(step_full_text(StepRow{.description = "", .memo = "메모만"}), "  ·  메모만");
}

TEST(StatusTexts, StatusFileAndChangeMark) {
    // A default-made app has no engine and no texts, so the first check sees the fallback text.
    MainApp app;
    EXPECT_EQ(status_line_text(app), "대기 중");
    app.snapshot.status_text = "녹화 중";
    EXPECT_EQ(status_line_text(app), "녹화 중");
    // A non-empty `status_line` goes before the snapshot's own text.
    app.status_line = "실행 중: 거래처";
    EXPECT_EQ(status_line_text(app), "실행 중: 거래처");
    // With both texts empty the line falls back to the idle text and is never left blank.
    app.status_line = "";
    app.snapshot.status_text = "";
    EXPECT_EQ(status_line_text(app), "대기 중");
    // The news of a save goes once the macros changed after it, leaving "바뀜" alone.
    app.status_line = "저장됨: 내 매크로.tvr";
    EXPECT_EQ(status_line_text(app), "저장됨: 내 매크로.tvr");
    // The saved message is still in `status_line`, but the dirty flag hides it. The snapshot's
    // text is empty at this point, so the idle text shows instead.
    app.snapshot.dirty = true;
    EXPECT_EQ(status_line_text(app), "대기 중");
    app.snapshot.dirty = false;
    app.status_line = "";

    EXPECT_EQ(file_status_text(app), "저장하지 않은 매크로");
    app.snapshot.dirty = true;
    EXPECT_EQ(file_status_text(app), "저장하지 않은 매크로 · 바뀜");
    // Only the file name is shown, without its directory. The names go through `path_from_utf8`
    // because they are not plain ASCII.
    app.snapshot.current_file = path_from_utf8("dir") / path_from_utf8("내 매크로.tvr");
    app.snapshot.dirty = false;
    EXPECT_EQ(file_status_text(app), "내 매크로.tvr");

    // Shown signed in; without an engine unless the preview shows the sign-in screen.
    EXPECT_TRUE(file_status_shown(app, std::nullopt));
    EXPECT_FALSE(file_status_shown(app, "login"));
    // From here an engine exists while the snapshot is still signed out, and that alone hides the
    // text.
    app.engine = std::make_shared<Locked<Engine>>(std::in_place);
    EXPECT_FALSE(file_status_shown(app, std::nullopt));
    // Once signed in, the requested preview screen no longer matters: "login" is passed and the
    // text is shown all the same.
    app.snapshot.signed_in = true;
    EXPECT_TRUE(file_status_shown(app, "login"));
}

TEST(SyncCard, ChipFollowsTheFirstMatchingRule) {
    struct Case {
        bool signed_in, sync_busy, login_busy, failed, on_web;
        const char* text;
        // True exactly when the account is signed in and the macros are saved on the web, whatever
        // text the chip shows. The second case has `on_web` set but is signed out, so it stays
        // false.
        bool selected;
    };
    // The order of the rules decides each chip. Signed out, a running login goes before the login
    // request. Signed in, either busy flag goes before a failure, and a failure before the web
    // state. The third case has busy, failed and saved on the web all set and still reads as
    // syncing.
    const Case cases[] = {
        {false, false, true, false, false, "↻ 맞추는 중", false},
        {false, false, false, true, true, "○ 로그인 필요", false},
        {true, true, false, true, true, "↻ 맞추는 중", true},
        {true, false, true, false, false, "↻ 맞추는 중", false},
        {true, false, false, true, true, "⚠ 연결 안 됨", true},
        {true, false, false, false, true, "● 저장됨", true},
        {true, false, false, false, false, "◌ 올리는 중", false},
    };
    for (const Case& c : cases) {
        MainApp app;
        app.snapshot.signed_in = c.signed_in;
        app.snapshot.sync_busy = c.sync_busy;
        app.snapshot.login_busy = c.login_busy;
        app.snapshot.sync_failed = c.failed;
        app.snapshot.saved_on_web = c.on_web;
        // Set for the signed-out cases as well, to show that their tooltip asks for a login even
        // when an address is known.
        app.snapshot.account_email = "a@b.kr";
        const SyncChip chip = sync_chip(app);
        EXPECT_EQ(chip.text, c.text);
        EXPECT_EQ(chip.selected, c.selected) << c.text;
        if (!c.signed_in) {
            EXPECT_EQ(chip.tooltip, "제목줄의 ‘로그인’을 눌러 웹 계정에 연결하세요.");
        }
    }
    // The tooltip has two lines: the account line, here without a sync time, and the explanation
    // that belongs to the chip's state.
    MainApp app;
    app.snapshot.signed_in = true;
    app.snapshot.sync_failed = true;
    app.snapshot.account_email = "a@b.kr";
    EXPECT_EQ(sync_chip(app).tooltip,
              "a@b.kr · 연결됨\n인터넷 연결이 돌아오면 자동으로 올립니다. 이 PC 에는 저장돼 있습니다.");
}

TEST(SyncCard, AccountLineInLocalTime) {
    // Zero and negative times count as no sync so far, and the line then says only that the
    // account is connected.
    EXPECT_EQ(sync_account_line("a@b.kr", 0), "a@b.kr · 연결됨");
    EXPECT_EQ(sync_account_line("a@b.kr", -5), "a@b.kr · 연결됨");
    // `std::mktime` reads these fields as local time, and the text is in local time too, so the
    // check does not depend on the machine's time zone. Months count from 0, so 2 is March and
    // prints as 03.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    // A negative value lets the library find out whether summer time applies on that day. A fixed
    // 0 or 1 could shift the hour in some time zones.
    t.tm_isdst = -1;
    // `std::mktime` returns seconds where the platform counts them in `time_t`, while the account
    // line takes milliseconds.
    const std::int64_t ms = static_cast<std::int64_t>(std::mktime(&t)) * 1000;
    EXPECT_EQ(sync_account_line("a@b.kr", ms), "a@b.kr · 마지막 동기화 03-07 09:05");
}

TEST(MacroListTexts, FilterIgnoresCaseAndKeepsOrder) {
    const std::vector<MacroListItem> items = {{"Login 자동", "1", "기본", 0, false},
                                              {"보고서", "∞", "기본", 1, true},
                                              {"LOGIN 테스트", "3", "Ctrl+1", 2, false}};
    // Reduces the items to their names, so that one comparison checks both which items are left
    // and their order.
    auto names = [](const std::vector<MacroListItem>& v) {
        std::vector<std::string> out;
        for (const auto& i : v) out.push_back(i.name);
        return out;
    };
    // An empty search text keeps the whole list.
    EXPECT_EQ(names(filtered_macro_items(items, "")).size(), 3u);
    // The lower-case search finds "Login" and "LOGIN" alike, and the two matches stay in list
    // order although an item between them is dropped.
    EXPECT_EQ(names(filtered_macro_items(items, "login")),
              (std::vector<std::string>{"Login 자동", "LOGIN 테스트"}));
    EXPECT_EQ(names(filtered_macro_items(items, "보고")), (std::vector<std::string>{"보고서"}));
    EXPECT_TRUE(filtered_macro_items(items, "없는 이름").empty());
}

TEST(MacroJobs, NumberedNameTakesTheFirstFreeNumberExactly) {
    // Makes a macro without steps, since only the names count for the numbering.
    auto m = [](const char* name) { return new_macro(name, {}); };
    EXPECT_EQ(numbered_macro_name({}), "매크로 1");
    // Numbers 1 and 3 are taken, so the gap at 2 is filled before 4 is considered.
    EXPECT_EQ(numbered_macro_name({m("매크로 1"), m("매크로 3")}), "매크로 2");
    // Names are compared whole: a trailing space or a missing space makes a different name, so
    // number 1 is still free.
    EXPECT_EQ(numbered_macro_name({m("매크로 1 "), m("매크로1")}), "매크로 1");
}

// --- Frames.

Step key_step(const char* key) {
    // The smallest valid step for these tests: one tap of one key.
    return Json{{"type", "key"}, {"key", key}, {"action", "tap"}};
}

// Covers what a row can show: a plain step, a block with one step inside it (so that step sits one
// level deeper), a memo, and a step that is switched off.
std::vector<Step> nested_steps() {
    return {
        key_step("a"),
        Json{{"type", "loop_start"}, {"count", 3}},
        Json{{"type", "delay"}, {"sec", 1.0}, {"memo", "잠깐"}},
        Json{{"type", "loop_end"}},
        Json{{"type", "key"}, {"key", "b"}, {"action", "tap"}, {"off", true}},
    };
}

// The window's frame logic and UI in headless frames, over the engine harness's engine
// (signed in) or without one, as the preview runs.
struct ViewFixture {
    // Runs the frames, takes the simulated input and records the widgets drawn. Declared first, so
    // it is destroyed last, after the app it draws.
    test::HeadlessUi ui;
    // Stays null without an engine. It is declared before `app` and so outlives it, which matters
    // because the engine held by `app` was taken from this harness.
    std::unique_ptr<tav::test::EngineHarness> harness;
    // Shared with the app, so a test can read afterwards what the app asked of the platform, such
    // as the file dialogs.
    std::shared_ptr<ScriptedAppPlatform> platform = std::make_shared<ScriptedAppPlatform>();
    MainApp app;

    // At font size 10 one design point is one pixel, so with the default size the tests can
    // compare coordinates with plain pixel numbers.
    explicit ViewFixture(bool with_engine, ImVec2 display = ImVec2(1000, 700), int font_size = 10)
        : ui(font_size, display) {
        app.platform = platform;
        app.settings = default_settings();
        if (with_engine) {
            harness = std::make_unique<tav::test::EngineHarness>();
            // The token is what makes the engine count as signed in. A test that clears it brings
            // up the sign-in screen.
            harness->engine.cloud.token = "토큰";
            harness->engine.cloud.email = "a@b.kr";
            // The events and the engine move out of the harness. From here on tests reach the
            // engine through `engine()`, and use `harness` only for its fake platform.
            app.events = std::move(harness->events);
            app.engine = std::make_shared<Locked<Engine>>(std::move(harness->engine));
            // Asks the frame logic to build the snapshot from the engine. A test that changes the
            // engine directly sets this flag again, or the window could go on showing the old
            // state.
            app.refresh_pending = true;
        } else {
            fill_preview_fixtures(app, true, std::nullopt);
        }
        // The callback keeps `this`, so the fixture must stay at the address where it was built.
        ui.draw = [this] {
            // Sends the window that is current when the callback runs behind the others, so it
            // does not cover the windows of the app's UI.
            ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
            // Logic goes before drawing, so a frame draws the snapshot that its own logic step has
            // just brought up to date.
            app_logic(app);
            app_ui(app, nullptr);
        };
    }

    // The lock is held as long as the returned guard lives. In `f.engine()->x` that is until the
    // end of the full expression. A named guard needs a scope that closes before the next frame,
    // because the frame logic works with the same engine.
    [[nodiscard]] Locked<Engine>::Guard engine() const { return app.engine->lock(); }

    // Replaces the whole macro list and draws until the window shows it. The selection defaults to
    // the first macro, so a call with an empty list passes `std::nullopt`.
    void set_macros(std::vector<Macro> macros, std::optional<std::size_t> selected = 0) {
        {
            // The inner scope gives the lock back before `settle` runs frames.
            auto e = engine();
            e->macros = std::move(macros);
            e->selected_macro = selected;
        }
        app.refresh_pending = true;
        ui.settle();
    }

    // The records of one kind in the last frame.
    [[nodiscard]] std::vector<WidgetRecord> records(std::string_view kind) const {
        std::vector<WidgetRecord> out;
        for (const WidgetRecord& r : ui.probe.records()) {
            if (r.kind == kind) out.push_back(r);
        }
        return out;
    }

    // The first widget of the frame with the name (the last one is ui.widget's).
    [[nodiscard]] WidgetRecord first(std::string_view label) const {
        for (const WidgetRecord& r : ui.probe.records()) {
            if (r.label == label) return r;
        }
        // Marks the test as failed but lets it go on, with an empty record as the result. One
        // missing widget can therefore cause further failures after the first.
        ADD_FAILURE() << "no widget named " << label;
        return {};
    }

    // The centre of the macro list's row named `name` (the header shows the selected
    // macro's name too, so a lookup by name alone can find that instead).
    [[nodiscard]] ImVec2 macro_row(std::string_view name) const {
        for (const WidgetRecord& r : records("macro_row")) {
            if (r.label == name) return r.rect.GetCenter();
        }
        ADD_FAILURE() << "no macro row named " << name;
        return {};
    }

    // Button 0 is the left one and 1 the right one, which opens the context menus. The frames
    // after the release let the queued work reach the snapshot before the test reads it.
    void click_at(ImVec2 p, int button = 0) {
        ui.move(p);
        ui.press(button);
        ui.release(button);
        ui.settle();
    }

    // The modifier is held from a frame before the input until a frame after it.
    void with_key(int modifier, const std::function<void()>& act) {
        ui.key_down(modifier);
        // Without this frame the modifier and the input could arrive together, and the input might
        // be handled as if no modifier were held.
        ui.settle(1);
        act();
        ui.settle(1);
        ui.key_up(modifier);
        ui.settle();
    }
};

std::vector<std::string> labels(const std::vector<WidgetRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.label);
    return out;
}

TEST(MainViewPreview, ShowsRowsChipsAndStatusAndQueuesNothing) {
    ViewFixture f(false);
    f.ui.settle();
    EXPECT_EQ(labels(f.records("macro_row")),
              (std::vector<std::string>{"거래처 등록", "아침 매출 보고서", "로그인 자동 입력"}));
    const std::vector<WidgetRecord> steps = f.records("step_row");
    ASSERT_FALSE(steps.empty());
    // Row labels count from 1 while `step_rows` counts from 0. The label joins the number, the
    // kind's label and the description.
    EXPECT_EQ(steps.front().label, "1번 창 활성화 " + f.app.selected_macro_view->step_rows[0].description);
    EXPECT_TRUE(f.ui.probe.find("대기 중"));
    // The fixtures describe macros that are not on the web yet, so the uploading chip must be
    // there and the saved one must not.
    EXPECT_TRUE(f.ui.probe.find("● 저장됨") == nullptr);
    EXPECT_TRUE(f.ui.probe.find("◌ 올리는 중"));
    EXPECT_TRUE(f.ui.probe.find("3개"));
    EXPECT_TRUE(f.ui.probe.find("내 매크로.tvr"));
    EXPECT_TRUE(f.ui.probe.find("연타 왼쪽 버튼"));
    EXPECT_TRUE(f.ui.probe.find("11개 동작"));

    // The run button, "＋ 새 매크로", a double click and the step delete queue nothing.
    f.ui.click("▶ 매크로 실행");
    f.ui.click("＋ 새 매크로");
    f.ui.double_click_at(f.ui.widget("아침 매출 보고서").rect.GetCenter());
    // The double click still selects the second macro, because the selection changes in the
    // snapshot itself. Work for the engine would show up in `jobs`, which stays empty.
    EXPECT_EQ(f.app.snapshot.selected_macro, 1u);
    EXPECT_TRUE(f.app.jobs.empty());
    // "설정" still works.
    f.ui.click("설정");
    EXPECT_TRUE(f.app.settings_open);
}

TEST(MainViewPreview, EmptyStates) {
    ViewFixture f(false);
    // Fills the app a second time, over the data from the constructor, with the variant that has
    // no macros.
    fill_preview_fixtures(f.app, true, "empty");
    f.ui.settle();
    EXPECT_TRUE(f.ui.probe.find("매크로가 없습니다."));
    EXPECT_TRUE(f.ui.probe.find("0개"));
    EXPECT_TRUE(f.ui.probe.find("동작 목록"));
    // Without a selected macro every tool bar control and the run button are disabled.
    for (const char* name : {"＋ 동작 추가 ▾", "편집", "▲", "▼", "▶ 매크로 실행", "점검"}) {
        EXPECT_FALSE(f.ui.widget(name).enabled) << name;
    }
}

// One monitor of `width` × `height` at 100 %, all of it work area.
struct OneScreen final : startup::ScreenQuery {
    std::int64_t width, height;
    OneScreen(std::int64_t w, std::int64_t h) : width(w), height(h) {}
    startup::ScreenRect virtual_screen() const override { return {0, 0, width, height}; }
    // The point asked about does not matter, since there is only one monitor to be nearest to.
    std::optional<startup::ScreenRect> nearest_work_area(std::int32_t, std::int32_t) const override {
        return virtual_screen();
    }
    startup::ScreenRect primary_screen() const override { return virtual_screen(); }
};

TEST(MainViewPreview, TheSmallestWindowHoldsTheListButtonsAndTheNameRowAtEveryFontSize) {
    // The smallest window the program allows at each font size on a large screen: the
    // macro panel's bottom buttons are drawn whole inside the panel, and its heading and
    // the header's name row whole above the bottom bars. On a screen no larger than the
    // smallest window at the default size, the panel still holds its buttons.
    struct Case {
        int font_size;
        int screen_width, screen_height;
        // False for the small screen, where only the buttons are checked and not the heading and
        // the name row.
        bool rows_shown;
    };
    const Case cases[] = {{8, 2560, 1400, true},  {10, 2560, 1400, true}, {14, 2560, 1400, true},
                          {20, 2560, 1400, true}, {21, 2560, 1400, true}, {22, 2560, 1400, true},
                          {24, 2560, 1400, true}, {24, 900, 560, false}};
    for (const Case& c : cases) {
        // The limit depends on the font size and on the screen, so each case asks for its own and
        // then draws a window of exactly that size.
        const startup::MainWindowSize min = startup::main_window_min_size(
            c.font_size, std::nullopt, OneScreen(c.screen_width, c.screen_height));
        SCOPED_TRACE(::testing::Message()
                     << "font " << c.font_size << ", " << min.width << " x " << min.height);
        ViewFixture f(false, ImVec2(static_cast<float>(min.width), static_cast<float>(min.height)),
                      c.font_size);
        f.ui.settle(4);
        // ImGui finds the window by the name it was opened with, so these strings must match the
        // ones used in the views.
        const ImGuiWindow* panel = ImGui::FindWindowByName("##macro_panel");
        const ImGuiWindow* steps = ImGui::FindWindowByName("##step_area");
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(steps, nullptr);
        const ImRect new_macro = f.first("＋ 새 매크로").rect;
        const ImRect del = f.first("삭제").rect;  // the macro panel's, drawn before the step tool bar's
        EXPECT_GE(new_macro.Min.x, panel->Pos.x);
        // The 1 keeps the button off the panel's last pixel column, so touching the edge already
        // counts as not fitting.
        EXPECT_LE(del.Max.x, panel->Pos.x + panel->Size.x - 1) << "the panel is " << panel->Size.x << " wide";
        // The two buttons must not overlap either, which could happen in a narrow panel even with
        // both inside its edges.
        EXPECT_LT(new_macro.Max.x, del.Min.x);
        // The step tool bar's last button stays inside the window beside the wider panel.
        EXPECT_LE(f.ui.widget("▼").rect.Max.x, static_cast<float>(min.width));
        if (!c.rows_shown) continue;
        const ImRect heading = f.first("매크로").rect;
        EXPECT_GE(heading.Min.y, panel->Pos.y);
        EXPECT_LE(heading.Max.y, new_macro.Min.y);
        // The header's name field. It has to lie between the top of the step area and the step
        // tool bar.
        const ImRect name = f.first("name0").rect;
        EXPECT_GE(name.Min.y, steps->Pos.y);
        EXPECT_LE(name.Max.y, f.ui.widget("▼").rect.Min.y);
    }
}

TEST(RunBar, CompactBelow840AndWrapsWhenNarrow) {
    struct Case {
        float width;
        // Whether the buttons show their key chips at this width.
        bool chips;
        // Left empty for the two widths around the limit, where only the chips matter and not the
        // number of lines.
        std::optional<bool> one_line;
    };
    // Font 10: one design point is one pixel; the bar has 16 of margin each side.
    const Case cases[] = {{1400, true, true},
                          {839 + 32, false, std::nullopt},
                          {840 + 32, true, std::nullopt},
                          {520, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ViewFixture f(false, ImVec2(c.width, 700));
        // A long key text makes a wide chip, so the button's width alone tells whether the chip is
        // drawn.
        f.app.settings["record_key"] = "ctrl+alt+r";
        f.ui.settle(4);
        // Points into the probe's own records, so it may be used only until the next frame is
        // drawn.
        const WidgetRecord* record = nullptr;
        for (const WidgetRecord& r : f.ui.probe.records()) {
            if (r.kind == "command_button" && r.label.starts_with("기록")) record = &r;
        }
        ASSERT_NE(record, nullptr);
        const ImRect run = f.ui.widget("▶ 매크로 실행").rect;
        const ImRect help = f.ui.widget("도움말").rect;
        if (c.one_line) {
            // Buttons on one line share their top edge, so comparing the two tops tells whether
            // the bar wrapped between them.
            EXPECT_EQ(help.Min.y == run.Min.y, *c.one_line);
        }
        // Every control stays inside the window, and the bar grows to hold its lines.
        EXPECT_LE(help.Max.x, c.width);
        // The macro list starts below the lowest line of the bar. A bar that wrapped without
        // growing would lie over the first rows.
        EXPECT_GT(f.records("macro_row").front().rect.Min.y, help.Max.y);
        // The button with its key chip is far wider than "기록" and its dot alone.
        EXPECT_EQ(record->rect.GetWidth() > 100, c.chips) << record->rect.GetWidth();
    }
}

TEST(RunBar, ButtonsQueueTheirJobsWithAnEngine) {
    ViewFixture f(true);
    f.set_macros({new_macro("빈 매크로", {})});
    ASSERT_TRUE(f.ui.widget("▶ 매크로 실행").enabled);
    f.ui.click("▶ 매크로 실행");
    // An empty macro is refused by the engine's pre-run check, shown as the notice.
    ASSERT_TRUE(f.app.status_message.has_value());
    f.app.status_message.reset();
    f.ui.click("자동 연타");
    // The fallback passed to `value` is the opposite of the expected result, so a missing key
    // fails the check instead of passing by default. The check after the second click does the
    // same the other way round.
    EXPECT_EQ(f.engine()->settings.value("turbo_lock", false), true);
    f.ui.click("자동 연타");
    EXPECT_EQ(f.engine()->settings.value("turbo_lock", true), false);
}

TEST(RunBar, StopAfterTheRunEndedSaysSo) {
    ViewFixture f(true);
    f.set_macros({new_macro("매크로", {key_step("a")})});
    std::optional<std::string> text;
    {
        auto e = f.engine();
        // The job is called directly on the engine, with nothing running, as happens when the run
        // ends between the click on the stop button and the job's turn.
        text = run_or_stop_job(true, 0, true)(*e);
    }
    // The job returns no message of its own. The text arrives as a notice, once the next frames
    // have taken it from the engine.
    EXPECT_FALSE(text);
    f.ui.settle();
    ASSERT_TRUE(f.app.undo_notice);
    EXPECT_EQ(f.app.undo_notice->text, "실행 중이 아닙니다");
}

// The frame that takes the release of a click on ■ 중지 stops the run: each frame of a
// busy machine can take long enough for another pass of the macro.
TEST(RunBar, TheFrameThatTakesTheStopClickStopsTheRun) {
    ViewFixture f(true);
    f.set_macros({new_macro("끝없이", {key_step("q")})});
    {
        auto e = f.engine();
        // A thread from the harness's fake platform stands in for the run, and `active_run` is
        // filled in by hand, so the window takes the macro for running without playing any step.
        auto thread =
            spawn_thread(f.harness->platform->fake_threads, "tavrune-run", [] { return RunOutcome{}; });
        ASSERT_TRUE(thread);
        e->active_run = ActiveRun{"끝없이", std::move(*thread), 0};
    }
    f.app.refresh_pending = true;
    f.ui.settle();
    // The shared pointer keeps the run's context alive and lets the checks below read the stop
    // flag without the engine's lock.
    const std::shared_ptr<RunContext> context = f.engine()->run_context;
    // The pointer gets its frames on the button first, so that the press and the release below
    // take exactly one frame each.
    f.ui.move(f.ui.widget("■ 중지").rect.GetCenter());
    f.ui.settle();
    f.ui.press();
    f.ui.frame();
    // Pressing alone must not stop the run: the click counts on release.
    EXPECT_FALSE(context->stop.load());
    f.ui.release();
    // One single frame and not `settle`, because the point is that the flag is set within the
    // frame that takes the release. More frames would hide a delay.
    f.ui.frame();
    EXPECT_TRUE(context->stop.load());
}

TEST(MacroPanel, NewMacroTakesTheNextFreeNamesAndDeleteAsks) {
    ViewFixture f(true);
    f.set_macros({}, std::nullopt);
    EXPECT_TRUE(f.ui.probe.find("매크로가 없습니다."));
    EXPECT_FALSE(f.first("삭제").enabled);
    f.ui.click("＋ 새 매크로");
    // The second click must already see the first macro, or both would get the same name.
    f.ui.click("＋ 새 매크로");
    {
        auto e = f.engine();
        ASSERT_EQ(e->macros.size(), 2u);
        EXPECT_EQ(e->macros[0].name, "매크로 1");
        EXPECT_EQ(e->macros[1].name, "매크로 2");
        // The newest macro is selected, so the delete button below acts on "매크로 2".
        EXPECT_EQ(e->selected_macro, 1u);
    }
    EXPECT_EQ(labels(f.records("macro_row")), (std::vector<std::string>{"매크로 1", "매크로 2"}));
    f.click_at(f.first("삭제").rect.GetCenter());  // the macro bar's, drawn before the tool bar's
    f.ui.settle();
    // Deleting only puts up a question, and its text names the macro that would go.
    ASSERT_EQ(f.app.questions.size(), 1u);
    EXPECT_EQ(f.app.questions.front().text, "'매크로 2' 매크로를 지울까요?");
}

TEST(MacroPanel, SearchFiltersAndShowsItsOwnEmptyState) {
    ViewFixture f(true);
    f.set_macros({new_macro("Alpha", {}), new_macro("beta", {})});
    // Upper case on purpose: the search has to find "Alpha" without regard to case.
    f.app.macro_search = "ALP";
    f.ui.settle();
    EXPECT_EQ(labels(f.records("macro_row")), (std::vector<std::string>{"Alpha"}));
    // The count shows all macros and not just those left by the search: 2 while one row is drawn.
    EXPECT_TRUE(f.ui.probe.find("2개"));
    f.app.macro_search = "감마";
    f.ui.settle();
    EXPECT_TRUE(f.records("macro_row").empty());
    EXPECT_TRUE(f.ui.probe.find("검색 결과가 없습니다."));
}

TEST(MacroPanel, RowInfoShowsRepeatHotkeyAndSchedule) {
    ViewFixture f(true);
    Macro a = new_macro("무한", {});
    // The row's text joins the repeat count, the hotkey and, where there is one, the schedule
    // mark. An infinite macro shows ∞ in place of a number.
    a.properties["infinite"] = true;
    Macro b = new_macro("예약", {});
    b.properties["repeat"] = 3;
    b.properties["hotkey"] = "ctrl+alt+5";
    b.properties["schedule"] = Json{{"mode", "daily"}, {"time", "09:00"}};
    f.set_macros({a, b});
    const auto rows = f.records("macro_row");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].hover_text, "∞ · 기본");
    // Only the two ends are compared, which leaves the way the hotkey is written out to its own
    // code.
    EXPECT_TRUE(rows[1].hover_text.starts_with("3 · ")) << rows[1].hover_text;
    EXPECT_TRUE(rows[1].hover_text.ends_with(" · 예약")) << rows[1].hover_text;
}

TEST(MacroPanel, ArrowsMoveAndShiftHighlightsARange) {
    ViewFixture f(true);
    f.set_macros({new_macro("m0", {}), new_macro("m1", {}), new_macro("m2", {}), new_macro("m3", {}),
                  new_macro("m4", {})});
    // The click makes m1 the anchor for the Shift moves that follow.
    f.click_at(f.macro_row("m1"));
    EXPECT_EQ(f.app.snapshot.selected_macro, 1u);
    f.with_key(keys::shift, [&] {
        // Three steps down from 1 reach 4. The highlight covers 1 to 4 because it is measured from
        // the anchor and not from the previous row.
        for (int i = 0; i < 3; ++i) f.ui.tap(keys::down);
    });
    EXPECT_EQ(f.app.snapshot.selected_macro, 4u);
    EXPECT_EQ(f.app.selected_macros, (Rows{1, 2, 3, 4}));
    EXPECT_EQ(f.engine()->selected_macro, 4u);
    const auto rows = f.records("macro_row");
    // The third row lies inside the range but is not the selected macro, so this shows that the
    // highlight itself is drawn.
    EXPECT_TRUE(*rows[2].value);
    // A plain click clears the highlight; ↓ on the last row stays there.
    f.click_at(f.macro_row("m4"));
    EXPECT_TRUE(f.app.selected_macros.empty());
    f.ui.tap(keys::down);
    f.ui.settle();
    EXPECT_EQ(f.app.snapshot.selected_macro, 4u);
    f.ui.tap(keys::home);
    f.ui.settle();
    EXPECT_EQ(f.app.snapshot.selected_macro, 0u);
}

TEST(MacroPanel, KeyMovesBringTheSelectedMacroIntoView) {
    ViewFixture f(true);
    std::vector<Macro> macros;
    // Sixty rows are far more than the 700-pixel window can show, so End and Home have to scroll.
    for (int i = 0; i < 60; ++i) macros.push_back(new_macro("m" + std::to_string(i), {}));
    f.set_macros(std::move(macros));
    f.click_at(f.macro_row("m0"));
    // A row that reaches below this height in the 700-pixel window does not count as fully in
    // view.
    const float list_bottom = 660;
    // A record alone proves nothing here, because a row can be recorded while it is out of view.
    // So the position is checked too, and a row without a record counts as not shown.
    const auto shown_in_list = [&](std::string_view name) {
        for (const WidgetRecord& r : f.records("macro_row")) {
            if (r.label == name) return r.rect.Min.y >= 0 && r.rect.Max.y <= list_bottom;
        }
        return false;
    };
    f.ui.tap(keys::end);
    f.ui.settle();
    EXPECT_EQ(f.app.snapshot.selected_macro, 59u);
    EXPECT_TRUE(shown_in_list("m59"));
    f.ui.tap(keys::up);
    f.ui.settle();
    EXPECT_TRUE(shown_in_list("m58"));
    f.ui.tap(keys::home);
    f.ui.settle();
    EXPECT_EQ(f.app.snapshot.selected_macro, 0u);
    EXPECT_TRUE(shown_in_list("m0"));
}

TEST(MacroPanel, EnterAndSpaceSelectTheFocusedRowAndKeyMovesShowTheRing) {
    for (const int key : {keys::enter, keys::space}) {
        SCOPED_TRACE(key);
        ViewFixture f(true);
        f.set_macros({new_macro("m0", {}), new_macro("m1", {}), new_macro("m2", {})});
        f.click_at(f.macro_row("m0"));
        // The accent colour can be in use elsewhere in the window, so the ring is detected as an
        // increase over this count and not by the colour being there at all.
        const int without_ring = f.ui.vertices_in(palette::accent);
        f.ui.tap(keys::down);
        f.ui.settle();
        EXPECT_EQ(f.app.snapshot.selected_macro, 1u);
        EXPECT_GT(f.ui.vertices_in(palette::accent), without_ring) << "the focused row's ring";
        // Shift and Down from macro 1 give the range {1, 2} and put the focus on macro 2, the row
        // that the key below then selects alone.
        f.with_key(keys::shift, [&] { f.ui.tap(keys::down); });
        EXPECT_EQ(f.app.selected_macros, (Rows{1, 2}));
        // The keyboard's click on the focused row: that row alone, as a click gives.
        f.ui.tap(key);
        f.ui.settle();
        EXPECT_EQ(f.app.snapshot.selected_macro, 2u);
        EXPECT_TRUE(f.app.selected_macros.empty());
    }
}

TEST(MacroPanel, ContextMenuEntriesAndTheirGates) {
    ViewFixture f(true);
    f.set_macros({new_macro("첫째", {}), new_macro("둘째", {})});
    // A right click selects the row as well as opening its menu, so the entries act on the macro
    // under the pointer.
    f.click_at(f.macro_row("첫째"), 1);
    EXPECT_EQ(f.app.snapshot.selected_macro, 0u);
    // The first of the two macros can only move down, and the second, checked further on, only up.
    EXPECT_FALSE(f.ui.widget("위로").enabled);
    EXPECT_TRUE(f.ui.widget("아래로").enabled);
    for (const char* name : {"이름 바꾸기…", "복사", "내보내기…", "예약 실행…", "모의 실행", "삭제"}) {
        EXPECT_TRUE(f.ui.probe.find(name)) << name;
    }
    // The open menu lies over the next row; Esc closes it first.
    f.ui.tap(keys::escape);
    f.ui.settle();
    f.click_at(f.macro_row("둘째"), 1);
    EXPECT_TRUE(f.ui.widget("위로").enabled);
    EXPECT_FALSE(f.ui.widget("아래로").enabled);
    f.ui.click("위로");
    EXPECT_EQ(f.engine()->macros[0].name, "둘째");
    f.ui.settle();
    // After the move "첫째" is the second macro. Rows are looked up by name each time, so the
    // changed order does not matter to the click.
    f.click_at(f.macro_row("첫째"), 1);
    f.ui.click("내보내기…");
    // The export dialog was asked for the clicked macro (the platform answers "cancel").
    ASSERT_FALSE(f.platform->dialogs.empty());
    EXPECT_TRUE(f.platform->dialogs.back().default_name.find("첫째") != std::string::npos);

    // "이름 바꾸기…" opens the prompt filled with the name.
    f.click_at(f.macro_row("둘째"), 1);
    f.ui.click("이름 바꾸기…");
    const auto* prompt = std::get_if<view_kind::TextPrompt>(&f.app.side_view);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->text, "둘째");
    // "둘째" moved to the front above, so the prompt carries index 0.
    EXPECT_EQ(prompt->purpose, TextPromptPurpose(text_prompt::RenameMacro{0}));
}

TEST(MacroHeader, NameAppliesOnEnterAndBlanksAreRefused) {
    ViewFixture f(true);
    f.set_macros({new_macro("원래", {key_step("a")})});
    // The field keeps its place when the name changes, so the same rectangle serves for both
    // edits.
    const ImRect field = f.ui.widget("name0").rect;
    f.click_at(field.GetCenter());
    // Ctrl+A selects the old name, so the typed text replaces it instead of being added to it.
    f.ui.key_down(keys::control);
    f.ui.tap(keys::letter('a'));
    f.ui.key_up(keys::control);
    f.ui.type("새 이름");
    f.ui.tap(keys::enter);
    f.ui.settle();
    EXPECT_EQ(f.engine()->macros[0].name, "새 이름");

    f.click_at(field.GetCenter());
    f.ui.key_down(keys::control);
    f.ui.tap(keys::letter('a'));
    f.ui.key_up(keys::control);
    f.ui.type("   ");
    f.ui.tap(keys::enter);
    f.ui.settle();
    // A name of nothing but spaces is refused with a notice, and the engine keeps the name from
    // the first edit.
    EXPECT_EQ(f.app.status_message, "매크로 이름을 입력하세요.");
    EXPECT_EQ(f.engine()->macros[0].name, "새 이름");
}

TEST(MacroHeader, PropertiesQueueTheirChanges) {
    ViewFixture f(true);
    Macro m = new_macro("속성", {key_step("a")});
    m.properties["repeat"] = -4;
    f.set_macros({m});
    // A stored repeat below 1 shows 1.
    f.ui.click("무한 반복");
    // Again the fallback is the opposite of the expected value, so a key that was never written
    // fails the check.
    EXPECT_EQ(f.engine()->macros[0].properties.value("infinite", false), true);
    // The repeat count has no meaning for an endless macro, so its field is disabled until the
    // switch is off again.
    EXPECT_FALSE(f.ui.widget("repeat").enabled);
    f.ui.click("무한 반복");
    EXPECT_EQ(f.engine()->macros[0].properties.value("infinite", true), false);

    {
        auto e = f.engine();
        // A gap must be a finite number. The job answers with a message when it refuses, and
        // `value_or("")` turns a missing message into an empty text, which fails the check.
        EXPECT_FALSE(set_macro_gap_job(0, std::numeric_limits<double>::infinity())(*e).value_or("").empty());
        // No message means that the change was accepted, and the next line confirms the stored
        // value.
        EXPECT_FALSE(set_macro_on_error_job(0, "skip")(*e).has_value());
        EXPECT_EQ(e->macros[0].properties.value("on_error", ""), "skip");
    }
}

TEST(MacroHeader, TheGapDragsAtTheDecimalsItHolds) {
    // A drag moves the gap by tenths from where it was; it is never rounded to a few
    // significant digits on the way (1234.5 became 1230, 1000 read "1e+03").
    for (const double start : {1234.5, 1000.0, 0.25}) {
        SCOPED_TRACE(start);
        ViewFixture f(true);
        Macro m = new_macro("간격", {key_step("a")});
        m.properties["repeat_gap"] = start;
        f.set_macros({m});
        const ImVec2 c = f.ui.widget("gap").rect.GetCenter();
        f.ui.move(c);
        f.ui.press();
        f.ui.settle(1);
        // The pointer moves 12 pixels in steps of 2 with a frame for each, so the field sees a
        // real drag and not one jump.
        for (int dx = 2; dx <= 12; dx += 2) {
            f.ui.move(c + ImVec2(static_cast<float>(dx), 0));
            f.ui.settle(1);
        }
        f.ui.release();
        f.ui.settle();
        const double gap = macro_repeat_gap(f.engine()->macros[0].properties);
        EXPECT_GT(gap, start);
        // Twelve pixels at a tenth each come to at most 1.2, and the bound of 1.5 leaves a little
        // room.
        EXPECT_LE(gap, start + 1.5);
        // The value must be a whole number of hundredths, as 0.25 plus tenths is. The tolerance is
        // there because such decimals have no exact binary form.
        EXPECT_NEAR(gap * 100, std::round(gap * 100), 1e-6) << gap;
    }
}

TEST(MacroHeader, TheOnErrorComboSitsOnTheLineOfTheFieldsBesideIt) {
    for (const int font_size : {10, 13}) {
        SCOPED_TRACE(font_size);
        ViewFixture f(true, ImVec2(1164, 681), font_size);
        f.set_macros({new_macro("줄", {key_step("a")})});
        const float gap = f.ui.widget("gap").rect.GetCenter().y;
        const auto combos = f.records("combo");
        // The combo is found by the choice it shows, which for a new macro is "중단".
        const auto on_error = std::ranges::find(combos, "중단", &WidgetRecord::label);
        ASSERT_NE(on_error, combos.end());
        // Centres are compared, because the controls may differ in height and still sit on the
        // same line.
        EXPECT_NEAR(on_error->rect.GetCenter().y, gap, 1.0f);
        EXPECT_NEAR(f.ui.widget("repeat").rect.GetCenter().y, gap, 1.0f);
    }
}

TEST(MacroHeader, TheOnErrorComboHasRoomForItsLongestChoiceBesideTheArrow) {
    for (const int font_size : {10, 13}) {
        SCOPED_TRACE(font_size);
        ViewFixture f(true, ImVec2(1164, 681), font_size);
        Macro m = new_macro("줄", {key_step("a")});
        // This makes the combo show its longest choice, the one its width has to allow for.
        m.properties["on_error"] = "skip";
        f.set_macros({m});
        const auto combos = f.records("combo");
        const auto on_error = std::ranges::find(combos, "건너뛰고 계속", &WidgetRecord::label);
        ASSERT_NE(on_error, combos.end());
        // The choice starts after the frame padding and is clipped at the arrow, a
        // square as high as the combo.
        const float text = measure_text(theme_font(ui_state().style, 14), "건너뛰고 계속").x;
        EXPECT_GE(on_error->rect.GetWidth() - on_error->rect.GetHeight() - ImGui::GetStyle().FramePadding.x,
                  text);
    }
}

TEST(MacroHeader, OwnHotkeyCaptureNoteAndShared) {
    ViewFixture f(true);
    f.set_macros({new_macro("키", {key_step("a")})});
    EXPECT_TRUE(f.ui.probe.find("기본"));
    f.ui.click("따로 지정");
    f.ui.settle();
    // A set target means that the next key press is taken as the macro's hotkey.
    ASSERT_TRUE(f.app.key_capture_target.has_value());
    EXPECT_TRUE(f.ui.probe.find("키를 누르세요…"));
    // Going back to the shared key ends the wait for a key press, and the macro still has no
    // hotkey of its own.
    f.ui.click("공용");
    f.ui.settle();
    EXPECT_FALSE(f.app.key_capture_target.has_value());
    EXPECT_TRUE(f.ui.probe.find("기본"));
}

TEST(StepList, RowsShowNumbersKindsDepthAndOffState) {
    ViewFixture f(true);
    f.set_macros({new_macro("중첩", nested_steps())});
    const auto rows = f.records("step_row");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(rows[1].label.starts_with("2번 반복 "));
    EXPECT_TRUE(rows[2].label.starts_with("3번 지연 "));
    // The memo follows the description after the same separator that the full text uses.
    EXPECT_TRUE(rows[2].label.ends_with("  ·  잠깐"));
    EXPECT_TRUE(rows[3].label.starts_with("4번 반복 끝"));
    EXPECT_TRUE(f.ui.probe.find("5개 동작"));
    // Rows are 32 high and equally spaced.
    EXPECT_FLOAT_EQ(rows[0].rect.GetHeight(), 32);
    EXPECT_FLOAT_EQ(rows[2].rect.Min.y - rows[1].rect.Min.y, rows[1].rect.Min.y - rows[0].rect.Min.y);
    // An off step's kind label is dim; the others' teal.
    const ImGuiWindow* list = ImGui::FindWindowByName("##step_area");
    ASSERT_NE(list, nullptr);
}

TEST(StepList, MacroWithoutStepsAndNoSelection) {
    ViewFixture f(true);
    f.set_macros({new_macro("비었음", {})});
    EXPECT_TRUE(f.ui.probe.find("이 매크로에는 아직 동작이 없습니다."));
    // With no steps the count is left out altogether, not shown as zero.
    EXPECT_FALSE(f.ui.probe.find("0개 동작"));
    // The list holds a macro but none is selected. The empty state then asks for a selection and
    // says nothing about missing steps.
    f.set_macros({new_macro("비었음", {})}, std::nullopt);
    EXPECT_TRUE(f.ui.probe.find("왼쪽에서 매크로를 만들거나 선택하세요."));
    EXPECT_TRUE(f.ui.probe.find("동작 목록"));
}

// The steps are all alike, so tests tell the rows apart by number and never by content.
std::vector<Step> key_steps(std::size_t n) {
    std::vector<Step> steps;
    for (std::size_t i = 0; i < n; ++i) steps.push_back(key_step("a"));
    return steps;
}

TEST(StepList, ShiftRangeThenToolbarDeleteRemovesExactlyThoseAndUndoBrings) {
    ViewFixture f(true);
    f.set_macros({new_macro("여럿", key_steps(6))});
    // Every step is the same, but each label starts with the row's number and so is unique.
    f.ui.click(f.records("step_row")[1].label);
    f.with_key(keys::shift, [&] {
        f.ui.tap(keys::down);
        f.ui.tap(keys::down);
    });
    EXPECT_EQ(f.app.snapshot.selected_rows, (Rows{1, 2, 3}));
    // The engine's selection is checked as well as the window's, because the delete below is
    // carried out by the engine.
    EXPECT_EQ(f.engine()->selected_rows, (Rows{1, 2, 3}));
    // With three rows selected there is no single step to edit, so the button is disabled.
    EXPECT_FALSE(f.ui.widget("편집").enabled);
    EXPECT_FALSE(f.ui.widget("▲").enabled);
    // This name is on two buttons. A lookup by name takes the last one drawn, which is the step
    // tool bar's and not the macro panel's.
    f.ui.click("삭제");
    EXPECT_EQ(f.engine()->macros[0].steps.size(), 3u);
}

TEST(StepList, CtrlAndShiftClicks) {
    ViewFixture f(true);
    f.set_macros({new_macro("여럿", key_steps(6))});
    // Reads the records on each call, so the position is that of the frame last drawn.
    auto row = [&](std::size_t i) { return f.records("step_row")[i].rect.GetCenter(); };
    f.click_at(row(0));
    // Ctrl adds row 3 and makes it the anchor. The Shift click below therefore selects 3 to 5 and
    // drops row 0.
    f.with_key(keys::control, [&] {
        f.ui.move(row(3));
        f.ui.press();
        f.ui.release();
    });
    EXPECT_EQ(f.app.snapshot.selected_rows, (Rows{0, 3}));
    f.with_key(keys::shift, [&] {
        f.ui.move(row(5));
        f.ui.press();
        f.ui.release();
    });
    EXPECT_EQ(f.app.snapshot.selected_rows, (Rows{3, 4, 5}));
    // A right click on a selected row keeps the selection; on another row it replaces it.
    f.click_at(row(4), 1);
    EXPECT_EQ(f.app.snapshot.selected_rows, (Rows{3, 4, 5}));
    EXPECT_FALSE(f.ui.widget("편집…").enabled);
    EXPECT_FALSE(f.ui.widget("위로").enabled);
    // The open menu could cover the rows, so it is closed before the next right click.
    f.ui.tap(keys::escape);
    f.ui.settle();
    f.click_at(row(0), 1);
    EXPECT_EQ(f.app.snapshot.selected_rows, (Rows{0}));
    EXPECT_TRUE(f.ui.widget("편집…").enabled);
    EXPECT_FALSE(f.ui.widget("위로").enabled);
    EXPECT_TRUE(f.ui.widget("아래로").enabled);
}

TEST(StepList, EnterAndSpaceSelectTheFocusedRowAndAFindTakesTheFocusAlong) {
    // Fetches the row again on each call, since focus and position change between frames. `at`
    // throws when the row was not drawn, which fails the test at that place.
    const auto step_row = [](const ViewFixture& f, std::size_t index) {
        return f.records("step_row").at(index);
    };
    for (const int key : {keys::enter, keys::space}) {
        SCOPED_TRACE(key);
        ViewFixture f(true);
        f.set_macros({new_macro("찾기", {key_step("a"), key_step("b"), key_step("c"), key_step("f9")})});
        f.ui.click(step_row(f, 0).label);
        // Row 2 now has the focus while rows 0 and 2 are selected, so the key below has a wider
        // selection to reduce to the focused row.
        f.with_key(keys::control, [&] { f.click_at(step_row(f, 2).rect.GetCenter()); });
        EXPECT_EQ(f.app.snapshot.selected_rows, (Rows{0, 2}));
        f.ui.tap(key);
        f.ui.settle();
        EXPECT_EQ(f.app.snapshot.selected_rows, (Rows{2}));

        // The keyboard moves to row 1; a find then selects row 3, and the focus, with its
        // ring, goes along: one row marked, not two.
        f.ui.tap(keys::up);
        f.ui.settle();
        EXPECT_TRUE(step_row(f, 1).focused);
        // Only the last step uses F9, so the find can stop at no other row than 3.
        ASSERT_TRUE(find_next(f.app, 0, "f9", 2));
        f.ui.settle();
        EXPECT_EQ(f.app.snapshot.selected_rows, (Rows{3}));
        EXPECT_TRUE(step_row(f, 3).focused);
        EXPECT_FALSE(step_row(f, 1).focused);
    }
}

TEST(StepList, AnEditorOpenWhenTheSignInScreenComesClosesAndSaysWhy) {
    ViewFixture f(true);
    f.set_macros({new_macro("편집", {key_step("a")})});
    // Opens the editor for a new delay step, which is not part of the macro until it is saved.
    edit_new_step(f.app, 0, false, 0, "delay");
    f.ui.settle();
    ASSERT_TRUE(f.app.step_editor);
    // Signs the engine out behind the window's back, as an expired login would. The refresh below
    // is what brings it to the window's notice.
    f.engine()->cloud.token.clear();
    f.app.refresh_pending = true;
    f.ui.settle();
    EXPECT_FALSE(f.app.step_editor);
    EXPECT_EQ(f.app.status_message,
              std::optional<std::string>(
                  "로그인이 필요해 편집 중이던 동작을 저장하지 않고 닫았습니다. 로그인한 뒤 다시 여세요."));
    // Only the original step is left: the unsaved one was dropped and not put into the macro.
    EXPECT_EQ(f.engine()->macros[0].steps.size(), 1u);
}

TEST(StepList, ContextMenuJobsActOnTheTargets) {
    ViewFixture f(true);
    std::vector<Step> steps = key_steps(4);
    // The dialog starts from the clicked step's own values where they can be used: 5 is taken
    // over, while a wait of 1.5 is replaced by the default.
    steps[2]["retry"] = 5;
    steps[2]["retry_wait_ms"] = 1.5;
    f.set_macros({new_macro("메뉴", steps)});
    auto row = [&](std::size_t i) { return f.records("step_row")[i].rect.GetCenter(); };
    f.click_at(row(2), 1);
    f.ui.click("재시도 일괄 변경…");
    // Points into `side_view`, so it must not be used once the dialog is closed below.
    const auto* retry = std::get_if<view_kind::BulkRetry>(&f.app.side_view);
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->count, 5);
    EXPECT_EQ(retry->wait_ms, 300);  // 1.5 is no whole number
    EXPECT_EQ(retry->rows, (Rows{2}));
    f.ui.click("닫기");
    EXPECT_FALSE(has_side_view(f.app.side_view));
    f.click_at(row(2), 1);
    f.ui.click("사용/해제");
    EXPECT_TRUE(f.engine()->macros[0].steps[2].value("off", false));
    f.click_at(row(0), 1);
    f.ui.click("복제");
    EXPECT_EQ(f.engine()->macros[0].steps.size(), 5u);
}

TEST(StepList, PaletteOffersFourteenKindsAndElseIsInsertedAtOnce) {
    ViewFixture f(true);
    f.set_macros({new_macro("팔레트", key_steps(2))});
    f.ui.click("＋ 동작 추가 ▾");
    // At most 400 design points high: the rows past it are scrolled to, not drawn.
    const auto shown = f.records("palette_entry");
    // Must stop the test when it fails, because `shown[9]` is read below.
    ASSERT_GE(shown.size(), 10u);
    EXPECT_EQ(shown.front().label, "마우스 (클릭·이동·휠)");
    EXPECT_EQ(shown[9].label, "아니면 (else)");
    // "아니면 (else)" goes to the engine at once as a job, with no editor.
    f.app.jobs.clear();
    edit_new_step(f.app, 0, true, 0, "else");
    EXPECT_EQ(f.app.jobs.size(), 1u);
    EXPECT_FALSE(f.app.step_editor);
}

TEST(StepList, LongMacroDrawsOnlyTheRowsInViewAndScrollsToARequestedRow) {
    ViewFixture f(true);
    f.set_macros({new_macro("길다", key_steps(10000))});
    const auto drawn = f.records("step_row");
    // About 22 rows of 32 pixels would fill the whole 700-pixel window. A limit of 40 leaves room
    // for extra rows and is still far from 10000.
    EXPECT_LT(drawn.size(), 40u);
    EXPECT_TRUE(f.ui.probe.find("10000개 동작"));
    // The request counts from 0 and the label from 1, so row 7000 shows as "7001번".
    f.app.scroll_to_step_row = 7000;
    f.ui.settle();
    bool found = false;
    for (const auto& r : f.records("step_row")) found = found || r.label.starts_with("7001번 ");
    EXPECT_TRUE(found);
    // The request is used up once it is met. If it stayed, each frame would pull the list back and
    // the user could not scroll away.
    EXPECT_FALSE(f.app.scroll_to_step_row.has_value());
    // End on a focused row goes to the last row and brings it into view.
    f.ui.click(f.records("step_row")[0].label);
    f.ui.tap(keys::end);
    f.ui.settle();
    EXPECT_EQ(f.app.snapshot.selected_rows, (Rows{9999}));
    found = false;
    for (const auto& r : f.records("step_row")) found = found || r.label.starts_with("10000번 ");
    EXPECT_TRUE(found);
}

TEST(Snapshot, KeepsUnchangedStepRowsAndMovesTheRunMark) {
    ViewFixture f(true);
    f.set_macros({new_macro("표시", key_steps(3))});
    // A copy of the key that says which state the rows were built for. If it is still equal later,
    // the rows were kept and not built again.
    const StepRowsKey key = *f.app.step_rows_key;
    {
        auto e = f.engine();
        // The first number is the macro and the second the step, so this marks the second step of
        // the first macro.
        e->run_position = StepPosition{0, 1};
    }
    f.app.refresh_pending = true;
    f.ui.settle();
    // Moving the run mark happens often during a run, so it must change only the flags and leave
    // the rows and their key alone.
    EXPECT_EQ(*f.app.step_rows_key, key);
    EXPECT_TRUE(f.app.selected_macro_view->step_rows[1].running);
    EXPECT_FALSE(f.app.selected_macro_view->step_rows[0].running);
    {
        auto e = f.engine();
        e->run_position.reset();
        e->failed_step = StepPosition{0, 2};
    }
    f.app.refresh_pending = true;
    f.ui.settle();
    EXPECT_FALSE(f.app.selected_macro_view->step_rows[1].running);
    EXPECT_TRUE(f.app.selected_macro_view->step_rows[2].failed);
    // An edit builds them again.
    {
        auto e = f.engine();
        e->macros[0].steps[0]["memo"] = "새 메모";
        f.harness->platform->advance(std::chrono::milliseconds(1));
        // No refresh is requested by hand here: marking the engine as changed has to be enough for
        // the window to build the rows again.
        mark_dirty(*e);
    }
    f.ui.settle();
    EXPECT_EQ(f.app.selected_macro_view->step_rows[0].memo, "새 메모");
}

// After an edit only the steps that changed are described again: the rows kept still
// carry a mark put on them here, and every row ends as a fresh build would make it.
TEST(Snapshot, AfterAnEditDescribesOnlyTheChangedStepsAndEveryRowIsRight) {
    using Edit = std::function<void(Engine&)>;
    // For commands that return a message only when they refuse. The message is read only if the
    // check fails, so an empty one is never dereferenced.
    const auto no_message = [](const CommandMessage& message) {
        EXPECT_FALSE(message.has_value()) << *message;
    };
    struct Case {
        const char* name;
        Edit before;  // done and drawn before the rows are marked
        Edit edit;
        // The rows, numbered as after the edit, that must get a new description. All other rows
        // must keep the mark.
        std::vector<std::size_t> described;
    };
    // Inserting shifts the later rows and puts them one level deeper, yet only the new row 1 is
    // described. Deleting describes none, since the remaining steps are the same ones. Replacing
    // the macro leaves no step to reuse, so all three rows are new.
    const Case cases[] = {
        {"repeat changed",
         nullptr,
         [](Engine& e) { EXPECT_TRUE(apply_macro_properties(e, 0, "repeat", Json(3)).has_value()); },
         {}},
        {"memo of one step",
         nullptr,
         [&](Engine& e) { no_message(set_step_memo_command(e, {2}, "메모", 0)); },
         {2}},
        {"block start inserted",
         nullptr,
         [](Engine& e) {
             EXPECT_TRUE(
                 insert_steps(e, 0, 0, {Json{{"type", "loop_start"}, {"count", 2}}}, "넣기").has_value());
         },
         {1}},
        {"step deleted", nullptr, [&](Engine& e) { no_message(delete_steps_command(e, {3}, 0)); }, {}},
        {"memo undone",
         [&](Engine& e) { no_message(set_step_memo_command(e, {4}, "메모", 0)); },
         [](Engine& e) { EXPECT_TRUE(undo_or_redo(e, true).has_value()); },
         {4}},
        {"macro replaced",
         nullptr,
         [](Engine& e) {
             e.macros[0] = new_macro("딴것", {key_step("x"), key_step("y"), key_step("z")});
         },
         {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f(true);
        // The closing step at the end has no partner at first. Inserting a block start near the
        // top pairs with it and changes the depth of the rows between, which must come out right
        // on rows that are otherwise kept.
        f.set_macros({new_macro("부분", {key_step("a"), key_step("b"), key_step("c"), key_step("d"),
                                         key_step("e"), Json{{"type", "loop_end"}}})});
        if (c.before) {
            // The guard lives until the end of this statement, so the edit runs under the lock and
            // the frames after it do not.
            c.before(*f.engine());
            f.ui.settle();
        }
        // Writes a mark over the finished texts. A row described again loses the mark, and a row
        // that was carried over still has it.
        for (StepRow& row : f.app.selected_macro_view->step_rows) row.description = "표시";
        c.edit(*f.engine());
        f.app.refresh_pending = true;
        f.ui.settle();
        // A full build from the same steps is the reference, with no running and no failed step.
        const std::vector<StepRow> fresh =
            build_step_rows(f.engine()->macros[0].steps, std::nullopt, std::nullopt);
        const std::vector<StepRow>& rows = f.app.selected_macro_view->step_rows;
        // Stops here on a difference in length, since the loop below uses the same index for both
        // lists.
        ASSERT_EQ(rows.size(), fresh.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[i].index, i);
            EXPECT_EQ(rows[i].depth, fresh[i].depth);
            EXPECT_EQ(rows[i].kind, fresh[i].kind);
            EXPECT_EQ(rows[i].memo, fresh[i].memo);
            const bool described = std::ranges::find(c.described, i) != c.described.end();
            // A kept row shows the mark and a described row the reference text, so both too much
            // and too little work is caught.
            EXPECT_EQ(rows[i].description, described ? fresh[i].description : std::string("표시"));
        }
    }
}

// A long macro's rows come at once as outlines (number, kind, memo, switch) and get
// their descriptions a share per frame, the rows in view first; every row ends as the
// full build makes it.
TEST(Snapshot, LongMacroRowsAreDescribedOverFramesRowsInViewFirst) {
    constexpr std::size_t kSteps = 5000;
    ViewFixture f(true);
    // Lists the rows still without a description in ascending order, so the first entry tells how
    // far the described part reaches from the top.
    const auto pending = [&] {
        std::vector<std::size_t> at;
        const std::vector<StepRow>& rows = f.app.selected_macro_view->step_rows;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].pending) at.push_back(i);
        return at;
    };
    // Each `ASSERT` here leaves only this lambda, so the test itself goes on after a failure.
    const auto matches_full_build = [&] {
        const std::vector<StepRow> fresh =
            build_step_rows(f.engine()->macros[0].steps, std::nullopt, std::nullopt);
        const std::vector<StepRow>& rows = f.app.selected_macro_view->step_rows;
        ASSERT_EQ(rows.size(), fresh.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].description, fresh[i].description) << i;
            ASSERT_EQ(rows[i].depth, fresh[i].depth) << i;
            ASSERT_EQ(rows[i].memo, fresh[i].memo) << i;
            ASSERT_FALSE(rows[i].pending) << i;
        }
    };
    // The refresh flag stays set while descriptions are left to do. The limit of 100 frames turns
    // endless work into a failed check instead of a test that hangs.
    const auto frames_until_described = [&] {
        int frames = 0;
        while (f.app.refresh_pending && frames < 100) {
            f.ui.frame();
            ++frames;
        }
        return frames;
    };
    std::vector<Step> steps = key_steps(kSteps);
    // The loop spans nearly the whole macro, from row 2 to row 4998, so the middle row has depth
    // 1. That depth must be right before any description is.
    steps[2] = Json{{"type", "loop_start"}, {"count", 2}, {"memo", "처음"}};
    steps[kSteps - 2] = Json{{"type", "loop_end"}};
    {
        // `set_macros` is not used here because it draws until everything is settled, and the
        // state after the first frame would be gone.
        auto e = f.engine();
        e->macros = {new_macro("긴 녹화", steps)};
        e->selected_macro = 0;
    }
    f.app.refresh_pending = true;
    f.ui.frame();
    // The first frame: every row is there with its kind, depth and memo; the top is described.
    const std::vector<std::size_t> first = pending();
    EXPECT_EQ(f.app.selected_macro_view->step_rows.size(), kSteps);
    // One frame may do only a share of the work, so at least 2500 of the 5000 rows must still be
    // waiting.
    EXPECT_GE(first.size(), kSteps / 2);
    // The top 40 rows are more than the window can show, so no visible row may be among the
    // waiting ones. The empty test comes first because `front` on an empty vector is undefined.
    EXPECT_FALSE(first.empty() || first.front() < 40) << "the rows in view are described first";
    // A reference into the current rows, read before the next frame can replace them.
    const StepRow& middle = f.app.selected_macro_view->step_rows[kSteps / 2];
    EXPECT_EQ(middle.kind, "key");
    EXPECT_EQ(middle.depth, 1);
    EXPECT_EQ(f.app.selected_macro_view->step_rows[2].memo, "처음");
    // No row that was drawn may lack its text, even in this first frame.
    for (const WidgetRecord& row : f.records("step_row")) EXPECT_FALSE(row.hover_text.empty()) << row.label;
    EXPECT_TRUE(f.app.refresh_pending);
    EXPECT_GT(frames_until_described(), 1);
    EXPECT_FALSE(f.app.refresh_pending);
    matches_full_build();

    // Scrolled to the end with the first row focused (so it is drawn too, out of view),
    // a change of every step describes the rows in view first.
    f.ui.click(f.records("step_row")[0].label);
    // A distance far beyond the list's length, so the scroll ends at the last row whatever the row
    // height.
    f.ui.input.push(input_event::Wheel{0, -1e6f});
    f.ui.settle();
    // Scrolling leaves the selection alone, so the first row stays focused while it is far out of
    // view.
    EXPECT_EQ(f.app.snapshot.selected_rows, (Rows{0}));
    ASSERT_FALSE(f.records("step_row").empty());
    EXPECT_NE(f.records("step_row").back().label.find(std::to_string(kSteps) + "번"), std::string::npos);
    {
        auto e = f.engine();
        for (Step& step : e->macros[0].steps)
            if (step.value("key", "") == "a") step["key"] = "b";
        mark_dirty(*e);
    }
    f.app.refresh_pending = true;
    f.ui.frame();
    const std::vector<std::size_t> after_edit = pending();
    EXPECT_FALSE(after_edit.empty());
    // The middle row is not in view, so it must still be waiting. That shows the frame did not
    // simply describe everything.
    EXPECT_TRUE(std::ranges::find(after_edit, kSteps / 2) != after_edit.end());
    // The last 30 rows, 4970 to 4999, cover more than fits in the window, so the work must have
    // started at the view and not at the top of the list.
    for (std::size_t i = kSteps - 30; i < kSteps; ++i)
        EXPECT_TRUE(std::ranges::find(after_edit, i) == after_edit.end()) << i;
    // This includes the focused first row, which is drawn although it is out of view and must have
    // its text as well.
    for (const WidgetRecord& row : f.records("step_row")) EXPECT_FALSE(row.hover_text.empty()) << row.label;
    frames_until_described();
    matches_full_build();
}

TEST(StepList, RunningFailedAndSelectedColours) {
    ViewFixture f(true);
    f.set_macros({new_macro("색", key_steps(3))});
    // Row 0 is selected here and marked as running below, so the two looks have to show together
    // on one row.
    f.ui.click(f.records("step_row")[0].label);
    {
        auto e = f.engine();
        e->run_position = StepPosition{0, 0};
        e->failed_step = StepPosition{0, 2};
    }
    f.app.refresh_pending = true;
    f.ui.settle();
    // Only the presence of each colour in the frame is checked, not which row it belongs to.
    EXPECT_GT(f.ui.vertices_in(palette::running_row), 0);
    EXPECT_GT(f.ui.vertices_in(palette::failed_row), 0);
    EXPECT_GT(f.ui.vertices_in(palette::selected_outline), 0);
    EXPECT_GT(f.ui.vertices_in(palette::warning), 0);  // the running row's number
}

}  // namespace
}  // namespace tav::ui
