// The main window's shortcuts: which key combinations act on the engine's macros, and
// every state in which the keyboard belongs to something else.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/editing_support.h"
#include "engine/undo.h"
#include "main_window_harness.h"
#include "ui/main_app/app_ui.h"
#include "ui/editors/step_editor.h"
#include "ui/views/side_views.h"
#include "ui/shell/key_codes.h"
#include "ui/theme/fields.h"

namespace tav::ui {
namespace {

using tav::test::numbered_macro;
using test::MainWindowFixture;

constexpr int f3 = 0x72;

// Each frame runs `before` and then the shortcuts, so a test can put widgets or popups ahead of
// them in the same frame. The selection is written by hand to both the engine and the snapshot so
// that the two agree; in the preview the snapshot is the one that gets it.
struct ShortcutFixture : MainWindowFixture {
    std::function<void()> before = [] {};
    // Zero switches the check in the draw function off, as in the frames before the first press().
    int watched_key = 0;
    bool left_for_later = false;  // the watched press was still there after the shortcuts

    explicit ShortcutFixture(bool with_engine, std::vector<std::size_t> rows = {},
                             std::optional<std::size_t> macro = 0)
        : MainWindowFixture(with_engine) {
        if (with_engine) {
            auto engine = this->engine();
            engine->macros = {numbered_macro("첫째", 5)};
            engine->selected_macro = macro;
            engine->selected_rows = rows;
        }
        app.snapshot.selected_macro = macro;
        app.snapshot.selected_rows = rows;
        ui.draw = [this] {
            before();
            handle_global_shortcuts(app);
            // The first test asks ImGui whether the key went down in this frame, the second asks
            // key_pressed whether that press is still to be had after the shortcuts. Without key
            // repeat the first holds just for the frame of the press, so later frames don't
            // overwrite the answer.
            if (watched_key != 0 && ImGui::IsKeyPressed(watched_key, false)) {
                left_for_later = key_pressed(watched_key, false);
            }
        };
        ui.settle();
    }

    // The modifiers go down before the key and come up after it, so the frame that sees the key
    // also sees them held. Clearing left_for_later first keeps the answer of an earlier press out
    // of this one.
    void press(const std::vector<int>& modifiers, int key) {
        watched_key = key;
        left_for_later = false;
        for (int m : modifiers) ui.key_down(m);
        ui.tap(key);
        for (int m : modifiers) ui.key_up(m);
        ui.settle();
    }

