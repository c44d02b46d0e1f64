// The step editor dialog's driver: the capture worker's answers taken into the step,
// Apply through the engine with the new row selected, the keys, the editor window's
// size by kind, and the image file read with its size cap.
#include "ui/editors/step_editor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/path.h"
#include "engine/editing_support.h"
#include "main_window_harness.h"
#include "runner/png_maker.h"
#include "steps/macro.h"
#include "ui/editors/capture_worker.h"
#include "ui/editors/table_work.h"
#include "ui/main_view/step_editor_link.h"
#include "ui/shell/key_codes.h"

namespace tav::ui {
namespace {

// The main window with an engine and one macro of three delay steps, which the tests address as
// macro 0. A count of 3 afterwards means nothing was added, 4 means one step was.
struct EditorFixture : test::MainWindowFixture {
    explicit EditorFixture(int font_size = 10) : MainWindowFixture(true, font_size) {
        auto e = engine();
        Json delay = Json::object();
        delay["type"] = "delay";
        delay["sec"] = 1.0;
        e->macros.push_back(Macro{"시험", {delay, delay, delay}, Json::object()});
        // Each frame draws only the open step editor, if there is one.
        ui.draw = [this] {
            if (!app.step_editor) return;
            // The editor is moved out of the app while its dialog runs, so app.step_editor is
            // empty during the call. It is put back only when show_step_editor returns false. A
            // true result means the dialog is done, and the editor is destroyed at the end of this
            // function.
            StepEditorBox editor = std::move(app.step_editor);
            if (!show_step_editor(*editor, app, nullptr)) app.step_editor = std::move(editor);
        };
    }
    // Queues the key going down and coming up, then runs frames until the UI is quiet, so the
    // result of the press can be checked right after the call.
    void press(int key) {
        ui.input.push(input_event::Key{key, true});
        ui.input.push(input_event::Key{key, false});
        ui.settle();
    }
};

TEST(StepEditorDialog, EnterAppliesADelayStepAfterTheAnchorAndSelectsIt) {
    EditorFixture f;
    // Anchor 1 is the second delay, so the new step belongs at row 2 and the old third step moves
    // to row 3.
    edit_new_step(f.app, 0, true, 1, "delay");
    ASSERT_TRUE(f.app.step_editor);
    f.ui.settle();
    ASSERT_FALSE(f.ui.viewport.secondaries_shown.empty());
    EXPECT_EQ(f.ui.viewport.secondaries_shown.back().title, "동작 추가");
    f.press(keys::enter);
    EXPECT_FALSE(f.app.step_editor);
    auto e = f.engine();
    ASSERT_EQ(e->macros[0].steps.size(), 4u);
    EXPECT_EQ(e->selected_rows, std::vector<std::size_t>{2});
    // The list is also asked to scroll to the new row, which might otherwise be out of view.
    EXPECT_EQ(f.app.scroll_to_step_row, std::optional<std::size_t>(2));
}

TEST(StepEditorDialog, AStoredStepOpenedAndAppliedUnchangedStaysByteForByte) {
    // Steps as the recorder, the editor and hand-written files store them; each opens
    // with its stored options shown and comes back from "확인" exactly as it was.
    const std::string png =
        tav::test::make_rgba_png_base64(PixelImage{2, 2, std::vector<std::uint8_t>(16, 90)});
    struct Case {
        std::string step;
        // Empty for kinds where no radio button is checked.
        std::vector<const char*> selected;  // the radio buttons shown selected
    };
    const Case cases[] = {
        {R"({"type":"key","key":"a","action":"tap"})", {"누르고 떼기"}},
        {R"({"type":"key","key":"ctrl_l","action":"tap","hold":0.25})", {"누르고 떼기"}},
        {R"({"type":"key","key":"shift","action":"press"})", {"누르기"}},
        {R"({"type":"key","key":"shift","action":"release"})", {"떼기"}},
        {R"({"type":"key","key":"b","action":"down"})", {"누르기"}},
        {R"({"type":"key","key":"b","action":"up"})", {"떼기"}},
        {R"({"type":"text","text":"안녕 $","seq":true,"paste":false,"memo":"인사"})", {}},
        {R"({"type":"delay","sec":1.5})", {}},
        {R"({"type":"delay","sec":2})", {}},
        {R"({"type":"mouse","x":10,"y":20,"button":"left","action":"click"})", {"왼쪽", "클릭"}},
        {R"({"type":"mouse","x":11,"y":21,"button":"none","action":"click"})", {"이동"}},
        {R"({"type":"mouse","x":12,"y":22,"button":"none","action":"scroll","amount":-2})", {"휠"}},
        {R"({"type":"mouse","x":5,"y":6,"win":"메모장","button":"right","action":"press"})",
         {"오른쪽", "누르기"}},
        {R"({"type":"mouse","x":5,"y":6,"button":"middle","action":"release"})", {"가운데", "떼기"}},
        {R"({"type":"mouse","x":0,"y":0,"here":true,"button":"left","action":"double","off":true})",
         {"왼쪽", "더블클릭"}},
        {R"({"type":"mouse","x":1,"y":2,"button":"left","action":"move"})", {"이동"}},
        {R"({"type":"run","cmd":"notepad.exe","args":"메모.txt","wait":true})", {}},
        {R"({"type":"call","name":"다른 매크로"})", {}},
        {R"({"type":"activate","title":"메모장","exact":true,"timeout":2.5})", {}},
        {R"({"type":"wait_pixel","x":3,"y":4,"color":"#a0b0c0","tol":7,"timeout":10.0,"until":"differ"})",
         {"이 색이 아니게 될 때까지"}},
        {R"({"type":"find_image","image":")" + png +
             R"(","region":[0,0,100,80],"name":"버튼","tol":30,"timeout":3.0,"click":false,"retry":2})",
         {}},
        {R"({"type":"if_start","cond":"pixel","negate":true,"x":1,"y":1,"color":"#000000","tol":10})",
         {"화면 색"}},
        {R"({"type":"if_start","cond":"window","negate":false,"title":"계산기","exact":false})", {"창 존재"}},
        {R"({"type":"if_start","cond":"image","negate":false,"image":")" + png +
             R"(","region":[0,0,50,50],"name":"이미지","tol":18})",
         {"이미지"}},
        {R"({"type":"loop_start","start":-5,"stop":5,"step":2})", {}},
        {R"({"type":"data_start","header":["이름","값"],"rows":[["홍길동","10"],["",""]],"path":"C:/표.csv"})",
         {}},
        {R"({"type":"divider","text":"── 준비 ──"})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EditorFixture f;
        {
            auto e = f.engine();
            // The step under test replaces the middle delay, so it has a neighbour on each side
            // and is edited as row 1.
            e->macros[0].steps[1] = tav::test::json_of(c.step);
            // The call case names this macro. Apply checks the target against the macros that
            // exist, so without it the step could be refused for a reason that has nothing to do
            // with the round trip.
            e->macros.push_back(Macro{"다른 매크로", {}, Json::object()});
        }
        // Written from the engine's own copy, so both sides of the comparison come from the same
        // writer and the spacing of the literals above plays no part.
        const std::string before = json_write(f.engine()->macros[0].steps[1]);
        edit_existing_step(f.app, 0, 1);
        ASSERT_TRUE(f.app.step_editor);
        f.ui.settle();
        for (const char* label : c.selected) {
            // A radio button's probed value is true when it is shown selected, so this checks that
            // the form read the stored option and did not fall back to its default.
            EXPECT_EQ(f.ui.widget(label).value, std::optional<bool>(true)) << label;
        }
        // "확인" without a change.
        EXPECT_TRUE(apply_step_edit(*f.app.step_editor, f.app)) << f.app.step_editor->error_text.value_or("");
        // The text is compared, not the values, so 2 turning into 2.0 or a default being added
        // would fail. The first key step must come back without the "hold" its editor fills in,
        // and a stored "press" must come back as "press" although the editor works with "down".
        EXPECT_EQ(json_write(f.engine()->macros[0].steps[1]), before);
    }
}

