// Placeholder: only opening the settings screen is the shell's own; the side views'
// module opens, draws and searches the rest.
#include "ui/views/side_views.h"

namespace tav::ui {

void open_view(MainApp& app, std::string_view name, std::optional<std::size_t> /*macro*/) {
    if (name == "settings") {
        app.settings_open = true;
        app.refresh_pending = true;
    }
}

void find_next(MainApp& /*app*/, std::size_t /*macro*/, std::string /*query*/, std::size_t /*start_row*/) {}

bool show_view(MainApp& /*app*/, ViewKind& /*view*/) {
    return false;
}

}  // namespace tav::ui