    std::size_t step_count() { return engine()->macros[0].steps.size(); }
};

TEST(Shortcuts, KeyCombinationsActOnTheSelectedMacro) {
    // Every case begins with four steps left of five, one undo entry and one text step in the
    // clipboard. So 5 means an undo or a paste, 3 or 2 means one or two rows deleted, and 4 means
    // that nothing happened.
    struct Case {
        const char* name;
        std::vector<std::size_t> rows;
        std::vector<int> modifiers;
        int key;
        std::function<void(ShortcutFixture&)> expect;
    };
    const int z = keys::letter('Z'), v = keys::letter('V'), c = keys::letter('C'), o = keys::letter('O');
    const std::vector<Case> cases = {
        {"Ctrl+Shift+Z undoes",
         {},
         {keys::control, keys::shift},
         z,
         [](ShortcutFixture& f) { EXPECT_EQ(f.step_count(), 5u); }},
        {"Ctrl+Alt+Z undoes too",
         {},
         {keys::control, keys::alt},
         z,
         [](ShortcutFixture& f) { EXPECT_EQ(f.step_count(), 5u); }},
        {"Shift+Delete deletes the rows",
         {1, 3},
         {keys::shift},
         keys::del,
         [](ShortcutFixture& f) { EXPECT_EQ(f.step_count(), 2u); }},
        {"Delete deletes the rows",
         {0},
         {},
         keys::del,
         [](ShortcutFixture& f) { EXPECT_EQ(f.step_count(), 3u); }},
        {"Ctrl+Delete does nothing",
         {0},
         {keys::control},
         keys::del,
         [](ShortcutFixture& f) {
             // Four steps means the row survived; the press must also stay available to whatever
             // reads keys after the shortcuts.
             EXPECT_EQ(f.step_count(), 4u);
             EXPECT_TRUE(f.left_for_later);
         }},
        {"Ctrl+V without a row pastes at the end",
         {},
         {keys::control},
         v,
         [](ShortcutFixture& f) {
             auto e = f.engine();
             ASSERT_EQ(e->macros[0].steps.size(), 5u);
             EXPECT_EQ(e->macros[0].steps.back().value("type", ""), "text");
         }},
        {"Ctrl+V after the last selected row",
         {0, 1},
         {keys::control},
         v,
         [](ShortcutFixture& f) {
             // Rows 0 and 1 are selected, so the pasted step goes in at index 2, ahead of the old
             // third step.
             auto e = f.engine();
             ASSERT_EQ(e->macros[0].steps.size(), 5u);
             EXPECT_EQ(e->macros[0].steps[2].value("type", ""), "text");
         }},
        {"Ctrl+C copies the rows",
         {0, 2},
         {keys::control},
         c,
         [](ShortcutFixture& f) { EXPECT_EQ(f.engine()->step_clipboard.size(), 2u); }},
        {"Ctrl+O asks for the open dialog",
         {},
         {keys::control},
         o,
         [](ShortcutFixture& f) {
             // The shortcut just leaves a request in the app. The ASSERT stops the case here if
             // there is none, because reading an empty optional is undefined.
             ASSERT_TRUE(f.app.pending_file_dialog.has_value());
             EXPECT_EQ(f.app.pending_file_dialog->kind, FileDialogKind::Open);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new fixture for each case keeps undo entries, clipboard and queued jobs from leaking
        // into the next.
        ShortcutFixture f(true, k.rows);
        {
            auto e = f.engine();
            // One undoable edit: the last step removed.
            push_undo(*e, "동작 삭제");
            // The undo entry has to be pushed before the step goes, or undoing would bring back
            // four steps instead of five.
            e->macros[0].steps.pop_back();
            e->step_clipboard = {Json{{"type", "text"}, {"text", "붙여넣기"}}};
        }
        f.press(k.modifiers, k.key);
        // Engine changes that the shortcut queued are carried out here, so the expectations must
        // come afterwards.
        f.run_jobs();
        k.expect(f);
    }
}

TEST(Shortcuts, NothingWhileSomethingElseHasTheKeyboard) {
    struct Case {
        const char* name;
        std::function<void(ShortcutFixture&)> setup;
    };
    // Each setup puts the app into one state that owns the keyboard. Where the state depends on
    // something drawn, the setup also runs frames so that it is in place before the first key.
    const std::vector<Case> cases = {
        {"a side view", [](ShortcutFixture& f) { f.app.side_view = view_kind::Log{}; }},
        {"a question",
         [](ShortcutFixture& f) {
             f.app.questions.push_back(QueuedQuestion{"t", "x", {"확인"}, std::nullopt, 1, false, ""});
         }},
        {"a status message", [](ShortcutFixture& f) { f.app.status_message = "저장했습니다"; }},
        {"the close question", [](ShortcutFixture& f) { f.app.close_question_open = true; }},
        {"the step editor", [](ShortcutFixture& f) { f.app.step_editor = StepEditorBox(new StepEditor{}); }},
        {"an armed key capture",
         [](ShortcutFixture& f) { f.app.key_capture_target = key_capture::SettingHotkey{"run_key"}; }},
        {"an open context menu",
         [](ShortcutFixture& f) {
             bool opened = false;
             // The flag lives inside the lambda, which is why it is mutable. OpenPopup is called
             // in the first frame only; calling it in each one would open the menu again whenever
             // it closed.
             f.before = [opened]() mutable {
                 if (!opened) ImGui::OpenPopup("steps menu");
                 opened = true;
                 if (ImGui::BeginPopup("steps menu")) {
                     ImGui::TextUnformatted("삭제");
                     ImGui::EndPopup();
                 }
             };
             f.ui.settle();
         }},
        {"a focused text field",
         [](ShortcutFixture& f) {
             // The field edits the string through a raw pointer in every later frame, after this
             // setup has returned, so the lambda shares ownership of it.
             auto text = std::make_shared<std::string>("메모");
             f.before = [text] { themed_text_field(TextEdit{"memo", text.get(), {}, 0}, 200); };
             f.ui.settle();
             // The field has to be drawn once before it can be found and clicked; the click gives
             // it the focus.
             f.ui.click("memo");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With two rows selected, Delete and Ctrl+C would have something to act on if they got
        // through.
        ShortcutFixture f(true, {0, 1});
        c.setup(f);
        f.press({}, keys::del);
        f.press({keys::control}, keys::letter('Z'));
        f.press({keys::control}, keys::letter('C'));
        // Both are checked: no job may be queued, and no step may have been removed directly.
        EXPECT_TRUE(f.app.jobs.empty());
        EXPECT_EQ(f.step_count(), 5u);
    }
}

TEST(Shortcuts, WhichPressesAreTaken) {
    struct Case {
        const char* name;
        bool engine;
        std::optional<std::size_t> macro;
        std::vector<std::size_t> rows;
        std::vector<int> modifiers;
        int key;
        bool taken;
    };
    // Taken means that the press was used up, not that anything changed. In the preview Ctrl+Z and
    // Ctrl+V are used up without an engine, while a shortcut that lacks its macro or its rows
    // leaves the press alone.
    const Case cases[] = {
        {"Ctrl+Z in the preview", false, 0, {}, {keys::control}, keys::letter('Z'), true},
        {"Ctrl+V in the preview", false, 0, {}, {keys::control}, keys::letter('V'), true},
        {"Ctrl+V without a macro", true, std::nullopt, {}, {keys::control}, keys::letter('V'), false},
        {"Ctrl+C without rows", true, 0, {}, {keys::control}, keys::letter('C'), false},
        {"Delete without rows", true, 0, {}, {}, keys::del, false},
        {"F3 without a macro", true, std::nullopt, {}, {}, f3, false},
        {"F3 with a macro", true, 0, {}, {}, f3, true},
        {"Ctrl+F3 is not F3", true, 0, {}, {keys::control}, f3, false},
        {"Ctrl+F with a macro", true, 0, {}, {keys::control}, keys::letter('F'), true},
        {"Z alone", true, 0, {}, {}, keys::letter('Z'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutFixture f(c.engine, c.rows, c.macro);
        f.press(c.modifiers, c.key);
        EXPECT_EQ(f.left_for_later, !c.taken);
        if (!c.engine) {
            EXPECT_TRUE(f.app.jobs.empty());
        }
    }
}

}  // namespace
}  // namespace tav::ui
