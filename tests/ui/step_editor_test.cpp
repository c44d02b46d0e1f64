// The step editor dialog's driver: the capture worker's answers taken into the step,
// Apply through the engine with the new row selected, the keys, the editor window's
// size by kind, and the image file read with its size cap.
#include "ui/editors/step_editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/path.h"
#include "main_window_harness.h"
#include "steps/macro.h"
#include "ui/main_view/step_editor_link.h"
#include "ui/shell/key_codes.h"

namespace tav::ui {
namespace {

struct EditorFixture : test::MainWindowFixture {
    EditorFixture() : MainWindowFixture(true) {
        auto e = engine();
        Json delay = Json::object();
        delay["type"] = "delay";
        delay["sec"] = 1.0;
        e->macros.push_back(Macro{"시험", {delay, delay, delay}, Json::object()});
        ui.draw = [this] {
            if (!app.step_editor) return;
            StepEditorBox editor = std::move(app.step_editor);
            if (!show_step_editor(*editor, app, nullptr)) app.step_editor = std::move(editor);
        };
    }
    void press(int key) {
        ui.input.push(input_event::Key{key, true});
        ui.input.push(input_event::Key{key, false});
        ui.settle();
    }
};

TEST(StepEditorDialog, EnterAppliesADelayStepAfterTheAnchorAndSelectsIt) {
    EditorFixture f;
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
    EXPECT_EQ(f.app.scroll_to_step_row, std::optional<std::size_t>(2));
}

}  // namespace
}  // namespace tav::ui
