#pragma once
// The dialogs the dialog host frames: the contents of the close question and the
// update dialog. Main thread, inside the frame.
#include <optional>
#include <string>

#include "engine/app_event.h"
#include "ui/main_app/main_app.h"

namespace tav::ui {

// The close question's answer in one frame: the "close_action" value chosen and the
// unsaved-changes flag read when it was chosen.
struct CloseChoice {
    std::string action;  // "tray" or "exit"
    bool unsaved = false;
};

// The close question's content.
std::optional<CloseChoice> close_question(MainApp& app);

// Acts on the close question after its dialog: a dismiss closes it, a choice is
// remembered when asked to and hides the window or quits.
void apply_close_question(MainApp& app, const std::optional<CloseChoice>& choice, bool dismissed);

// The update dialog's content for a copy of the state.
void update_dialog(MainApp& app, const UpdateUiState& state);

}  // namespace tav::ui