TEST(StepEditorDialog, AnEditorWhoseWindowCannotBeCreatedClosesAndSaysSo) {
    EditorFixture f;
    // Makes the fake viewport refuse the editor's own window. The editor must then be dropped,
    // since it would otherwise stay open with nothing to show it in.
    f.ui.viewport.secondaries_fail = true;
    edit_new_step(f.app, 0, false, 0, "find_image");
    f.ui.settle();
    EXPECT_FALSE(f.app.step_editor);
    EXPECT_EQ(f.app.status_message,
              std::optional<std::string>("동작 편집 창을 열지 못했습니다. 다시 시도하세요."));
    EXPECT_EQ(f.engine()->macros[0].steps.size(), 3u);
}

// A key step takes the pressed key as its input, so there Esc and Enter must reach the form and
// not close or apply it. The step count shows that nothing was applied in any of the cases.
TEST(StepEditorDialog, EscClosesWithoutAChangeAndAKeyStepIgnoresEscAndEnter) {
    struct Case {
        const char* kind;
        int key;
        bool closes;
    };
    const Case cases[] = {
        {"delay", keys::escape, true},
        {"text", keys::enter, false},  // Enter belongs to the text
        {"key", keys::escape, false},
        {"key", keys::enter, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.key));
        EditorFixture f;
        edit_new_step(f.app, 0, false, 0, c.kind);
        f.ui.settle();
        f.press(c.key);
        // An empty app.step_editor means the dialog returned true and the fixture let it go.
        EXPECT_EQ(!f.app.step_editor, c.closes);
        EXPECT_EQ(f.engine()->macros[0].steps.size(), 3u);
        if (c.closes) {
            // The window itself also has to be told to close, and that must be the last command it
            // is sent.
            ASSERT_FALSE(f.ui.viewport.secondary_commands.empty());
            EXPECT_TRUE(std::holds_alternative<viewport_command::Close>(
                f.ui.viewport.secondary_commands.back().second));
        }
    }
}

