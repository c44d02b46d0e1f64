// The step editor's form in headless frames: every kind draws its rows and buttons,
// fields write the step only when changed, the buttons and panels hand back their
// actions, the key capture names keys from polling and from the toolkit, the
// coordinate and image panels, the table box; and the checks Apply makes, with their
// messages.
#include "ui/editors/step_editor_form.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/editing_support.h"
#include "engine/engine_harness.h"
#include "fake_app_platform.h"
#include "input/key_names.h"
#include "runner/png_maker.h"
#include "settings/settings.h"
#include "support/fake_keyboard_layout.h"
#include "ui/editors/capture_controls.h"
#include "ui/editors/field_widgets.h"
#include "ui/main_app/main_app.h"
#include "ui/shell/key_codes.h"
#include "ui_harness.h"

namespace tav::ui {
namespace {

using tav::test::json_of;

// Runs the step form in a headless window: each frame calls step_editor_form on the editor and
// records what it hands back. The draw and desktop lambdas capture this, so a fixture must stay
// where it was built; a copy or a move would leave them reading the old object.
struct FormFixture {
    test::HeadlessUi ui;
    std::unique_ptr<tav::test::EngineHarness> harness;
    MainApp app;
    StepEditor editor;
    // Overwritten by every frame, so a button's action is gone again once the next frame is drawn.
    // Tests read the collected list below instead.
    EditorAction action;
    std::vector<EditorAction> actions;  // every frame's action that was not none
    std::set<std::uint16_t> down;       // keys the fake desktop reports held
    bool focused = true;
    tav::testing::FakeKeyboardLayout keyboard = tav::testing::FakeKeyboardLayout::us();
    EditorDesktop desktop;

    // Without a step the builder gets a null pointer rather than an empty object, so the editor
    // starts as a new step of that kind. with_engine matters to the key capture, which polls the
    // desktop when the app has an engine.
    explicit FormFixture(std::string_view kind, const char* step = nullptr, bool with_engine = false)
        : ui(10, ImVec2(700, 600)) {
        app.platform = std::make_shared<test::ScriptedAppPlatform>();
        app.settings = default_settings();
        if (with_engine) {
            harness = std::make_unique<tav::test::EngineHarness>();
            // The harness stays alive as a member after its engine is moved out. It is declared
            // before app and so destroyed after it: app lets go of the engine first.
            app.engine = std::make_shared<Locked<Engine>>(std::move(harness->engine));
        }
        const Json existing = step != nullptr ? json_of(step) : Json::object();
        editor =
            build_step_editor(0, std::nullopt, std::nullopt, kind, step != nullptr ? &existing : nullptr);
        // These callbacks read focused and down when they are called, so a test can change either
        // member and see the effect in the next frame.
        desktop.window_focused = [this] { return focused; };
        desktop.key_down = [this](std::uint16_t vk) { return down.contains(vk); };
        desktop.keyboard = &keyboard;
        ui.draw = [this] {
            action = step_editor_form(editor, app, desktop);
            if (!action.none()) actions.push_back(action);
        };
        // The first frames run here, so widgets can be looked up straight after construction.
        // Values the form stores while drawing, such as a default colour, are then in the step as
        // well.
        ui.settle();
    }

