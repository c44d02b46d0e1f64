// The snippets view (insert, delete, save the selection) and the delete confirmation.
#include "core/text.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "ui/main_app/app_logic.h"
#include "ui/theme/widgets.h"
#include "ui/views/view_bodies.h"
#include "ui/views/view_jobs.h"
#include "ui/views/view_parts.h"

namespace tav::ui {

namespace {

// Draws one snippet's name and its buttons. Inserting needs a target macro, so without one just
// the delete button appears. close_after is set but never cleared here, so a click in one row
// survives the rows drawn after it.
void show_snippet_rows(const std::string& name, const std::optional<std::size_t>& macro,
                       const std::vector<std::size_t>& rows, MainApp& app, bool& close_after) {
    row_label(name);
    if (macro) {
        const Response insert = theme_button("넣기", 32, false);
        hover_text(insert, fmt("{} 넣기", name));
        if (insert.clicked) {
            // Inserts after the last entry of the selection: rows {2, 5} give 5. With no selection
            // the position is left empty.
            const std::optional<std::size_t> after =
                rows.empty() ? std::nullopt : std::optional<std::size_t>(rows.back());
            queue_job(app, insert_snippet_job(after, name, *macro));
            close_after = true;
        }
        ImGui::SameLine();
    }
    const Response remove = theme_button("삭제", 32, false);
    hover_text(remove, fmt("{} 삭제", name));
    // Deletes nothing yet: it replaces the open view with the confirmation, which carries the rows
    // and macro along so that the list can be restored afterwards.
    if (remove.clicked) app.side_view = view_kind::DeleteSnippet{name, rows, macro};
}

bool show_save_selection_button(bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = theme_button("선택한 동작을 조각으로 저장…", 32, false).clicked;
    ImGui::EndDisabled();
    return clicked && enabled;
}

}  // namespace

bool show_snippets_view(MainApp& app, const view_kind::Snippets& view) {
    if (view.names.empty()) {
        label(styled_text_copy("저장된 조각이 없습니다.", 12), palette::dim_text);
        probe_widget("label", "저장된 조각이 없습니다.", {});
    }
    bool close_after = false;
    for (std::size_t i = 0; i < view.names.size(); ++i) {
        // The buttons have the same text in each row, so the index is what makes their ImGui
        // identities distinct.
        ImGui::PushID(static_cast<int>(i));
        show_snippet_rows(view.names[i], view.macro, view.rows, app, close_after);
        ImGui::PopID();
    }
    if (close_after) return true;
    if (!view.macro) return false;
    // The steps to save come from the macro, so this button needs one, and it is disabled while no
    // row is selected.
    if (show_save_selection_button(!view.rows.empty())) {
        app.side_view = view_kind::TextPrompt{"", text_prompt::SaveSnippet{*view.macro, view.rows}};
    }
    return false;
}

bool show_delete_snippet_view(MainApp& app, const view_kind::DeleteSnippet& view) {
    view_label(fmt("‘{}’ 조각을 삭제할까요?", view.name));
    if (!primary_button("삭제", 80, 32, palette::danger).clicked) return false;
    std::vector<std::string> remaining;
    // The names are read before the delete job is queued, so the list still holds this one and it
    // is erased by hand below. The lock ends with this block.
    if (app.has_engine()) {
        auto engine = app.engine->lock();
        remaining = list_snippet_names(*engine);
    }
    std::erase(remaining, view.name);
    queue_job(app, delete_snippet_job(view.name));
    app.side_view = view_kind::Snippets{view.rows, std::move(remaining), view.macro};
    // The view was replaced by the snippet list, not finished; returning true would ask for that
    // list to be closed.
    return false;
}

}  // namespace tav::ui