TEST(StepEditorDialog, TheCaptureWorkersAnswerGoesIntoTheStepAndTheWindowComesBack) {
    const Json image_region = Json::array({0, 0, 220, 200});
    struct Case {
        const char* name;
        // For the cases with a value, the answer is sent before the sender goes away. Without one
        // the frame finds only a closed channel.
        std::optional<CaptureResult> answer;  // none: the channel closes unanswered
        std::optional<std::string> error_after;
        Json region_after;
    };
    const Case cases[] = {
        {"image without a warning clears the error",
         capture_result::Image{"aGk=", std::nullopt, ScreenRect{0, 0, 220, 200}}, std::nullopt, image_region},
        {"image with a warning shows it",
         capture_result::Image{"aGk=", std::string("경고"), ScreenRect{0, 0, 220, 200}}, "경고",
         image_region},
        {"region keeps the error", capture_result::Region{ScreenRect{1, 2, 3, 4}}, "이전 오류",
         Json::array({1, 2, 3, 4})},
        {"error", capture_result::Error{"작음"}, "작음", Json()},
        {"cancelled changes nothing", capture_result::Cancelled{}, "이전 오류", Json()},
        {"closed unanswered", std::nullopt, "영역 선택을 마치지 못했습니다.", Json()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        edit_new_step(f.app, 0, false, 0, "find_image");
        // An error from before the capture lets the cases tell apart three outcomes: cleared by a
        // good image, replaced by a warning or failure, and kept by a region or a cancel.
        f.app.step_editor->error_text = "이전 오류";
        // Set as they are in a window that has been open for a while, so that the change of
        // title_bar_styled checked below can only come from the window's return.
        f.app.step_editor->title_bar_styled = true;
        f.app.step_editor->raise_window = false;
        auto [tx, rx] = make_bounded_channel<CaptureResult>(1);
        // An editor holding a receiver counts as having a capture under way. That is the state the
        // worker's start leaves behind.
        f.app.step_editor->capture_rx = std::move(rx);
        // Nothing has been sent yet and the sender is still alive, so this frame must keep waiting
        // and must not show the window.
        f.ui.frame();
        EXPECT_TRUE(f.ui.viewport.secondaries_shown.empty()) << "hidden while the worker runs";
        if (c.answer) {
            ASSERT_TRUE(tx.send(*c.answer));
        }
        // Dropping the sender closes the channel. An answer sent just before is still queued and
        // must be taken first, and only the unanswered case may be treated as a failure.
        tx.reset();
        f.ui.frame();
        ASSERT_TRUE(f.app.step_editor);
        const StepEditor& e = *f.app.step_editor;
        // The receiver has to go once the outcome is known, or the editor would stay hidden as if
        // the worker were still running.
        EXPECT_FALSE(e.capture_rx);
        EXPECT_EQ(e.error_text, c.error_after);
        // A step without a region reads as null here, so the Json() in the table stands for "no
        // region was stored".
        EXPECT_EQ(e.step_json.value("region", Json()), c.region_after);
        EXPECT_FALSE(e.title_bar_styled);
        ASSERT_FALSE(f.ui.viewport.secondary_commands.empty());
        const auto* visible =
            std::get_if<viewport_command::Visible>(&f.ui.viewport.secondary_commands.front().second);
        // Showing the window is the first command sent, ahead of anything else the frame asks of
        // it.
        ASSERT_NE(visible, nullptr);
        EXPECT_TRUE(visible->value);
    }
}

TEST(StepEditorDialog, ImageFilesAreCappedBeforeReadingAndMustBePng) {
    tav::test::EngineTempFolder folder;
    const auto big = folder / "큰 그림.png";
    {
        std::ofstream out(big, std::ios::binary);
        // Seeking to the cap and writing one byte gives a file of exactly cap + 1 bytes without
        // having to write the content before it. The smallest size that must be refused is thus
        // the one tested.
        out.seekp(static_cast<std::streamoff>(kMaxImageFileBytes));
        out.put('\0');  // one byte over the cap
    }
    auto refused = read_image_file(big);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "이미지 파일이 너무 큽니다 (한도 16MB).") << "it says why";
    // A file that does not exist is an ordinary failed result as well, not an exception.
    EXPECT_FALSE(read_image_file(folder / "없음.png"));

    StepEditor editor;
    // An image already in the step, so that the checks below can show it survives a file that
    // cannot be read.
    editor.step_json["image"] = "old";
    editor.image_changed = false;
    const std::uint8_t not_png[] = {'G', 'I', 'F', '8'};
    // The four bytes lack the PNG signature. The step, its image and image_changed must all stay
    // as they were, and only the error line may change.
    use_image_file_bytes(editor, not_png);
    EXPECT_EQ(editor.step_json["image"], "old");
    EXPECT_EQ(editor.error_text, std::optional<std::string>("PNG 이미지를 읽을 수 없습니다."));
    EXPECT_FALSE(editor.image_changed);
}