    [[nodiscard]] const Json& step() const { return editor.step_json; }
    // Answers from what the probe recorded while drawing. After changing the editor or the app
    // directly, call ui.settle() before asking.
    [[nodiscard]] bool shows(std::string_view label) const { return ui.probe.find(label) != nullptr; }
    // Clicks the widget and gives the actions it produced.
    std::vector<EditorAction> click(std::string_view label) {
        // Drops actions of earlier frames, so the result belongs to this click alone.
        actions.clear();
        ui.click(label);
        return actions;
    }
    // Types into the text field of `key`, replacing its text.
    void type_into(std::string_view key, std::string_view text) {
        // The click gives the field the focus and Ctrl+A selects what it holds, so the typed text
        // replaces it. Without the selection, the divider test's old wording would be mixed with
        // the new one.
        ui.click(key);
        ui.key_down(keys::control);
        ui.tap(keys::letter('a'));
        ui.key_up(keys::control);
        ui.type(text);
        // The form writes the step while it draws, so the edit has to pass through frames before a
        // test reads step().
        ui.settle();
    }
};

TEST(StepEditorForm, EveryKindDrawsItsRowsAndTheButtons) {
    const struct {
        const char* kind;
        std::vector<const char*> shown;
    } cases[] = {
        {"key", {"추가할 키를 키보드로 누르세요", "키: -", "누르기", "누르고 떼기", "hold"}},
        {"text", {"입력할 문자열", "text", "$를 반복 번호로 바꾸기", "클립보드로 붙여넣기"}},
        {"delay", {"시간 지연 (초)", "sec"}},
        {"mouse",
         {"왼쪽", "가운데", "더블클릭", "휠", "현재 커서 위치 사용", "좌표 캡처", "x", "y",
          "창 기준 좌표로 저장"}},
        {"run", {"프로그램·문서·URL", "찾아보기", "cmd", "인수", "args", "종료할 때까지 기다리기"}},
        {"call", {"실행할 매크로", "call_name"}},
        {"activate", {"창 제목", "새로고침", "title", "창 목록", "창 제목이 정확히 같아야 함", "timeout"}},
        {"wait_pixel",
         {"좌표 캡처", "색", "color", "tol", "이 색이 될 때까지", "이 색이 아니게 될 때까지", "timeout"}},
        {"find_image",
         {"이미지 캡처", "검색 영역 지정", "이름", "name", "파일 열기", "timeout", "tol",
          "찾으면 그 위치를 클릭"}},
        {"if_start", {"화면 색", "창 존재", "이미지", "조건을 반대로 (아니면 실행)", "좌표 캡처", "color"}},
        {"loop_start", {"시작", "끝", "증감", "start", "stop", "step"}},
        {"data_start", {"표 데이터", "첫 줄은 머리글", "CSV 파일 열기", "0행", "블록 안의 문자열 동작"}},
        {"divider", {"구분선 문구", "text"}},
    };
    for (const auto& c : cases) {
        FormFixture f(c.kind);
        for (const char* label : c.shown) EXPECT_TRUE(f.shows(label)) << c.kind << ": " << label;
        EXPECT_TRUE(f.shows("확인")) << c.kind;
        EXPECT_TRUE(f.shows("취소")) << c.kind;
        // Drawing a form must not hand back an action by itself; the caller would take it for a
        // button press.
        EXPECT_TRUE(f.actions.empty()) << c.kind;
        // Nothing is drawn outside the window.
        for (const WidgetRecord& r : f.ui.probe.records()) {
            // 700 is the window width the fixture passes to HeadlessUi, and the extra half pixel
            // allows for rounding. The check covers the right edge alone.
            EXPECT_LE(r.rect.Max.x, 700.5f) << c.kind << ": " << r.label;
        }
    }
}

TEST(StepEditorForm, TheLoopsNumberFieldsLineUpUnderEachOther) {
    FormFixture f("loop_start");
    // Copied by value, so the comparison does not depend on the probe's record staying in place.
    const ImRect start = f.ui.widget("start").rect;
    for (const char* key : {"stop", "step"}) {
        SCOPED_TRACE(key);
        EXPECT_FLOAT_EQ(f.ui.widget(key).rect.Min.x, start.Min.x);
        EXPECT_FLOAT_EQ(f.ui.widget(key).rect.GetWidth(), start.GetWidth());
    }
    // The fields start after the widest label.
    EXPECT_LT(f.ui.widget("증감").rect.Max.x, start.Min.x);
    // The shorter label is checked too: both must end left of the field column, whichever of them
    // sets its position.
    EXPECT_LT(f.ui.widget("시작").rect.Max.x, start.Min.x);
}

TEST(StepEditorForm, ButtonsAndPanelsHandBackTheirActions) {
    using C = EditorActionCode;
    const struct {
        const char* kind;
        const char* step;
        const char* button;
        // The second value tells apart buttons that share a code. Point capture gives 0 in the
        // mouse form and 1 in wait_pixel and if_start, which have a colour to fill as well; area
        // capture gives 1 for the picture and 0 for the search region.
        EditorAction want;
    } cases[] = {
        {"delay", nullptr, "확인", {C::Apply, 0}},
        {"delay", nullptr, "취소", {C::Close, 0}},
        {"mouse", nullptr, "좌표 캡처", {C::CapturePoint, 0}},
        {"wait_pixel", nullptr, "좌표 캡처", {C::CapturePoint, 1}},
        {"if_start", nullptr, "좌표 캡처", {C::CapturePoint, 1}},
        {"find_image", nullptr, "이미지 캡처", {C::CaptureArea, 1}},
        {"find_image", nullptr, "검색 영역 지정", {C::CaptureArea, 0}},
        {"if_start", R"({"cond":"image"})", "파일 열기", {C::OpenImageFile, 0}},
        {"data_start", nullptr, "CSV 파일 열기", {C::OpenTableFile, 0}},
        {"run", nullptr, "찾아보기", {C::BrowseProgram, 0}},
        {"activate", nullptr, "새로고침", {C::RefreshWindows, 0}},
        {"if_start", R"({"cond":"window"})", "새로고침", {C::RefreshWindows, 0}},
    };
    for (const auto& c : cases) {
        FormFixture f(c.kind, c.step);
        // The list covers all frames the click ran through, so comparing it with a single entry
        // also proves that the action is reported in one frame and not repeated in the following
        // ones.
        EXPECT_EQ(f.click(c.button), std::vector<EditorAction>{c.want}) << c.kind << " " << c.button;
    }
}

TEST(StepEditorForm, FieldEditsWriteTheStep) {
    FormFixture run("run");
    run.type_into("cmd", "notepad.exe");
    run.type_into("args", "메모.txt");
    EXPECT_EQ(json_get_str(run.step(), "cmd"), "notepad.exe");
    EXPECT_EQ(json_get_str(run.step(), "args"), "메모.txt");
    run.click("종료할 때까지 기다리기");
    // Compared as JSON, so the checkbox has to store a real boolean; a text "true" or the number 1
    // would not do.
    EXPECT_TRUE(json_equal(run.step()["wait"], Json(true)));

    FormFixture text("text");
    text.type_into("text", "안녕");
    EXPECT_EQ(json_get_str(text.step(), "text"), "안녕");

    FormFixture divider("divider", R"({"text":"옛 문구"})");
    divider.type_into("text", "새 문구");
    EXPECT_EQ(json_get_str(divider.step(), "text"), "새 문구");
}

TEST(StepEditorForm, NumberFieldsWriteOnlyWhatTheirRulesSay) {
    // A missing whole number is stored at once; a present one of another type stays; a
    // missing fraction stays missing until changed.
    FormFixture f("find_image", R"({"tol":"12"})");
    // Removed after construction, because the builder may fill in missing fields. The frames that
    // follow then show what drawing alone does to the gap.
    f.editor.step_json.erase("timeout");
    f.ui.settle();
    // The text "12" survives drawing: a field whose stored type is unexpected is left alone until
    // the user changes it.
    EXPECT_EQ(json_get_str(f.step(), "tol"), "12");
    EXPECT_EQ(f.step().find("timeout"), f.step().end());

    FormFixture g("find_image");
    g.editor.step_json.erase("tol");
    g.ui.settle();
    // For whole numbers the gap is closed by drawing: the form stores 18, the image search's
    // default tolerance, without any input.
    EXPECT_TRUE(json_equal(g.step()["tol"], json_int(18)));

    // x and y are narrower than the other whole-number fields.
    FormFixture m("wait_pixel");
    const float x = m.ui.widget("x").rect.GetWidth();
    const float tol = m.ui.widget("tol").rect.GetWidth();
    EXPECT_LT(x, tol);
    // The widths stand in the ratio 6 to 7, about 0.857; the margin of 0.02 absorbs pixel
    // rounding.
    EXPECT_NEAR(x / tol, 6.0f / 7.0f, 0.02f);
    // The colour field stays narrow in a wide window.
    EXPECT_LE(m.ui.widget("color").rect.GetWidth(), design_pixels(72.8f) + 0.5f);

    // Typing a value writes it as the field's JSON type.
    FormFixture loop("loop_start");
    // Goes in by double click and ends with Enter, unlike type_into, which clicks once and leaves
    // the entry open.
    loop.ui.double_click_at(loop.ui.widget("stop").rect.GetCenter());
    loop.ui.key_down(keys::control);
    loop.ui.tap(keys::letter('a'));
    loop.ui.key_up(keys::control);
    loop.ui.type("25");
    loop.ui.tap(keys::enter);
    loop.ui.settle();
    EXPECT_TRUE(json_equal(loop.step()["stop"], json_int(25))) << json_write(loop.step());
}

TEST(StepEditorForm, MouseFormFollowsActionAndHere) {
    FormFixture f("mouse", R"({"action":"click"})");
    // With amount gone, the wheel form has to supply it. It does so once its field is drawn, which
    // is why the click form before it shows no amount and the step has -3 after the switch.
    f.editor.step_json.erase("amount");
    f.ui.settle();
    EXPECT_FALSE(f.shows("amount"));
    f.click("휠");
    EXPECT_EQ(json_get_str(f.step(), "action"), "scroll");
    EXPECT_TRUE(f.shows("amount"));
    EXPECT_TRUE(json_equal(f.step()["amount"], json_int(-3))) << "notches, as the runner counts them";

    FormFixture here("mouse", R"({"here":true,"x":40,"y":50})");
    EXPECT_FALSE(here.shows("좌표 캡처"));
    here.click("현재 커서 위치 사용");
    EXPECT_TRUE(here.shows("좌표 캡처"));
    // Using the cursor position hides the coordinate panel but keeps the stored numbers, so
    // turning it off brings back 40 instead of a default.
    EXPECT_TRUE(json_equal(here.step()["x"], json_int(40)));
}

TEST(StepEditorForm, AnActionThatPressesAButtonNeverKeepsTheButtonOfAMove) {
    // A stored move or wheel turn has no button; choosing a click gives it the left one,
    // which the step then stores instead of staying a move.
    const struct {
        const char* step;
        const char* choose;
        const char* button;
    } cases[] = {
        {R"({"button":"none","action":"move"})", "클릭", "left"},
        {R"({"button":"none","action":"scroll","amount":-3})", "누르기", "left"},
        {R"({"button":"right","action":"move"})", "더블클릭", "right"},
        {R"({"button":"none","action":"click"})", "휠", "none"},
    };
    for (const auto& c : cases) {
        FormFixture f("mouse", c.step);
        f.click(c.choose);
        // The button is replaced only where it is "none" and the new action presses one: a
        // right-button move turned into a double click stays "right", and a click turned into a
        // wheel turn keeps its "none".
        EXPECT_EQ(json_get_str(f.step(), "button"), c.button) << c.step << " → " << c.choose;
    }
}

TEST(StepEditorForm, TheIfStepsToleranceFollowsTheConditionUntilTheUserSetsIt) {
    FormFixture f("if_start");
    EXPECT_TRUE(json_equal(f.step()["tol"], json_int(10))) << "the colour test's";
    f.click("이미지");
    EXPECT_TRUE(json_equal(f.step()["tol"], json_int(18))) << "the image search's";
    f.click("창 존재");
    // The 18 left over from the image condition must not pass for the user's own value here, or
    // the switch back to the colour test below would keep 18 instead of returning to 10.
    EXPECT_TRUE(json_equal(f.step()["tol"], json_int(18))) << "a window has none to change";
    f.click("화면 색");
    EXPECT_TRUE(json_equal(f.step()["tol"], json_int(10)));

    // 40 is neither condition's default (10 for colour, 18 for image), so it counts as chosen by
    // the user and survives the switch.
    FormFixture own("if_start", R"({"cond":"pixel","tol":40})");
    own.click("이미지");
    EXPECT_TRUE(json_equal(own.step()["tol"], json_int(40))) << "the user's own value stays";
}

TEST(StepEditorForm, RadioButtonsOfAnUnexpectedValueShowNoneSelected) {
    FormFixture f("if_start", R"({"cond":"모름"})");
    for (const char* label : {"화면 색", "창 존재", "이미지"}) {
        // An optional holding false means a radio button that was drawn unselected; an empty
        // optional would mean that the widget recorded no state.
        EXPECT_EQ(f.ui.widget(label).value, std::optional<bool>(false)) << label;
    }
    // An unknown condition is drawn with the colour condition's panel, and the odd value stays in
    // the step until a radio button is clicked.
    EXPECT_TRUE(f.shows("좌표 캡처"));
    f.click("창 존재");
    EXPECT_EQ(json_get_str(f.step(), "cond"), "window");
    EXPECT_TRUE(f.shows("창 제목"));
}

TEST(StepEditorForm, WindowPickerAndCallTarget) {
    FormFixture f("activate");
    // The titles are put straight into the editor, so the test needs no real window list. Typing
    // by hand and picking from the list both write the same "title" field.
    f.editor.window_titles = {"메모장", "계산기"};
    f.type_into("title", "손으로 쓴 제목");
    EXPECT_EQ(json_get_str(f.step(), "title"), "손으로 쓴 제목");
    f.ui.click("창 목록");
    // Stops the test here if the list did not open, since the click below needs the entry.
    ASSERT_TRUE(f.shows("계산기"));
    f.ui.click("계산기");
    EXPECT_EQ(json_get_str(f.step(), "title"), "계산기");

    FormFixture empty("activate");
    // With no titles loaded the list must still open without trouble; it just offers nothing.
    empty.ui.click("창 목록");
    EXPECT_FALSE(empty.shows("메모장"));

    FormFixture call("call", R"({"name":"지워진 매크로"})");
    // The editor was built for macro 0, the first of these rows, so the list may offer the second
    // one only.
    call.app.snapshot.macro_rows = {{"나", "1", "기본", 0, false}, {"다른 것", "1", "기본", 1, false}};
    call.ui.settle();
    // The step names a macro that is not among the rows. Drawing keeps the name, so opening the
    // editor does not silently change the target; picking another entry does.
    EXPECT_EQ(json_get_str(call.step(), "name"), "지워진 매크로");
    call.ui.click("call_name");
    EXPECT_FALSE(call.shows("나")) << "the editor's own macro is not offered";
    ASSERT_TRUE(call.shows("다른 것"));
    call.ui.click("다른 것");
    EXPECT_EQ(json_get_str(call.step(), "name"), "다른 것");
}

TEST(StepEditorForm, DelayFieldTakesTypingAtOnce) {
    FormFixture f("delay");
    // The request for focus was used up by the constructor's frames, so the field already has the
    // keyboard and the keys below need no click first.
    EXPECT_FALSE(f.editor.focus_first_field);
    f.ui.key_down(keys::control);
    f.ui.tap(keys::letter('a'));
    f.ui.key_up(keys::control);
    f.ui.type("2.5");
    f.ui.tap(keys::enter);
    f.ui.settle();
    // The delay is stored as a fraction, unlike the loop's whole-number fields.
    EXPECT_TRUE(json_equal(f.step()["sec"], json_float(2.5))) << json_write(f.step());
}

TEST(StepEditorForm, ErrorLineShowsTheEditorsText) {
    FormFixture f("text");
    f.editor.error_text = "창 제목을 입력하세요.";
    f.ui.settle();
    EXPECT_TRUE(f.shows("창 제목을 입력하세요."));
}

TEST(StepEditorForm, TableBoxCountsLinesAndForgetsTheFile) {
    const struct {
        const char* text;
        bool header;
        const char* count;
    } cases[] = {
        {"", false, "0행"},       {"", true, "0행"},        {"머리", true, "0행"},
        {"a\n\nb", false, "3행"}, {"a\nb\n", false, "2행"}, {"h\na\nb", true, "2행"},
    };
    // Counts the lines of the box, blank ones included: "a\n\nb" gives 3, while the line break
    // ending "a\nb\n" adds none and gives 2. A header row takes one off, as in "h\na\nb" with 2,
    // but the count stops at 0 for an empty box. Apply's parser differs: it skips blank lines.
    for (const auto& c : cases) {
        FormFixture f("data_start");
        f.editor.table_text = c.text;
        f.editor.header_row = c.header;
        f.ui.settle();
        EXPECT_TRUE(f.shows(c.count)) << c.text << " → " << c.count;
    }

    FormFixture typed("data_start", R"({"rows":[["a"]],"path":"C:/표.csv"})");
    // Drawing a stored table must not mark it as edited, because that flag makes Apply parse the
    // box again.
    EXPECT_FALSE(typed.editor.table_edited);
    typed.ui.click("");
    typed.ui.type("x");
    typed.ui.settle();
    EXPECT_TRUE(typed.editor.table_edited);
    // Once the content is changed by hand it no longer matches the file it came from, so the form
    // drops the path along with setting table_edited.
    EXPECT_EQ(typed.step().find("path"), typed.step().end());

    FormFixture ticked("data_start", R"({"rows":[["a"]],"path":"C:/표.csv"})");
    // Ticking the box changes which line is data, so it counts as an edit just like typing.
    ticked.click("첫 줄은 머리글");
    EXPECT_TRUE(ticked.editor.header_row);
    EXPECT_TRUE(ticked.editor.table_edited);
    EXPECT_EQ(ticked.step().find("path"), ticked.step().end());
}

TEST(CaptureControls, KeyCaptureNamesPolledKeysAndToolkitKeys) {
    // Built with an engine, since without one the form does not look at the polled keys.
    FormFixture f("key", nullptr, true);
    EXPECT_TRUE(f.shows("키: -"));
    const struct {
        std::uint16_t vk;
        const char* name;
    } polled[] = {
        {0xA3, "ctrl_r"}, {0xA2, "ctrl_l"}, {0xA0, "shift"}, {0x65, "num5"}, {0x13, "pause"}, {0x5C, "cmd_r"},
    };
    for (const auto& c : polled) {
        f.down = {c.vk};
        f.ui.settle();
        EXPECT_EQ(json_get_str(f.step(), "key"), c.name);
        // Released before the next case: a key counts when it was not held at the previous poll,
        // so the held set has to empty in between.
        f.down.clear();
        f.ui.settle();
    }
    // The loop ended on 0x5C, so the label shows that key, formatted through the same layout the
    // form was given.
    EXPECT_TRUE(f.shows("키: " + format_key_combo_label("cmd_r", f.keyboard)));

    // Toolkit keys: a press, not its repeats.
    const struct {
        int key;
        const char* name;
    } toolkit[] = {
        {keys::letter('a'), "a"}, {0x74, "f5"}, {keys::up, "up"}, {keys::escape, "esc"}, {'7', "7"}};
    for (const auto& c : toolkit) {
        f.ui.tap(c.key);
        f.ui.settle();
        EXPECT_EQ(json_get_str(f.step(), "key"), c.name);
    }

    // Two polled keys in one interval: the first in polling order.
    f.down = {0xA1, 0x91};
    f.ui.settle();
    EXPECT_EQ(json_get_str(f.step(), "key"), "scroll_lock");
    f.down.clear();
    f.ui.settle();
}

TEST(CaptureControls, KeyCaptureOnlyTakesKeysPressedWhileFocused) {
    FormFixture f("key", nullptr, true);
    f.focused = false;
    f.down = {0xA0};  // left Shift held while the window is elsewhere
    f.ui.settle();
    // Without focus no set of held keys is kept, which leaves the first focused frame with nothing
    // to compare against.
    EXPECT_FALSE(f.editor.held_keys);
    EXPECT_EQ(json_get_str(f.step(), "key"), "");
    f.focused = true;
    // Shift is still down. The first frame with focus takes the held keys as its starting set, so
    // Shift is already in it and does not look newly pressed.
    f.ui.settle();
    EXPECT_EQ(json_get_str(f.step(), "key"), "") << "a key held when the focus came is not taken";
    f.ui.tap(keys::letter('a'));
    f.ui.settle();
    EXPECT_EQ(json_get_str(f.step(), "key"), "a");
    // Polling sees a key only when a frame is drawn, and a key press that sends the window no
    // event would not cause one, so the form has to ask for frames itself.
    EXPECT_GT(f.ui.viewport.repaints, 0) << "polling asks for the next frame";
}

TEST(CaptureControls, PolledKeysAndTheirFallbackNames) {
    EXPECT_EQ(polled_keys().size(), 30u);
    // The order of this list decides which key wins when several go down between two polls, so the
    // test pins its length, both ends and the place where the number pad keys start.
    EXPECT_EQ(polled_keys().front(), 0x13);
    EXPECT_EQ(polled_keys()[8], 0x60);
    EXPECT_EQ(polled_keys().back(), 0xA5);
    // The first set is what was held before, the second what is held now. 0xA0 is in both and
    // drops out; of the two new keys 0x65 is returned because it comes first in the list, though
    // 0x60 is the smaller code.
    EXPECT_EQ(newly_pressed_key({0xA0}, {0xA0, 0x65, 0x60}), 0x65);
    EXPECT_EQ(newly_pressed_key({0xA0}, {0xA0}), std::nullopt);

    const auto us = tav::testing::FakeKeyboardLayout::us();
    // The callbacks can stay null, because naming a key needs only the keyboard layout.
    const EditorDesktop with_us{.window_focused = nullptr, .key_down = nullptr, .keyboard = &us};
    const tav::testing::FakeKeyboardLayout nothing;
    const EditorDesktop without{.window_focused = nullptr, .key_down = nullptr, .keyboard = &nothing};
    EXPECT_EQ(polled_key_name(0x6B, without), "num+");
    // The fallback name carries the code in decimal: 0x6C is 108.
    EXPECT_EQ(polled_key_name(0x6C, without), "vk:108");
    const std::string separator = polled_key_name(0x6C, with_us);
    // What this key types depends on the layout, so both outcomes are accepted: the decimal
    // fallback or a single character.
    EXPECT_TRUE(separator == "vk:108" || separator.size() == 1) << separator;

    // In the preview (no engine) only the toolkit's key events count.
    FormFixture preview("key");
    preview.down = {0xA3};
    preview.ui.settle();
    preview.down.clear();
    preview.ui.settle();
    EXPECT_EQ(json_get_str(preview.step(), "key"), "");
    preview.ui.tap(keys::letter('b'));
    preview.ui.settle();
    EXPECT_EQ(json_get_str(preview.step(), "key"), "b");
}

TEST(CaptureControls, PointPanelHintsAndColour) {
    FormFixture f("if_start");
    EXPECT_EQ(json_get_str(f.step(), "color"), "#ffffff") << "stored once the panel is drawn";
    const std::string key_label = format_key_combo_label("ctrl+alt+c");
    EXPECT_TRUE(f.shows(key_label + "로 커서 위치의 좌표와 색을 잡습니다"));
    // Armed means that the form is waiting for the capture key. The hint changes to the capture
    // and cancel keys, and the button is disabled so that a second capture cannot be started on
    // top.
    f.editor.capture_armed = true;
    f.ui.settle();
    EXPECT_TRUE(f.shows(key_label + "로 캡처 · Esc로 취소"));
    EXPECT_FALSE(f.ui.widget("좌표 캡처").enabled);
    // A disabled button must also hand back nothing when it is clicked, not just look grey.
    EXPECT_TRUE(f.click("좌표 캡처").empty());

    FormFixture m("mouse");
    m.app.settings["capture_key"] = "";
    m.ui.settle();
    EXPECT_TRUE(m.shows("로 커서 위치의 좌표를 잡습니다"));
    // The window field follows the checkbox; unticking keeps "win" for Apply to drop.
    m.editor.window_titles = {"메모장"};
    m.click("창 기준 좌표로 저장");
    EXPECT_TRUE(m.editor.win_relative);
    // The "win" field is there to click only because the checkbox was ticked first.
    m.type_into("win", "메모장");
    EXPECT_EQ(json_get_str(m.step(), "win"), "메모장");
    m.click("창 기준 좌표로 저장");
    EXPECT_FALSE(m.editor.win_relative);
    EXPECT_EQ(json_get_str(m.step(), "win"), "메모장");
}

TEST(CaptureControls, ImagePreviewFitsTheBoxAndTheRegionCanBeCleared) {
    const auto png_of = [](std::uint32_t w, std::uint32_t h) {
        // Four bytes for each pixel, all set to 200. Widening w to size_t first keeps the product
        // out of 32-bit arithmetic.
        PixelImage p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200)};
        return tav::test::make_rgba_png_base64(p);
    };
    const struct {
        std::uint32_t w, h;
        // The picture is scaled by the smaller of 174/w and 74/h. For 100x20 that is 1.74 against
        // 3.7, giving 174 x 34.8; for 10x10 it is 17.4 against 7.4, giving 74 x 74, so small
        // pictures are enlarged too.
        float shown_w, shown_h;
    } cases[] = {{100, 20, 174, 34.8f}, {10, 10, 74, 74}};
    for (const auto& c : cases) {
        FormFixture f("find_image");
        f.editor.step_json["image"] = png_of(c.w, c.h);
        f.editor.step_json["region"] = json_of("[1, 2, 300, 400]");
        // Tells the form to build the preview again. Writing step_json["image"] directly does not
        // set it, and the form clears it once it has dealt with the picture.
        f.editor.image_changed = true;
        f.ui.settle();
        EXPECT_FALSE(f.editor.image_changed);
        ASSERT_TRUE(f.editor.preview_texture);
        EXPECT_EQ(f.editor.preview_texture->width, static_cast<int>(c.w));
        const WidgetRecord& image = f.ui.widget("이미지 미리보기");
        EXPECT_NEAR(image.rect.GetWidth(), design_pixels(c.shown_w), 0.1f);
        EXPECT_NEAR(image.rect.GetHeight(), design_pixels(c.shown_h), 0.1f);
        EXPECT_TRUE(f.shows("검색 영역 1, 2, 300, 400"));
        // The preview is uploaded once, not every frame; a new picture gives the old
        // texture back.
        EXPECT_EQ(f.ui.viewport.textures, 1);
        const ImTextureID first = f.editor.preview_texture->id;
        f.editor.image_changed = true;
        f.ui.settle();
        EXPECT_EQ(f.ui.viewport.textures, 2);
        // Exactly the first texture is given back, once. Missing it would leak a texture with
        // every new picture, and a second entry would mean releasing one twice.
        EXPECT_EQ(f.ui.viewport.released, std::vector<ImTextureID>{first});
        f.click("영역 해제");
        // The key is removed instead of being set to an empty list, and the clear button goes with
        // it.
        EXPECT_EQ(f.step().find("region"), f.step().end());
        EXPECT_FALSE(f.shows("영역 해제"));
    }

