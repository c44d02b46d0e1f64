// The step editor's record: each kind's defaults laid under an existing step, the table
// text of a stored table, and the ways the step list opens an editor (with and without
// an engine, replacing an editor whose point capture is armed).
#include "ui/editors/step_editor_state.h"

#include <gtest/gtest.h>

#include "engine/editing_support.h"
#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "fake_app_platform.h"
#include "settings/settings.h"
#include "ui/editors/step_editor.h"
#include "ui/main_app/preview_fixtures.h"
#include "ui/main_view/step_editor_link.h"

namespace tav::ui {
namespace {

using tav::test::json_of;

// A desktop with a list of open windows; everything else is absent.
class TitlesDesktop final : public LiveDesktop {
  public:
    // Handed out as they are by window_titles. The fixture fills them only when there is an
    // engine.
    std::vector<std::string> titles;
    // Counts the calls to window_titles, so a test can tell that no list was asked for, which an
    // empty title list alone would not prove.
    int listings = 0;
    ScreenPoint cursor_pos() override { return {}; }
    std::optional<Rgb> read_pixel(ScreenPoint) override { return std::nullopt; }
    std::optional<WindowAtPoint> window_at_point(std::int32_t, std::int32_t) override { return std::nullopt; }
    std::uint32_t double_click_ms() override { return 500; }
    void spawn_turbo_mouse(std::string, std::int64_t, TurboFlag) override {}
    void spawn_turbo_key(std::string, std::int64_t, TurboFlag) override {}
    std::shared_ptr<Desktop> run_desktop() override { return nullptr; }
    // The count goes up before the answer is given, so a call that finds no windows is counted
    // too.
    std::vector<std::string> window_titles() override {
        ++listings;
        return titles;
    }
};

// The app state the step list works on, without a window. With an engine it shares the fake
// desktop, so a test can still read the desktop's call count after the engine has moved into the
// app.
struct EditorAppFixture {
    std::unique_ptr<tav::test::EngineHarness> harness;
    std::shared_ptr<TitlesDesktop> desktop = std::make_shared<TitlesDesktop>();
    MainApp app;

