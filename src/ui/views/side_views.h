#pragma once
// The side views the main window opens over itself (help, about, run log, recent files,
// backups, pre-run check, schedule, find, snippets, text prompts, bulk changes), and
// find in steps. Main thread, inside the frame; opening and searching hold the engine
// lock only while they read it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ui/main_app/main_app.h"
#include "ui/main_app/view_kind.h"

namespace tav::ui {

// "settings" opens the settings screen; a view's name opens that view with its state
// read from the engine now; any other name (or a view that needs a macro, without one)
// closes the open view.
void open_view(MainApp& app, std::string_view name, std::optional<std::size_t> macro);

// Searches the macro's steps from `start_row` (modulo their count) onwards, wrapping
// round, selects the first whose description or memo contains the trimmed query, and
// remembers the query; true when one was found, else the not-found notice.
bool find_next(MainApp& app, std::size_t macro, std::string query, std::size_t start_row);

// F3: the remembered query again after the selection's last row; the find view while
// nothing has been found yet.
void find_again(MainApp& app);

// Draws the body of the side view; true when the view asks to be closed.
bool show_view(MainApp& app, ViewKind& view);

}  // namespace tav::ui
