#pragma once
// The step editor as the main window hosts it. Main thread, inside the frame.
#include "ui/editors/step_editor_state.h"
#include "ui/main_app/main_app.h"

namespace tav::ui {

// Draws the step editor for one frame; true when it is finished and is to be dropped.
bool show_step_editor(StepEditor& editor, MainApp& app, void* native_window);

}  // namespace tav::ui
