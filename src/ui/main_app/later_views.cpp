// Placeholders for the side views, panels, settings screen and step editor; the view and
// editor modules fill them. Only opening the settings screen is the shell's own.
#include "ui/main_app/later_views.h"

namespace tav::ui {

void open_view(MainApp& app, std::string_view name, std::optional<std::size_t> /*macro*/) {
    if (name == "settings") {
        app.settings_open = true;
        app.refresh_pending = true;
    }
    // The side views' module opens the other names.
}

void find_next(MainApp& /*app*/, std::size_t /*macro*/, std::string /*query*/, std::size_t /*start_row*/) {
    // The side views' module searches the steps.
}

bool show_view(MainApp& /*app*/, ViewKind& /*view*/) {
    // The side views' module draws the view.
    return false;
}

void show_run_bar_panel(MainApp& /*app*/) {
    // The main view's module draws the run bar.
}

void show_status_bar(MainApp& /*app*/) {
    // The main view's module draws the status line.
}

void show_macro_panel(MainApp& /*app*/) {
    // The main view's module draws the macro list.
}

void show_step_area(MainApp& /*app*/) {
    // The main view's module draws the step list.
}

void draw_settings_header(MainApp& /*app*/) {
    // The settings module draws the header.
}

void draw_settings_page_list(MainApp& /*app*/) {
    // The settings module draws the page list.
}

void draw_settings_body(MainApp& /*app*/) {
    // The settings module draws the selected page.
}

void drop_step_editor(StepEditor* editor) {
    delete editor;
}

bool show_step_editor(StepEditor& /*editor*/, MainApp& /*app*/, void* /*native_window*/) {
    // The editors' module draws the step editor.
    return false;
}

}  // namespace tav::ui
