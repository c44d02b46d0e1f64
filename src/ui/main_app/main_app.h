#pragma once
// The main window's application object: the one strong reference to the engine, the
// receiving end of the engine's events, the queued jobs and questions, the copies of
// engine state the views draw from, and the window and dialog state. Main thread only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/error.h"
#include "core/json.h"
#include "core/once_function.h"
#include "engine/app_event.h"
#include "engine/engine.h"
#include "state/state_file.h"
#include "steps/step_rows.h"
#include "ui/main_app/view_kind.h"

namespace tav::ui {

// A change the window asks of the engine: runs once, under the engine lock, at the start
// of the next frame; may hand back a status text for the user.
using UiJob = OnceFunction<std::optional<std::string>(Engine&)>;

// The window's copy of one engine question.
struct QueuedQuestion {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    std::optional<std::string> initial_input;  // present when a typed answer is asked for
    std::uint64_t question_id = 0;
    bool danger = false;     // the first button is destructive
    std::string input_text;  // the answer field, kept between frames
};

// What the next key press of a hotkey field is captured for.
namespace key_capture {
struct MacroHotkey {
    std::size_t macro_index = 0;
    friend bool operator==(const MacroHotkey&, const MacroHotkey&) = default;
};
struct SettingHotkey {
    std::string setting_key;
    friend bool operator==(const SettingHotkey&, const SettingHotkey&) = default;
};
}  // namespace key_capture
using KeyCaptureTarget = std::variant<key_capture::MacroHotkey, key_capture::SettingHotkey>;

// The native file dialogs of the main window; the values are stable.
enum class FileDialogKind : int {
    Open = 0,
    SaveAs = 1,
    ExportMacro = 2,
    ImportMacros = 3,
    ImportSettings = 4,
    ExportSettings = 5,
    SaveTableResults = 6,
};

struct PendingFileDialog {
    FileDialogKind kind = FileDialogKind::Open;
    std::size_t macro_index = 0;  // only ExportMacro uses it
};

// One row of the macro list.
struct MacroListItem {
    std::string name;
    std::string repeat_text;  // "∞", or the repeat count in decimal
    std::string hotkey_text;  // the macro's own hotkey label, or "기본"
    std::size_t macro_index = 0;
    bool scheduled = false;
};

// The engine state the views draw from; replaced whole by each snapshot.
struct ViewSnapshot {
    std::optional<std::size_t> selected_macro;
    std::vector<std::size_t> selected_rows;
    std::vector<MacroListItem> macro_rows;
    std::string turbo_target_text;
    std::string account_email;
    std::uint64_t last_sync_ms = 0;
    bool signed_in = false;
    bool web_sync_available = false;
    bool sync_busy = false;
    bool sync_failed = false;
    bool login_busy = false;
    bool saved_on_web = false;
    std::string status_text;
    std::optional<std::filesystem::path> current_file;
    bool dirty = false;
    bool running = false;
    bool paused = false;
    bool recording = false;
    bool dry_run = false;
    bool turbo_on = false;
    // The tray icon is there to bring a hidden window back.
    bool tray_icon = false;
    std::size_t undo_depth = 0;  // entries in the undo history
};

// The selected macro as the step area shows it.
struct SelectedMacroView {
    std::string name;
    std::string on_error_text;  // "stop" unless the macro says otherwise
    std::string hotkey_text;
    std::vector<StepRow> step_rows;
    std::int64_t repeat = 1;
    double repeat_gap = 0;  // seconds
    bool infinite = false;
    bool own_hotkey = false;
};

// What the selected macro's step rows were built from: a snapshot looks for changed
// steps only when one of these changed, and otherwise only moves the run and failure
// marks. Every edit of the steps marks the engine dirty or records an undo entry
// (changes of a macro's name or properties alone are not counted); replaced macros
// come with new step storage.
struct StepRowsKey {
    std::size_t macro_index = 0;
    const void* steps = nullptr;
    std::size_t step_count = 0;
    std::uint64_t step_changes = 0;
    std::size_t undo_count = 0;
    std::size_t redo_count = 0;
    friend bool operator==(const StepRowsKey&, const StepRowsKey&) = default;
};

// The step editor of the editors' module; the window only holds it.
struct StepEditor;
void drop_step_editor(StepEditor* editor);
struct StepEditorDeleter {
    void operator()(StepEditor* editor) const { drop_step_editor(editor); }
};
using StepEditorBox = std::unique_ptr<StepEditor, StepEditorDeleter>;

// The notice shown over the status line until it expires. One that offers to undo an
// edit also goes once that edit is undone or the undo history no longer holds it.
struct UndoNotice {
    std::string text;
    std::chrono::steady_clock::time_point expiry;
    std::optional<std::size_t> undo_depth;  // the history's depth with the edit on top
};

// What a file dialog is asked to show.
struct FileDialogRequest {
    bool save = false;  // choose a file to save; else an existing file to open
    std::string filter_name;
    std::vector<std::string> extensions;  // without the point
    // A save dialog that writes the form of its extension: one filter per extension,
    // the first chosen at the start, and a name without an extension gets the chosen
    // filter's.
    bool filter_per_extension = false;
    std::string default_name;      // save dialogs only; may be empty
    std::filesystem::path folder;  // where the dialog starts
    void* owner = nullptr;         // the native window that owns the dialog
};

// What the window asks of the desktop, behind a seam so the frame logic is tested
// without one.
class AppPlatform {
  public:
    virtual ~AppPlatform() = default;
    [[nodiscard]] virtual std::chrono::steady_clock::time_point now() = 0;
    // Opens a path or address with the shell's "open" verb; the error text on failure.
    virtual Result<void> open_with_shell(std::string_view target) = 0;
    // True when the program starts with Windows for this user.
    [[nodiscard]] virtual bool is_autostart_enabled() = 0;
    // Writes (the quoted executable followed by " --tray") or deletes the start-with-Windows
    // entry; the error carries the system's text as its detail.
    virtual Result<void> set_autostart(bool enabled) = 0;
    // Runs a native file dialog modally; none when cancelled.
    virtual std::optional<std::filesystem::path> run_file_dialog(const FileDialogRequest& request) = 0;
};

// The desktop as it is (Win32 on Windows; natively a clock and refusals).
std::shared_ptr<AppPlatform> make_system_app_platform();

// The window's fields under the names the main view's rules use elsewhere:
//   job_status → status_message (a job's notice, shown as a dialog);
//   the text of the last Status event → status_line; engine_status → snapshot.status_text;
//   selection → snapshot.selected_macro and snapshot.selected_rows;
//   selection_anchor → step_anchor_row; scroll_to_step → scroll_to_step_row;
//   macro_items → snapshot.macro_rows (an item's `macro` → macro_index);
//   macro_range → selected_macros; name_buffer → editing_name;
//   hotkey_capture → key_capture_target; refresh_requested → refresh_pending;
//   open_add_step_menu → step_toolbar_once; auto_fire_on → snapshot.turbo_on;
//   auto_fire_target → snapshot.turbo_target_text; account_connected → snapshot.signed_in;
//   file_on_web → snapshot.saved_on_web; a view's rows → step_rows, on_error → on_error_text.
struct MainApp {
    // --- Engine link and queues.
    SharedEngine engine;  // null in the UI preview
    Receiver<AppEvent> events;
    std::vector<UiJob> jobs;
    std::deque<QueuedQuestion> questions;
    std::shared_ptr<AppPlatform> platform;

