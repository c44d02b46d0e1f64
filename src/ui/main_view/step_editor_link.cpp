// The step list's side of opening the step editor. The editor itself belongs to the
// editors' module, which takes over from here when it opens an editor for a request.
#include "ui/main_view/step_editor_link.h"

#include <optional>

#include "engine/step_commands.h"
#include "engine/step_edit.h"
#include "ui/editors/step_editor.h"
#include "ui/main_app/app_logic.h"

namespace tav::ui {

void edit_new_step(MainApp& app, std::size_t macro_index, bool has_row, std::size_t row,
                   std::string_view kind) {
    if (kind == "else") {
        const std::optional<std::size_t> after = has_row ? std::optional<std::size_t>(row) : std::nullopt;
        queue_job(app, [after, macro_index](Engine& engine) {
            return add_step_command(engine, after, macro_index);
        });
        return;
    }
    const std::optional<std::size_t> anchor = has_row ? std::optional<std::size_t>(row) : std::nullopt;
    open_step_editor(app, build_step_editor(macro_index, std::nullopt, anchor, kind, nullptr));
}

void edit_existing_step(MainApp& app, std::size_t macro_index, std::size_t row) {
    if (!app.has_engine()) {
        // The preview has no steps to read: the cached row's kind with its defaults.
        if (!app.selected_macro_view || row >= app.selected_macro_view->step_rows.size()) return;
        const std::string kind = app.selected_macro_view->step_rows[row].kind;
        open_step_editor(app, build_step_editor(macro_index, row, std::nullopt, kind, nullptr));
        return;
    }
    Result<Step> step = [&] {
        auto engine = app.engine->lock();
        return step_copy_for_editor(engine->macros, macro_index, row);
    }();
    if (!step) {
        app.status_message = step.error().message;
        return;
    }
    const std::string kind(step_kind(*step));
    if (!step_kind_has_editor(kind)) return;
    open_step_editor(app, build_step_editor(macro_index, row, std::nullopt, kind, &*step));
}

}  // namespace tav::ui