    FormFixture broken("find_image", R"({"image":"bm90IGEgcG5n"})");
    // A picture that cannot be read yields no texture and no preview widget, and the other fields
    // of the form still take input.
    EXPECT_FALSE(broken.editor.preview_texture);
    EXPECT_FALSE(broken.shows("이미지 미리보기"));
    broken.type_into("name", "확인 버튼");
    EXPECT_EQ(json_get_str(broken.step(), "name"), "확인 버튼");
}

TEST(FieldWidgets, PngCheckRefusesWhatIsNotAPng) {
    const std::vector<std::uint8_t> empty;
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};
    for (const auto& bytes : {empty, jpeg}) {
        auto r = check_png_image(bytes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "PNG 이미지를 읽을 수 없습니다.");
    }
    // 3 x 2 pixels with 4 bytes each make the 24 bytes expected back after decoding.
    PixelImage p{3, 2, std::vector<std::uint8_t>(24, 9)};
    auto ok = check_png_image(tav::test::make_rgba_png(p));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->width, 3u);
    EXPECT_EQ(ok->pixels.size(), 24u);
}

// --- The checks of Apply.

struct CheckCase {
    const char* what;
    const char* kind;
    const char* step;
    // Set on the editor after it is built: this is the checkbox's state, which the check reads
    // apart from the step's own "win" text.
    bool win_relative;
    // Empty means that the step passes; otherwise this is the exact text of the refusal.
    std::optional<std::string> message;
};

