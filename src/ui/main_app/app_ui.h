#pragma once
// The main window's per-frame UI: the panels, the sign-in screen and the account area,
// the keyboard shortcuts, the native file dialogs, the dialog host with the question,
// status, close, update and side-view dialogs, and the undo notice. Main thread, once
// per frame after app_logic.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/app_event.h"
#include "state/state_file.h"
#include "ui/imgui_inc.h"
#include "ui/main_app/main_app.h"
#include "ui/main_app/view_kind.h"

namespace tav::ui {

// One frame of the main window; `native_window` owns the file dialogs.
void app_ui(MainApp& app, void* native_window);

// --- Sign-in.

// Whether the frame shows the sign-in screen: with an engine, or with the sign-in
// preview (`preview` is TAVRUNE_UI_PREVIEW's value), while no account is signed in.
[[nodiscard]] bool sign_in_screen_shown(const MainApp& app, const std::optional<std::string>& preview);

// The sign-in card, centred in the current panel.
void show_sign_in_panel(MainApp& app);

// The title bar's account area, laid out right to left in `area`; the narrowest it can
// be (the sign-in or sign-out button), in pixels.
void title_bar_account_area(MainApp& app, const ImRect& area);
[[nodiscard]] float title_bar_account_min_width(const MainApp& app);

// --- Shortcuts.

// The window's shortcuts, when nothing else has the keyboard.
void handle_global_shortcuts(MainApp& app);

// --- File dialogs.

// What the dialog of `pending` shows (without the start folder and owner).
[[nodiscard]] FileDialogRequest file_dialog_request(const MainApp& app, const PendingFileDialog& pending);

// A macro name made safe as a file name: control characters and < > : " / \ | ? *
// become "_".
[[nodiscard]] std::string sanitize_file_name(std::string_view name);

// The chosen path with the kind's extension added when it has none; open dialogs and
// paths without a usable last component keep the path as chosen.
[[nodiscard]] std::filesystem::path chosen_path_with_extension(FileDialogKind kind,
                                                               std::filesystem::path path);

// Runs the dialog asked for in this frame and queues the engine's handling of the
// chosen file. Without an engine the request is dropped.
void run_pending_file_dialog(MainApp& app, void* native_window);

// --- Dialogs.

// The update dialog, then the front question, the status message, the close question
// or the side view, each as a modal over a darkened backdrop.
void show_dialogs(MainApp& app);

// The side-view dialog's title for a view.
[[nodiscard]] std::string side_view_title(const ViewKind& view);

// The update dialog's progress line: "25% · 3.0 / 12.0 MB", or "1.5 MB" without a total.
[[nodiscard]] std::string update_progress_text(std::uint64_t done, std::uint64_t total);

// The download worker's progress callback: one UpdateState event to the window.
void report_update_progress(const AppNotifier& notifier, std::uint64_t done, std::uint64_t total);

// The job of "지금 다시 시작": restart into the staged version after a quit that saves
// unsaved macros first.
UiJob restart_now_job(std::optional<WindowRect> geometry);

// --- Undo notice.

// The notice over the middle of the status line until its expiry.
void show_undo_notice(MainApp& app);

}  // namespace tav::ui