    // --- Copies of engine state.
    ViewSnapshot snapshot;
    std::optional<SelectedMacroView> selected_macro_view;
    std::optional<StepRowsKey> step_rows_key;     // what selected_macro_view's rows were built from
    std::vector<std::uint64_t> step_rows_prints;  // json_fingerprint of each row's step; 0 for an outline
    bool step_rows_outlined = false;              // some rows are outlines still to be described
    Json settings = Json::object();
    bool autostart_on = false;

    // --- State fed by events.
    std::optional<std::pair<std::size_t, std::size_t>> run_position;  // macro index, step index
    std::optional<std::string> status_line;
    std::optional<UndoNotice> undo_notice;
    std::optional<UpdateUiState> update_state;

    // --- Window and dialog state.
    std::optional<std::string> status_message;
    bool refresh_pending = false;
    std::optional<KeyCaptureTarget> key_capture_target;
    bool close_question_open = false;
    bool close_question_check = false;
    bool quit_confirmed = false;
    bool settings_open = false;
    std::size_t settings_page = 0;
    bool update_dialog_hidden = false;
    std::optional<PendingFileDialog> pending_file_dialog;
    ViewKind side_view;  // view_kind::None when no side view is open
    StepEditorBox step_editor;

    // --- State of the main view's lists.
    std::optional<std::size_t> step_anchor_row;
    std::optional<std::size_t> scroll_to_step_row;
    std::pair<std::size_t, std::size_t> step_rows_in_view{0,
                                                          0};  // the rows the last frame drew, first and end
    std::optional<std::size_t> macro_anchor;
    std::optional<std::size_t> scroll_to_macro;
    std::vector<std::size_t> selected_macros;
    std::string find_query;
    std::string macro_search;  // the macro panel's name filter
    std::string text_buffer;
    bool step_toolbar_once = false;
    std::optional<std::pair<std::size_t, std::optional<std::string>>> editing_name;  // macro index, text

    [[nodiscard]] bool has_engine() const { return static_cast<bool>(engine); }
};

}  // namespace tav::ui
