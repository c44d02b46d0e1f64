// The step list's side of opening the step editor. The editor itself belongs to the
// editors' module, which takes over from here when it opens an editor for a request.
#include "ui/main_view/step_editor_link.h"

#include <array>
#include <optional>

#include "engine/step_commands.h"
#include "engine/step_edit.h"
#include "ui/main_app/app_logic.h"

namespace tav::ui {

bool step_kind_has_editor(std::string_view kind) {
    static constexpr std::array<std::string_view, 13> kinds = {
        "key",        "text",       "delay",    "mouse",      "run",        "call",   "activate",
        "wait_pixel", "find_image", "if_start", "loop_start", "data_start", "divider"};
    for (std::string_view k : kinds) {
        if (k == kind) return true;
    }
    return false;
}

void edit_new_step(MainApp& app, std::size_t macro_index, bool has_row, std::size_t row,
                   std::string_view kind) {
    if (kind == "else") {
        const std::optional<std::size_t> after = has_row ? std::optional<std::size_t>(row) : std::nullopt;
        queue_job(app, [after, macro_index](Engine& engine) {
            return add_step_command(engine, after, macro_index);
        });
    }
}

void edit_existing_step(MainApp& app, std::size_t macro_index, std::size_t row) {
    if (!app.has_engine()) return;
    std::optional<std::string> failure;
    {
        auto engine = app.engine->lock();
        if (auto step = step_copy_for_editor(engine->macros, macro_index, row); !step) {
            failure = step.error().message;
        }
    }
    if (failure) app.status_message = std::move(failure);
}

}  // namespace tav::ui
