// Placeholder: the main view's module draws the panels.
#include "ui/main_view/main_view.h"

namespace tav::ui {

void show_run_bar_panel(MainApp& /*app*/) {}
void show_status_bar(MainApp& /*app*/) {}
void show_macro_panel(MainApp& /*app*/) {}
void show_step_area(MainApp& /*app*/) {}

}  // namespace tav::ui