    // Platform and settings are set for both variants. Without an engine the constructor stops
    // there, and app.engine and harness stay null.
    explicit EditorAppFixture(bool with_engine) {
        app.platform = std::make_shared<test::ScriptedAppPlatform>();
        app.settings = default_settings();
        if (!with_engine) return;
        harness = std::make_unique<tav::test::EngineHarness>();
        // The desktop has to be attached while the engine is still in the harness. The last line
        // of the constructor moves the engine into the app's lock, and harness->engine must not be
        // used after that.
        harness->engine.live = desktop;
        desktop->titles = {"메모장", "계산기"};
        app.events = std::move(harness->events);
        app.engine = std::make_shared<Locked<Engine>>(std::move(harness->engine));
    }
    // Needs a fixture built with an engine, since app.engine is null otherwise. The lock lasts as
    // long as the returned guard: to the end of the statement for f.engine()->x, to the end of the
    // block for a named guard. That is why the tests put named guards in small blocks before
    // calling into the app.
    Locked<Engine>::Guard engine() const { return app.engine->lock(); }
};

// With no existing step, everything in step_json comes from the kind's defaults. The table gives
// the whole step, so a key that is added or dropped fails just as a changed value does.
TEST(StepEditorDefaults, EachKindsDefaultsUnderANewStep) {
    const struct {
        const char* kind;
        const char* want;  // the whole step a new editor holds
    } cases[] = {
        {"key", R"({"type":"key","key":"","action":"tap","hold":0.0})"},
        {"text", R"({"type":"text","text":"","seq":false,"paste":false})"},
        {"delay", R"({"type":"delay","sec":1.0})"},
        {"mouse",
         R"({"type":"mouse","x":0,"y":0,"button":"left","action":"click","amount":-3,"here":false})"},
        {"run", R"({"type":"run","cmd":"","args":"","wait":false})"},
        {"call", R"({"type":"call","name":""})"},
        {"activate", R"({"type":"activate","title":"","exact":false,"timeout":5.0})"},
        {"wait_pixel",
         R"({"type":"wait_pixel","x":0,"y":0,"color":"#ffffff","tol":10,"timeout":10.0,"until":"match"})"},
        {"find_image", R"({"type":"find_image","name":"","click":true,"timeout":10.0,"tol":18})"},
        {"if_start", R"({"type":"if_start","cond":"pixel","negate":false})"},
        {"loop_start", R"({"type":"loop_start","start":1,"stop":10,"step":1})"},
        {"data_start", R"({"type":"data_start","header":[],"rows":[],"path":""})"},
        {"divider", R"({"type":"divider","text":""})"},
        {"else", R"({"type":"else"})"},
    };
    for (const auto& c : cases) {
        // Macro 3, no edit index, anchor 7 and no existing step: this is how an editor for a new
        // step is built. The checks below read the same numbers back.
        const StepEditor e = build_step_editor(3, std::nullopt, 7, c.kind, nullptr);
        // Whole numbers and fractions keep their JSON form: 1.0 is not 1.
        EXPECT_TRUE(json_equal(e.step_json, json_of(c.want))) << c.kind << ": " << json_write(e.step_json);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.macro_index, 3u);
        EXPECT_EQ(e.anchor, 7u);
        EXPECT_FALSE(e.edit_index);
        // These three start as true in a fresh editor, while the flags in the next check start as
        // false and are only set later by the dialog or the step.
        EXPECT_TRUE(e.image_changed && e.focus_first_field && e.raise_window);
        EXPECT_FALSE(e.title_bar_styled || e.capture_armed || e.table_edited || e.win_relative ||
                     e.header_row);
        EXPECT_TRUE(e.table_text.empty() && e.window_titles.empty() && !e.error_text && !e.held_keys);
    }
}

// Defaults only fill keys that are missing. In the first case "here" stays true although the
// default is false, and x, y, action and amount are added. A value of the wrong type counts as
// present, so "tol":"12" is not replaced by 10. The one key that is overwritten is "type", which
// follows the kind passed in.
TEST(StepEditorDefaults, ExistingKeysKeepTheirValuesAndTypeFollowsTheKind) {
    const struct {
        const char* what;
        const char* kind;
        const char* existing;
        const char* want;
    } cases[] = {
        {"mouse with here and no point gets x and y 0", "mouse",
         R"({"type":"mouse","here":true,"button":"right","memo":"메모","off":true,"retry":2,"retry_wait_ms":300,"extra":[1]})",
         R"({"type":"mouse","here":true,"button":"right","memo":"메모","off":true,"retry":2,"retry_wait_ms":300,"extra":[1],
             "x":0,"y":0,"action":"click","amount":-3})"},
        {"wrong types stay as they are", "wait_pixel",
         R"({"type":"wait_pixel","tol":"12","timeout":"x","color":5,"win":"창"})",
         R"({"type":"wait_pixel","tol":"12","timeout":"x","color":5,"win":"창","x":0,"y":0,"until":"match"})"},
        {"type replaced by the kind", "delay", R"({"type":"key","sec":2})", R"({"type":"delay","sec":2})"},
        {"image, region and win are carried", "find_image", R"({"image":"aGk=","region":[1,2,3,4],"win":""})",
         R"({"type":"find_image","image":"aGk=","region":[1,2,3,4],"win":"","name":"","click":true,"timeout":10.0,"tol":18})"},
    };
    for (const auto& c : cases) {
        const Json existing = json_of(c.existing);
        // An edit index of 4 with no anchor marks an existing step, the reverse of the new step
        // above.
        const StepEditor e = build_step_editor(0, 4, std::nullopt, c.kind, &existing);
        EXPECT_TRUE(json_equal(e.step_json, json_of(c.want))) << c.what << ": " << json_write(e.step_json);
        EXPECT_EQ(e.edit_index, 4u);
    }
}

// Each flag needs a value of the right type that is not empty: a non-empty string in "win", a
// non-empty list in "header". An empty string, a number or a header given as plain text leaves the
// flag off.
TEST(StepEditorDefaults, WindowRelativeAndHeaderFlagsComeFromTheStep) {
    const struct {
        const char* step;
        bool win_relative;
        bool header_row;
    } cases[] = {
        {R"({"win":"메모장"})", true, false}, {R"({"win":""})", false, false},
        {R"({"win":3})", false, false},       {R"({"header":["a"]})", false, true},
        {R"({"header":[]})", false, false},   {R"({"header":"a"})", false, false},
    };
    for (const auto& c : cases) {
        const Json step = json_of(c.step);
        // The kind is data_start for the "win" cases too, so win_relative is shown to follow the
        // key in the step and not the kind.
        const StepEditor e = build_step_editor(0, 0, std::nullopt, "data_start", &step);
        EXPECT_EQ(e.win_relative, c.win_relative) << c.step;
        EXPECT_EQ(e.header_row, c.header_row) << c.step;
    }
}

// Cells are joined by tabs and lines by newlines, with no newline at the end. A header, if there
// is one, becomes the first line. In the third case ["a",5,"b"] gives "a", an empty cell and "b",
// which keeps b in its column, while the row "x" disappears without leaving a blank line.
TEST(StepEditorDefaults, TableTextOfAStoredTable) {
    const struct {
        const char* what;
        const char* step;
        const char* text;
        bool header_row;
    } cases[] = {
        {"rows of two and one cells", R"({"header":[],"rows":[["a","b"],["c"]]})", "a\tb\nc", false},
        {"header line first", R"({"header":["이름","값"],"rows":[["홍길동","10"]]})", "이름\t값\n홍길동\t10",
         true},
        {"a row that is not a list is left out, a number cell is empty",
         R"({"rows":[["a",5,"b"],"x",["c"]]})", "a\t\tb\nc", false},
        {"no lines", R"({"rows":[]})", "", false},
    };
    for (const auto& c : cases) {
        const Json step = json_of(c.step);
        const StepEditor e = build_step_editor(0, 0, std::nullopt, "data_start", &step);
        EXPECT_EQ(e.table_text, c.text) << c.what;
        EXPECT_EQ(e.header_row, c.header_row) << c.what;
    }
    // Other kinds never fill the table text.
    const Json step = json_of(R"({"rows":[["a"]]})");
    // The step has a row that would give "a" under data_start, so the empty text here comes from
    // the kind alone.
    EXPECT_EQ(build_step_editor(0, 0, std::nullopt, "text", &step).table_text, "");
}

TEST(StepEditorOpening, NewStepFromThePaletteOpensAnEditorWithWindowsWhereTheFormHasThem) {
    EditorAppFixture f(true);
    // The flag before the row number says whether the number counts: true with 2 gives anchor 2,
    // while false with 0 in the calls below gives no anchor at all.
    edit_new_step(f.app, 0, true, 2, "mouse");
    ASSERT_TRUE(f.app.step_editor);
    EXPECT_EQ(f.app.step_editor->anchor, 2u);
    EXPECT_FALSE(f.app.step_editor->edit_index);
    EXPECT_EQ(f.app.step_editor->window_titles, (std::vector<std::string>{"메모장", "계산기"}));

    // Each call replaces the editor the previous one left open. The titles of the mouse editor
    // must not carry over into forms that have no window list.
    for (const char* kind : {"key", "text", "delay"}) {
        edit_new_step(f.app, 0, false, 0, kind);
        ASSERT_TRUE(f.app.step_editor);
        EXPECT_EQ(f.app.step_editor->kind, kind);
        EXPECT_FALSE(f.app.step_editor->anchor);
        EXPECT_TRUE(f.app.step_editor->window_titles.empty()) << kind;
    }
    // The single listing is the mouse editor's. The three kinds in the loop must not ask the
    // desktop for its windows at all, not merely drop the answer.
    EXPECT_EQ(f.desktop->listings, 1);
    for (const char* kind : {"activate", "if_start", "wait_pixel"}) {
        edit_new_step(f.app, 0, false, 0, kind);
        EXPECT_EQ(f.app.step_editor->window_titles.size(), 2u) << kind;
    }
}

// An else has nothing to edit, so choosing it queues a job for the engine instead of opening a
// form.
TEST(StepEditorOpening, ElseGoesToTheEngineAtOnceWithoutAnEditor) {
    EditorAppFixture f(true);
    {
        auto e = f.engine();
        e->macros = {tav::test::macro_of("m", R"([{"type":"if_start","cond":"pixel"},{"type":"if_end"}])")};
    }
    // Anchor 0 is the if_start row, so the else belongs at row 1, between if_start and if_end. Row
    // 1 is also what the job must leave selected.
    edit_new_step(f.app, 0, true, 0, "else");
    EXPECT_FALSE(f.app.step_editor);
    ASSERT_EQ(f.app.jobs.size(), 1u);
    {
        auto e = f.engine();
        // The step is not in the macro until the queued job runs. The test runs it by hand with
        // the locked engine, and a false result means it reported nothing back.
        EXPECT_FALSE(std::move(f.app.jobs.front())(*e));
        EXPECT_EQ(tav::test::kinds(e->macros[0].steps),
                  (std::vector<std::string>{"if_start", "else", "if_end"}));
        EXPECT_EQ(e->selected_rows, (std::vector<std::size_t>{1}));
    }
    // Without an engine nothing happens.
    EditorAppFixture preview(false);
    // With no engine to run a job, none may be queued either, and the app stays as it was.
    edit_new_step(preview.app, 0, false, 0, "else");
    EXPECT_TRUE(preview.app.jobs.empty());
    EXPECT_FALSE(preview.app.step_editor);
}

TEST(StepEditorOpening, ExistingStepIsReadForTheEditorOrItsRefusalShown) {
    EditorAppFixture f(true);
    {
        auto e = f.engine();
        // Row 0 has an editor. Row 1 is a block end and row 2 has a type that is not text, so
        // neither of them has one.
        e->macros = {tav::test::macro_of(
            "m",
            R"([{"type":"key","key":"a","action":"press","memo":"메모"},{"type":"loop_end"},{"type":7}])")};
    }
    edit_existing_step(f.app, 0, 0);
    ASSERT_TRUE(f.app.step_editor);
    EXPECT_EQ(f.app.step_editor->edit_index, 0u);
    EXPECT_FALSE(f.app.step_editor->anchor);
    // A stored press reads as the 누르기 button's "down"; the memo is carried.
    EXPECT_EQ(json_get_str(f.app.step_editor->step_json, "action"), "down");
    EXPECT_EQ(json_get_str(f.app.step_editor->step_json, "memo"), "메모");

    // Steps without an editor are passed over silently, the open editor stays.
    for (std::size_t row : {1u, 2u}) {
        // edit_index still being 0 shows that the editor opened for row 0 was not replaced by one
        // for row 1 or 2.
        edit_existing_step(f.app, 0, row);
        EXPECT_EQ(f.app.step_editor->edit_index, 0u);
        EXPECT_FALSE(f.app.status_message);
    }
    // Row 9 is past the three steps, and a row that does not exist is answered with a message,
    // unlike a row whose kind has no editor.
    edit_existing_step(f.app, 0, 9);
    EXPECT_EQ(f.app.status_message, "동작 번호를 확인하세요");
    // Cleared so that the next message can only come from the next call.
    f.app.status_message.reset();
    // The fixture has one macro, so index 4 fails on the macro before the row matters.
    edit_existing_step(f.app, 4, 0);
    EXPECT_EQ(f.app.status_message, "매크로를 선택하세요");
}

// Without an engine the only source is the cached row, from which the editor takes the kind. Its
// step is therefore the same as that of a new editor of this kind.
TEST(StepEditorOpening, PreviewOpensTheCachedRowsKindWithItsDefaults) {
    EditorAppFixture f(false);
    fill_preview_fixtures(f.app, true, std::nullopt);
    ASSERT_TRUE(f.app.selected_macro_view);
    const auto& rows = f.app.selected_macro_view->step_rows;
    ASSERT_FALSE(rows.empty());
    edit_existing_step(f.app, 0, 0);
    ASSERT_TRUE(f.app.step_editor);
    EXPECT_EQ(f.app.step_editor->kind, rows[0].kind);
    EXPECT_TRUE(json_equal(f.app.step_editor->step_json,
                           build_step_editor(0, 0, {}, rows[0].kind, nullptr).step_json));
    f.app.step_editor.reset();
    // rows.size() is the first index past the end. The editor was closed just before, so a wrongly
    // accepted row would show up as a new one.
    edit_existing_step(f.app, 0, rows.size());
    EXPECT_FALSE(f.app.step_editor);
}

// A capture is known in two places, in the UI and in the engine. Replacing an editor has to clear
// both, or the engine would go on waiting for a point or key that nothing on screen wants any
// more.
TEST(StepEditorOpening, OpeningCancelsAnArmedPointCaptureAndAWaitingHotkeyField) {
    EditorAppFixture f(true);
    edit_new_step(f.app, 0, false, 0, "mouse");
    // The mouse editor is marked as armed and the engine is given the matching target, as if the
    // user were about to pick a point.
    f.app.step_editor->capture_armed = true;
    f.engine()->capture_target = capture_target::PointCapture{.relative = false, .colour = false};
    edit_new_step(f.app, 0, false, 0, "key");
    EXPECT_FALSE(f.engine()->capture_target);
    EXPECT_EQ(f.app.step_editor->kind, "key");

    // The same for a settings field that waits for a hotkey: the app and the engine each hold
    // their half of the capture.
    f.app.key_capture_target = key_capture::SettingHotkey{"run_key"};
    f.engine()->capture_target = capture_target::SettingHotkey{"run_key"};
    edit_new_step(f.app, 0, false, 0, "text");
    EXPECT_FALSE(f.engine()->capture_target);
    EXPECT_FALSE(f.app.key_capture_target);

    // An editor without an armed capture leaves another capture alone.
    f.engine()->capture_target = capture_target::MacroHotkey{0};
    // Here only the engine has a target. Neither the open text editor nor the app's hotkey field
    // claims it, so opening the next editor must not clear it.
    edit_new_step(f.app, 0, false, 0, "delay");
    EXPECT_TRUE(f.engine()->capture_target);

    EditorAppFixture preview(false);
    // Without an engine there is only the app's half to clear, and the editor must still open.
    preview.app.key_capture_target = key_capture::MacroHotkey{0};
    edit_new_step(preview.app, 0, false, 0, "delay");
    EXPECT_FALSE(preview.app.key_capture_target);
    EXPECT_TRUE(preview.app.step_editor);
}

}  // namespace
}  // namespace tav::ui
