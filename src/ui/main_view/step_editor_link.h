#pragma once
// Where the step list and its tool bar hand over to the step editor: a new step of a
// kind, or an existing step. Main thread, inside the frame.
#include <cstddef>
#include <string_view>

#include "ui/editors/step_editor_state.h"
#include "ui/main_app/main_app.h"

namespace tav::ui {

// Opens the editor for a new step of `kind` after `row` (when `has_row`); an "else" is
// inserted at once, with no editor.
void edit_new_step(MainApp& app, std::size_t macro_index, bool has_row, std::size_t row,
                   std::string_view kind);

// Opens the editor on the step at `row` when its kind has one; a step that cannot be
// read leaves the reason as the window's notice.
void edit_existing_step(MainApp& app, std::size_t macro_index, std::size_t row);

}  // namespace tav::ui