// The editor window as the shell sizes it: opened at its base size, then grown by the
// size commands its body sends, as the system would apply them between frames.
struct GrowingEditor : EditorFixture {
    explicit GrowingEditor(std::string_view kind, int font_size = 10) : EditorFixture(font_size) {
        edit_new_step(app, 0, false, 0, kind);
        app.step_editor->title_bar_styled = true;
        app.step_editor->raise_window = false;
        // The base size is in design units and the window's size in pixels, so it is scaled by the
        // current style, which depends on the font size.
        resize(editor_base_size(kind) * ui_state().style.design_unit());
    }
    // Both values have to change together: the dialog reads the window's size from the viewport,
    // and ImGui lays out against DisplaySize. If only one changed, the next frame would be
    // measured against the old size.
    void resize(ImVec2 size) {
        ui.viewport.inner = size;
        ImGui::GetIO().DisplaySize = size;
    }
    // Frames until one sends no size command and asks for no other frame; the number of
    // size changes.
    int settle_size() {
        int grows = 0;
        // Eight frames is the limit. A form whose size depends on its own last size could go on
        // growing, and that should end as a failure and not as a hang.
        for (int i = 0; i < 8; ++i) {
            // Cleared each time so that only the size commands of this one frame are counted.
            ui.viewport.commands.clear();
            const int repaints = ui.viewport.repaints;
            ui.frame();
            const auto sizes = ui.viewport.sent<viewport_command::InnerSize>();
            if (sizes.empty()) {
                // No size command is not enough to stop. A frame that asked for a repaint may
                // still resize in the next one, so the loop goes on until a frame asks for
                // neither.
                if (ui.viewport.repaints == repaints) return grows;
                continue;
            }
            ++grows;
            // If a frame sent several sizes the last one counts, and it is in force before the
            // next frame is drawn.
            resize(sizes.back().size);
        }
        ADD_FAILURE() << "the window kept growing";
        return grows;
    }
};

