#pragma once
// The settings screen: header with its close button, the page list, the selected page.
// Main thread, inside the frame.
#include "ui/main_app/main_app.h"

namespace tav::ui {

void draw_settings_header(MainApp& app);
void draw_settings_page_list(MainApp& app);
void draw_settings_body(MainApp& app);

}  // namespace tav::ui
