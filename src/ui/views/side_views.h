#pragma once
// The side views the main window opens over itself, and find in steps. Main thread,
// inside the frame.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ui/main_app/main_app.h"
#include "ui/main_app/view_kind.h"

namespace tav::ui {

// "settings" opens the settings screen; any other name opens that side view for the macro.
void open_view(MainApp& app, std::string_view name, std::optional<std::size_t> macro);

// Searches the macro's steps from `start_row` onwards, wrapping round, and selects the
// first step that matches `query`.
void find_next(MainApp& app, std::size_t macro, std::string query, std::size_t start_row);

// Draws the body of the side view; true when the view asks to be closed.
bool show_view(MainApp& app, ViewKind& view);

}  // namespace tav::ui
