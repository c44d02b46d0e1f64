#pragma once
// The contents of the main window's panels: run bar, status line, macro panel, step area.
// Main thread, inside the frame.
#include "ui/main_app/main_app.h"

namespace tav::ui {

void show_run_bar_panel(MainApp& app);
void show_status_bar(MainApp& app);
void show_macro_panel(MainApp& app);
void show_step_area(MainApp& app);

}  // namespace tav::ui
