// The main window's keyboard shortcuts: undo and redo, save, open, find, paste, copy and
// delete of steps, while no dialog, field, capture or menu has the keyboard.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/step_commands.h"
#include "engine/undo.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_app/app_ui.h"
#include "ui/main_app/modal.h"
#include "ui/views/side_views.h"
#include "ui/shell/key_codes.h"
#include "ui/theme/fields.h"

namespace tav::ui {

namespace {

constexpr int key_f3 = 0x72;  // virtual-key code

bool text_field_focused() {
    const ImGuiContext& g = *GImGui;
    return g.IO.WantTextInput || (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID);
}

// A press of `key` with Ctrl held (`ctrl`) or not, whatever Shift and Alt do; taken
// from the frame's input when it matches and `acts` holds.
bool take(int key, bool ctrl, bool acts) {
    if (!acts || ImGui::GetIO().KeyCtrl != ctrl) return false;
    return key_pressed(key, true);
}

UiJob undo_redo_job(bool undo) {
    return [undo](Engine& engine) -> std::optional<std::string> {
        const Result<std::string> r = undo_or_redo(engine, undo);
        if (r) return std::nullopt;
        return r.error().full_text();
    };
}

}  // namespace

void handle_global_shortcuts(MainApp& app) {
    if (has_side_view(app.side_view) || !app.questions.empty() || app.step_editor ||
        app.close_question_open || app.status_message || text_field_focused() || app.key_capture_target ||
        any_popup_open()) {
        return;
    }
    const std::optional<std::size_t> macro = app.snapshot.selected_macro;
    const std::vector<std::size_t>& rows = app.snapshot.selected_rows;
    const std::optional<std::size_t> last_row =
        rows.empty() ? std::nullopt : std::optional<std::size_t>(rows.back());

    if (take(keys::letter('Z'), true, true)) queue_job(app, undo_redo_job(true));
    if (take(keys::letter('Y'), true, true)) queue_job(app, undo_redo_job(false));
    if (take(keys::letter('S'), true, true)) save_macros_now(app);
    if (take(keys::letter('O'), true, true))
        app.pending_file_dialog = PendingFileDialog{FileDialogKind::Open, 0};
    if (take(keys::letter('F'), true, macro.has_value())) open_view(app, "find", macro);
    if (take(key_f3, false, macro.has_value())) find_again(app);
    if (take(keys::letter('V'), true, macro.has_value())) {
        queue_job(app, [index = *macro, last_row](Engine& engine) {
            return paste_steps_command(engine, last_row, index);
        });
    }
    if (take(keys::letter('C'), true, macro.has_value() && !rows.empty())) {
        queue_job(app,
                  [index = *macro, rows](Engine& engine) { return copy_steps_command(engine, rows, index); });
    }
    if (take(keys::del, false, macro.has_value() && !rows.empty())) queue_delete_steps_job(app, *macro, rows);
}

}  // namespace tav::ui