// The error line and the search region make the form taller than its base size. Without the growth
// the buttons at the bottom would be cut off.
TEST(StepEditorDialog, TheWindowGrowsUntilItsButtonsAreInside) {
    struct Case {
        const char* name;
        const char* kind;
        std::optional<std::string> error;
        Json region;
    };
    const Case cases[] = {
        {"an empty image step", "find_image", std::nullopt, Json()},
        {"a warning and a search region", "find_image", std::string(low_contrast_warning),
         Json::array({0, 0, 250, 240})},
        {"a refusal under a delay", "delay", std::string("실행할 매크로를 선택하세요."), Json()},
        {"a refusal under a call", "call", std::string("실행할 매크로를 선택하세요."), Json()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrowingEditor f(c.kind);
        f.app.step_editor->error_text = c.error;
        if (!c.region.is_null()) f.app.step_editor->step_json["region"] = c.region;
        // Copied before the first frame, while the window still has its base size.
        const ImVec2 base = *f.ui.viewport.inner;
        f.settle_size();
        const ImVec2 now = *f.ui.viewport.inner;
        EXPECT_EQ(now.x, base.x) << "only the height grows";
        const ImRect cancel = f.ui.widget("취소").rect;
        EXPECT_LE(cancel.Max.y, now.y) << "the buttons are inside the window";
        // Once grown, the window stays so and is not resized again.
        f.app.step_editor->error_text.reset();
        f.ui.viewport.commands.clear();
        f.ui.frame();
        // With the error gone the form is shorter than the window, and still no size command may
        // follow. The window would otherwise jump each time a message came or went.
        EXPECT_TRUE(f.ui.viewport.sent<viewport_command::InnerSize>().empty());
        EXPECT_EQ(f.ui.viewport.inner->y, now.y);
    }
}

// Every kind of editor, as a new step.
constexpr const char* kEditorKinds[] = {"key",        "text",       "delay",      "mouse",      "run",
                                        "call",       "activate",   "wait_pixel", "find_image", "if_start",
                                        "loop_start", "data_start", "divider"};

TEST(StepEditorDialog, TheWindowEndsJustBelowItsButtonsAtEveryFontSize) {
    for (const int font_size : {10, 13}) {
        // "else" is not among the kinds because it opens no editor.
        for (const char* kind : kEditorKinds) {
            SCOPED_TRACE(std::to_string(font_size) + " " + kind);
            GrowingEditor f(kind, font_size);
            f.settle_size();
            const float s = ui_state().style.design_unit();
            // The space between the lower edge of the cancel button and the window's edge. Below
            // zero the button would be cut off, and a large value would mean the base size is too
            // tall for this kind.
            const float below = f.ui.viewport.inner->y - f.ui.widget("취소").rect.Max.y;
            // The form frame's margin under the buttons, as above the form's first row.
            EXPECT_GE(below, 0.0f);
            // The limit is in pixels and scales with the font: with s = 1 it is 14 + 2 = 16, and
            // the final 2 allows for rounding.
            EXPECT_LE(below, (12 + 2) * s + 2) << "empty space under the buttons";
        }
    }
}

TEST(StepEditorDialog, OkAndCancelSitInTheMiddleOfEveryEditor) {
    for (const int font_size : {10, 13}) {
        for (const char* kind : kEditorKinds) {
            SCOPED_TRACE(std::to_string(font_size) + " " + kind);
            GrowingEditor f(kind, font_size);
            f.settle_size();
            for (int i = 0; i < 6; ++i) f.ui.frame();  // a layout that still moves shows here
            const ImRect ok = f.ui.widget("확인").rect;
            const ImRect cancel = f.ui.widget("취소").rect;
            EXPECT_FLOAT_EQ(ok.Min.y, cancel.Min.y) << "on one row";
            // The pair is centred as a whole, from the left edge of OK to the right edge of
            // cancel. With OK starting at 120 and cancel ending at 280, the middle is 200, which
            // fits a window 400 wide. Two pixels of difference are allowed.
            EXPECT_NEAR((ok.Min.x + cancel.Max.x) / 2, f.ui.viewport.inner->x / 2, 2.0f);
        }
    }
}

TEST(StepEditorDialog, TheWindowNeverGrowsBeyondTheMonitor) {
    GrowingEditor f("delay");
    std::string tall;
    // Sixty lines of error text make the form taller than the limit at any usual line height.
    for (int i = 0; i < 60; ++i) tall += "한 줄\n";
    f.app.step_editor->error_text = tall;
    // Without a monitor the dialog takes 1164 x 681. A form taller than that leaves the
    // window as it was, and scrolls inside.
    const float base = f.ui.viewport.inner->y;
    // Zero changes means that no frame sent a size command at all. The window is not even grown
    // part of the way to the limit.
    EXPECT_EQ(f.settle_size(), 0);
    EXPECT_EQ(f.ui.viewport.inner->y, base);
}

TEST(StepEditorDialog, TheCallTargetComboShowsItsWholeText) {
    // The placeholder, the widest macro name, and a name no longer in the list.
    for (const char* target : {"", "다른 매크로", "지워진 아주 긴 매크로 이름"}) {
        SCOPED_TRACE(target);
        GrowingEditor f("call");
        // The combo lists its names from the snapshot and not from the engine, so the names to be
        // measured are put here.
        f.app.snapshot.macro_rows = {MacroListItem{"시험", "1", "기본", 0, false},
                                     MacroListItem{"다른 매크로", "1", "기본", 1, false}};
        f.app.step_editor->step_json["name"] = target;
        f.app.step_editor->error_text = "실행할 매크로를 선택하세요.";
        f.settle_size();
        // Measured in the frame, with the font the combo draws its preview in.
        const std::string shown = *target != 0 ? target : "매크로 선택";
        float text = 0;
        float widest = 0;
        float room = 0;
        // Copied before ui.draw is replaced. The new function calls the copy, and calling ui.draw
        // itself would recurse without end.
        const auto draw = f.ui.draw;
        // Text can only be measured inside a frame, so the measuring is added to the drawing. The
        // lambda writes to the locals above by reference, which is why the frame that runs it is
        // drawn within this block.
        f.ui.draw = [&] {
            draw();
            text = ImGui::CalcTextSize(shown.c_str()).x;
            widest = ImGui::CalcTextSize("다른 매크로").x;
            // The preview is clipped at the arrow square and starts after the padding.
            room = f.ui.probe.find("call_name") != nullptr
                       ? f.ui.probe.find("call_name")->rect.GetWidth() - ImGui::GetFrameHeight() -
                             ImGui::GetStyle().FramePadding.x
                       : 0;
        };
        f.ui.frame();
        // The combo is as wide as the names in its list require. A deleted macro's name is not in
        // that list and may be cut off, so it is left out of this check.
        if (std::string_view(target) != "지워진 아주 긴 매크로 이름") {
            EXPECT_GE(room, text);
        }
        EXPECT_GE(room, widest) << "as wide as the widest name";
    }
}

// A table step of `rows` rows of ten cells, as a loaded file leaves it.
Json table_step(std::size_t rows) {
    Json step = Json::object();
    step["type"] = "data_start";
    step["header"] = Json::array();
    Json list = Json::array();
    for (std::size_t r = 0; r < rows; ++r) {
        Json row = Json::array();
        // Cells are strings numbered through the table, so row 2, column 3 holds "23". Every row
        // is different, and a lost or swapped one would be noticed in a comparison.
        for (int c = 0; c < 10; ++c) row.push_back(std::to_string(r * 10 + c));
        list.push_back(std::move(row));
    }
    step["rows"] = std::move(list);
    step["path"] = "";
    return step;
}

// Returns at once if the editor has no table work, and gives up after sixty seconds without
// failing. A caller that depends on the work being done has to check that itself.
void wait_finished(const StepEditor& editor) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (editor.table_work && !editor.table_work->finished() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// While a table is read the form shows how far it is; Esc stops the work and leaves the
// step as it was, and closing the editor stops it too.
TEST(StepEditorDialog, ATableWorkShowsItsProgressAndEscStopsIt) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "Esc");
        EditorFixture f;
        edit_new_step(f.app, 0, true, 2, "data_start");
        f.ui.settle();
        // Written by the worker thread through a reference, so the worker has to be finished
        // before this pass of the loop ends. Both branches below see to that.
        std::atomic<bool> stopped_seen{false};
        auto work = TableWork::start(TableWorkKind::Load,
                                     [&](TableProgress& progress) {
                                         // 42 of 100 within the range from 0 to 1000 gives 420
                                         // permille, which the form shows as 42%.
                                         progress.stage(42, 100, 0, 1000);
                                         // The work never ends by itself. Only a stop request lets
                                         // it go on, so stopped_seen proves that the request
                                         // arrived.
                                         while (!progress.stop_requested())
                                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                         stopped_seen = true;
                                         // The worker returns a complete table even after being
                                         // stopped. The editor must throw it away, and the checks
                                         // on the step and the text below would show it if it did
                                         // not.
                                         return TableWorkResult(Result<LoadedTable>(LoadedTable{
                                             Json::array({"머리"}), Json::array(), "머리", "버려질.csv"}));
                                     },
                                     {});
        ASSERT_TRUE(work);
        f.app.step_editor->table_work = std::move(*work);
        const Json before = f.app.step_editor->step_json;
        // The frames after the worker's report show it.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits for the worker's report before drawing, since a frame drawn earlier could still
        // show another percentage.
        while (f.app.step_editor->table_work->permille() != 420 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        f.ui.settle();
        EXPECT_NE(f.ui.probe.find("표 파일을 읽는 중입니다… 42%"), nullptr);
        // The button that opens a file is hidden during the work, so a second load cannot be
        // started on top of the first.
        EXPECT_EQ(f.ui.probe.find("CSV 파일 열기"), nullptr);
        if (close) {
            // stopped_seen is checked straight after the reset, with no waiting, so destroying the
            // editor must both ask the worker to stop and wait until it has ended.
            f.app.step_editor.reset();
            EXPECT_TRUE(stopped_seen);
            continue;
        }
        f.press(keys::escape);
        ASSERT_TRUE(f.app.step_editor) << "Esc stops the work, not the editor";
        wait_finished(*f.app.step_editor);
        f.ui.settle();
        EXPECT_TRUE(stopped_seen);
        EXPECT_FALSE(f.app.step_editor->table_work);
        // Only the work is undone by Esc: the step, the text and the error line are as before, and
        // the button to open a file is back.
        EXPECT_TRUE(json_equal(f.app.step_editor->step_json, before));
        EXPECT_EQ(f.app.step_editor->table_text, "");
        EXPECT_FALSE(f.app.step_editor->error_text);
        EXPECT_NE(f.ui.probe.find("CSV 파일 열기"), nullptr);
    }
}