TEST(StepEditorChecks, EachKindsRefusalsAndTheirMessages) {
    // Expected wherever the colour is not "#" plus six hex digits: "#abcdeg" ends in a wrong
    // digit, "abcdef0" has the right length but no "#", and "#abcde" is one digit short.
    const std::string colour = "색은 #rrggbb 형식으로 입력하세요.";
    const std::string window = "창 기준 좌표에 사용할 창 제목을 입력하세요.";
    const CheckCase cases[] = {
        {"colour passes", "wait_pixel", R"({"color":"#ABCDEF"})", false, std::nullopt},
        {"colour with g", "wait_pixel", R"({"color":"#abcdeg"})", false, colour},
        {"colour without #", "wait_pixel", R"({"color":"abcdef0"})", false, colour},
        {"colour too short", "if_start", R"({"cond":"pixel","color":"#abcde"})", false, colour},
        {"colour empty", "wait_pixel", R"({"color":""})", false, colour},
        {"colour not a text", "wait_pixel", R"({"color":5})", false, colour},
        {"colour first, before the window", "wait_pixel", R"({"color":"x","win":""})", true, colour},
        {"window condition: no colour check, a title", "if_start", R"({"cond":"window","color":"x"})", false,
         "창 제목을 입력하세요."},
        {"image condition: an image", "if_start", R"({"cond":"image","color":"x"})", false,
         "찾을 이미지를 지정하세요."},
        {"image condition with an image", "if_start", R"({"cond":"image","image":"aGk="})", false,
         std::nullopt},
        {"key", "key", R"({"key":" "})", false, "추가할 키를 키보드로 누르세요."},
        {"key given", "key", R"({"key":"a"})", false, std::nullopt},
        {"activate", "activate", R"({"title":"\u3000"})", false, "창 제목을 입력하세요."},
        {"find_image", "find_image", R"({})", false, "찾을 이미지를 지정하세요."},
        {"run", "run", R"({"cmd":""})", false, "실행할 프로그램·문서·URL을 입력하세요."},
        {"call", "call", R"({"name":""})", false, "실행할 매크로를 선택하세요."},
        {"mouse relative needs a window", "mouse", R"({"win":"  "})", true, window},
        {"mouse here needs none", "mouse", R"({"here":true})", true, std::nullopt},
        {"mouse here as a text still needs one", "mouse", R"({"here":"true"})", true, window},
        {"wait_pixel relative needs a window", "wait_pixel", R"({"color":"#000000"})", true, window},
        {"wait_pixel relative with a window", "wait_pixel", R"({"color":"#000000","win":"메모장"})", true,
         std::nullopt},
        {"mouse not relative", "mouse", R"({"win":""})", false, std::nullopt},
        {"loop step 0", "loop_start", R"({"step":0})", false, "증감 값은 0이 될 수 없습니다."},
        {"loop step -1 goes on", "loop_start", R"({"step":-1})", false, std::nullopt},
        {"loop step 0.0 is the engine's to judge", "loop_start", R"({"step":0.0})", false, std::nullopt},
        {"table without rows", "data_start", R"({"rows":[]})", false, "표 데이터에 실행할 행을 입력하세요."},
        {"table rows not a list", "data_start", R"({"rows":"a"})", false,
         "표 데이터에 실행할 행을 입력하세요."},
        {"stored table", "data_start", R"({"rows":[["a"]]})", false, std::nullopt},
        {"text needs nothing", "text", R"({})", false, std::nullopt},
        {"delay needs nothing", "delay", R"({})", false, std::nullopt},
        {"divider needs nothing", "divider", R"({})", false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Every case builds its own step and editor, because the check may change the step it
        // looks at.
        const Json step = json_of(c.step);
        StepEditor e = build_step_editor(0, std::nullopt, std::nullopt, c.kind, &step);
        e.win_relative = c.win_relative;
        EXPECT_EQ(check_step_edit(e), c.message) << c.what;
    }
}

TEST(StepEditorChecks, ChangesOnTheWayStayEvenWhenALaterCheckFails) {
    const Json step = json_of(R"({"color":"#ABCDEF","win":"메모장"})");
    StepEditor e = build_step_editor(0, std::nullopt, std::nullopt, "wait_pixel", &step);
    e.win_relative = false;
    // An empty result means no complaint. On the way the check has put the colour into lower case
    // and removed "win", since the coordinates are not relative to a window.
    EXPECT_FALSE(check_step_edit(e));
    EXPECT_EQ(json_get_str(e.step_json, "color"), "#abcdef");
    EXPECT_EQ(e.step_json.find("win"), e.step_json.end());

    const Json key = json_of(R"({"win":"창","key":""})");
    StepEditor k = build_step_editor(0, std::nullopt, std::nullopt, "key", &key);
    k.win_relative = false;
    // The blank key is refused, yet "win" is already gone: the clean-up runs before the key's own
    // check, and a refusal does not undo it.
    EXPECT_TRUE(check_step_edit(k));
    EXPECT_EQ(k.step_json.find("win"), k.step_json.end()) << "removed before the refusal";
}

TEST(StepEditorChecks, AnEditedTableIsParsedIntoTheStep) {
    const Json stored = json_of(R"({"header":["old"],"rows":[["old"]]})");
    StepEditor e = build_step_editor(0, std::nullopt, std::nullopt, "data_start", &stored);
    // Makes the check parse table_text and replace the stored header and rows; without the flag
    // the stored "old" table would be judged as it is.
    e.table_edited = true;
    e.header_row = true;
    // Columns are split at tabs. The first line becomes the header, the blank line is dropped, and
    // the last line break adds no row, so one row is left.
    e.table_text = "이름\t값\n\n홍길동\t10\n";
    EXPECT_FALSE(check_step_edit(e));
    EXPECT_EQ(json_write(e.step_json["header"]), R"(["이름","값"])");
    EXPECT_EQ(json_write(e.step_json["rows"]), R"([["홍길동","10"]])");
    EXPECT_EQ(json_get_str(e.step_json, "path"), "");

    // Parsing leaves a path alone. It is the form that removes it when the user edits the table,
    // so a path set here has to come through the check unchanged.
    e.step_json["path"] = "C:/표.csv";
    e.header_row = false;
    EXPECT_FALSE(check_step_edit(e));
    EXPECT_EQ(json_write(e.step_json["header"]), "[]");
    EXPECT_EQ(json_get_str(e.step_json, "path"), "C:/표.csv");

    // Only a header line: refused, and the stored rows are not used instead.
    e.header_row = true;
    // The only line is taken as the header, so no rows remain. The rows parsed by the earlier
    // checks are still in the step at this point and must not make it pass.
    e.table_text = "머리글만";
    EXPECT_EQ(check_step_edit(e), "표 데이터에 실행할 행을 입력하세요.");
}

}  // namespace
}  // namespace tav::ui
