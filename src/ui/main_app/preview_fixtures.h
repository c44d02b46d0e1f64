#pragma once
// The sample state of the UI preview, which runs the main window without an engine:
// three macros, the selected one's steps, and the page the preview variable names (a
// settings page, "empty", "update", "schedule", "rows", "add", or "edit:KIND" for the
// editor of a new step of a kind).
// Main thread, once while the window is created.
#include <optional>
#include <string>

#include "ui/main_app/main_app.h"

namespace tav::ui {

// Reads TAVRUNE_UI_PREVIEW_LOGIN (signed in when set) and TAVRUNE_UI_PREVIEW (the page).
void fill_preview_app(MainApp& app);

// The same with the sign-in state and the page given.
void fill_preview_fixtures(MainApp& app, bool signed_in, const std::optional<std::string>& page);

}  // namespace tav::ui