// Apply of a large table copies, parses and checks it with no engine lock held: it
// finishes while another thread holds the lock, and the frame after takes the lock
// only to insert the prepared step. The replaced table moves into the undo entry.
TEST(StepEditorDialog, ApplyOfALargeTablePreparesItWithoutTheEngineLock) {
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited text" : "loaded table");
        EditorFixture f;
        f.engine()->macros[0].steps[1] = table_step(2);
        // A copy of the small table that is to be replaced, kept to compare with the undo entry at
        // the end.
        Json stored = f.engine()->macros[0].steps[1];
        f.app.step_editor =
            StepEditorBox(new StepEditor(build_step_editor(0, 1, std::nullopt, "data_start", &stored)));
        StepEditor& editor = *f.app.step_editor;
        // The new table is put straight into the step, as a load would leave it. Its 5000 rows of
        // ten cells make Apply hand the work to a worker.
        editor.step_json = table_step(5000);
        if (edited) {
            editor.table_text.clear();
            for (int r = 0; r < 30000; ++r) editor.table_text += "가\t나\t다\t" + std::to_string(r) + "\n";
            // With this flag the text box is the source of the rows and not the step. The two have
            // different sizes, 30000 lines and 5000 rows, so the count at the end tells which one
            // was used.
            editor.table_edited = true;
            editor.header_row = false;
        }

        std::atomic<bool> release{false};
        std::atomic<bool> held{false};
        // Takes the engine lock and keeps it until release is set, as a busy engine would. The
        // time limit ends the hold even if the preparation is stuck waiting for this very lock.
        std::jthread holder([&] {
            auto engine = f.app.engine->lock();
            held = true;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!release && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // False means the editor stays open, here because the step is still being prepared and not
        // because it was refused.
        EXPECT_FALSE(apply_step_edit(editor, f.app));
        ASSERT_TRUE(editor.table_work);
        EXPECT_EQ(editor.table_work->kind(), TableWorkKind::Apply);
        wait_finished(editor);
        // The lock is still held at this point, so work that is finished cannot have needed it.
        EXPECT_TRUE(editor.table_work->finished()) << "the preparation waited for the engine lock";
        // Has to come before the next frames, because the one that inserts the step takes the lock
        // itself.
        release = true;
        holder.join();

        f.ui.settle();
        EXPECT_FALSE(f.app.step_editor);
        auto e = f.engine();
        const Step& placed = e->macros[0].steps[1];
        // The step was replaced in place: row 1 now holds the new table and is the selected row.
        EXPECT_EQ(placed["rows"].size(), edited ? 30000U : 5000U);
        EXPECT_EQ(e->selected_rows, std::vector<std::size_t>{1});
        ASSERT_FALSE(e->undo_stack.empty());
        // The undo entry must hold the old two-row table in full, or undoing the edit could not
        // bring it back.
        EXPECT_TRUE(json_equal(*e->undo_stack.back().macros[0]->steps[1], stored));
    }
}

// A refusal found by the worker comes back to the error line with the step and the
// text box as they were.
TEST(StepEditorDialog, ALargeTableThatIsRefusedComesBackWhole) {
    EditorFixture f;
    edit_new_step(f.app, 0, true, 2, "data_start");
    StepEditor& editor = *f.app.step_editor;
    // Many empty lines make the text large enough for the worker while giving it no row to run.
    const std::string blank_lines(300000, '\n');
    // With header_row set, the first line is the header and only blank lines follow, which is what
    // the refusal is about.
    editor.table_text = "머리\t글\n" + blank_lines;
    editor.table_edited = true;
    editor.header_row = true;
    const Json before = editor.step_json;
    // The same false as for work under way. The refusal itself reaches the error line only in the
    // frames after the worker has finished.
    EXPECT_FALSE(apply_step_edit(editor, f.app));
    wait_finished(editor);
    f.ui.settle();
    ASSERT_TRUE(f.app.step_editor);
    EXPECT_EQ(f.app.step_editor->error_text, "표 데이터에 실행할 행을 입력하세요.");
    // All 300000 blank lines have to come back as well. A user who is told to correct the table
    // must find the text exactly as it was typed.
    EXPECT_EQ(f.app.step_editor->table_text, "머리\t글\n" + blank_lines);
    EXPECT_TRUE(json_equal(f.app.step_editor->step_json, before));
    EXPECT_EQ(f.engine()->macros[0].steps.size(), 3u);
}

// These are sizes in design units, before the font's scale is applied. GrowingEditor multiplies
// the same values by the design unit to get pixels.
TEST(StepEditorDialog, TheWindowsBaseSizeFollowsTheKind) {
    EXPECT_EQ(editor_base_size("delay").x, 227);
    EXPECT_EQ(editor_base_size("delay").y, 98);
    EXPECT_EQ(editor_base_size("run").y, 215);
    EXPECT_EQ(editor_base_size("data_start").x, 542);
    EXPECT_EQ(editor_base_size("divider").x, 410);
    EXPECT_EQ(editor_base_size("loop_start").y, 163);
}

}  // namespace
}  // namespace tav::ui
