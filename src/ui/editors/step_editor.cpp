// The step editor's dialog: drawn by the editor window of the main window's shell.
#include "ui/editors/step_editor.h"

namespace tav::ui {

void drop_step_editor(StepEditor* editor) {
    delete editor;
}

bool show_step_editor(StepEditor& /*editor*/, MainApp& /*app*/, void* /*native_window*/) {
    return false;
}

}  // namespace tav::ui
