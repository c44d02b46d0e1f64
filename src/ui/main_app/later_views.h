#pragma once
// The main window's views and the step editor as the frame and the window's UI call them:
// the side views, find, the panels' contents, the settings screen and the step editor.
// Main thread, inside the frame.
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

// The contents of the main window's panels.
void show_run_bar_panel(MainApp& app);
void show_status_bar(MainApp& app);
void show_macro_panel(MainApp& app);
void show_step_area(MainApp& app);

// The settings screen: header with its close button, the page list, the selected page.
void draw_settings_header(MainApp& app);
void draw_settings_page_list(MainApp& app);
void draw_settings_body(MainApp& app);

// The open step editor's state; its contents belong to the editors' module.
struct StepEditor {};

// Draws the step editor for one frame; true when it is finished and is to be dropped.
bool show_step_editor(StepEditor& editor, MainApp& app, void* native_window);

}  // namespace tav::ui
