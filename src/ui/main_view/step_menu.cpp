// The step context menu: editing, memo, on/off, the step clipboard, duplicate, delete,
// moves, bulk delay and retry, partial runs and saving as a snippet, for the rows under
// the pointer.
#include <algorithm>
#include <limits>

#include "engine/live.h"
#include "engine/step_commands.h"
#include "engine/step_edit.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_view/main_view.h"
#include "ui/main_view/step_editor_link.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

// A whole number within signed 64 bits, or the fallback.
std::int64_t whole_or(const Json& step, std::string_view key, std::int64_t fallback) {
    const Json* v = json_find(step, key);
    if (v == nullptr) return fallback;
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? static_cast<std::int64_t>(u)
                   : fallback;
    }
    return fallback;
}

// The form opens with the values of the first row only, though they will apply to every row in
// `rows`. A count of 0 and a wait of 300 ms stand when there is no engine, the step cannot be
// copied or a field is absent.
view_kind::BulkRetry bulk_retry_prefill(MainApp& app, std::size_t macro, std::size_t first,
                                        std::vector<std::size_t> rows) {
    view_kind::BulkRetry view{.macro = macro, .count = 0, .wait_ms = 300, .rows = std::move(rows)};
    if (!app.has_engine()) return view;
    // The lock lives inside the lambda and is released once the step is copied, so the fields
    // below are read without holding the engine.
    Result<Step> step = [&] {
        auto engine = app.engine->lock();
        return step_copy_for_editor(engine->macros, macro, first);
    }();
    if (!step) return view;
    view.count = whole_or(*step, "retry", 0);
    view.wait_ms = whole_or(*step, "retry_wait_ms", 300);
    return view;
}

}  // namespace

void show_step_context_menu(MainApp& app, std::size_t macro_index, std::size_t row, const StepRow& step) {
    const std::vector<std::size_t>& sel = app.snapshot.selected_rows;
    // A click inside the selection acts on all of it, a click outside on that row alone. With rows
    // 2, 3 and 5 selected, row 3 gives {2, 3, 5} and row 7 gives {7}. The list is therefore never
    // empty, which front() and back() rely on.
    std::vector<std::size_t> targets =
        std::find(sel.begin(), sel.end(), row) != sel.end() ? sel : std::vector<std::size_t>{row};
    const bool single = targets.size() == 1;
    const std::size_t first = targets.front();
    const std::size_t last = targets.back();
    // The commands run after this function has returned, so the lambdas given to `queue` capture
    // rows and indices by value; a reference to a local would dangle.
    auto queue = [&](auto command) {
        queue_job(app, [command = std::move(command)](Engine& engine) mutable { return command(engine); });
    };

    if (menu_item("편집…", single)) edit_existing_step(app, macro_index, row);
    if (menu_item("메모…", true)) {
        // The prompt starts with the memo of the clicked row, but its purpose carries every
        // target.
        app.side_view =
            view_kind::TextPrompt{.text = step.memo, .purpose = text_prompt::StepMemo{macro_index, targets}};
    }
    if (menu_item("사용/해제", true)) {
        queue([targets, macro_index](Engine& e) {
            return toggle_steps_enabled_command(e, targets, macro_index);
        });
    }
    if (menu_item("복사    Ctrl+C", true)) {
        queue([targets, macro_index](Engine& e) { return copy_steps_command(e, targets, macro_index); });
    }
    if (menu_item("붙여넣기    Ctrl+V", true)) {
        // Paste needs one position, so it gets the last target rather than the whole list.
        queue([last, macro_index](Engine& e) { return paste_steps_command(e, last, macro_index); });
    }
    if (menu_item("복제", true)) {
        queue([targets, macro_index](Engine& e) { return duplicate_steps_command(e, targets, macro_index); });
    }
    if (menu_item("삭제    Delete", true)) queue_delete_steps_job(app, macro_index, targets);
    // Row 0 has nothing above it, and a move takes one row, so a multiple selection turns both
    // move entries off.
    if (menu_item("위로", single && row > 0)) {
        queue([row, macro_index](Engine& e) { return move_steps_command(e, macro_index, row, -1); });
    }
    if (menu_item("아래로", single)) {
        queue([row, macro_index](Engine& e) { return move_steps_command(e, macro_index, row, +1); });
    }
    ImGui::Separator();
    if (menu_item("지연 시간 일괄 변경…", true)) {
        // Unlike the retry form, this one starts at 0 and does not read the current delay.
        app.side_view = view_kind::BulkDelay{.macro = macro_index, .ms = 0, .rows = targets};
    }
    if (menu_item("재시도 일괄 변경…", true))
        app.side_view = bulk_retry_prefill(app, macro_index, first, targets);
    ImGui::Separator();
    if (menu_item("여기부터 실행", true)) {
        // With several targets the run starts at the first one and is not limited to the
        // selection.
        queue([first, macro_index](Engine& e) { return run_from_step_command(e, macro_index, first); });
    }
    if (menu_item("선택만 실행", true)) {
        queue([targets, macro_index](Engine& e) {
            return run_selected_steps_command(e, targets, macro_index);
        });
    }
    if (menu_item("조각으로 저장…", true)) {
        app.side_view =
            view_kind::TextPrompt{.text = "", .purpose = text_prompt::SaveSnippet{macro_index, targets}};
    }
}

}  // namespace tav::ui
