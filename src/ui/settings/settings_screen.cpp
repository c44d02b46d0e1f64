// Placeholder: the settings module draws the screen.
#include "ui/settings/settings_screen.h"

namespace tav::ui {

void draw_settings_header(MainApp& /*app*/) {}
void draw_settings_page_list(MainApp& /*app*/) {}
void draw_settings_body(MainApp& /*app*/) {}

}  // namespace tav::ui
