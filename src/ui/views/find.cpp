// Find in steps: the search from a row with wrap-around, and F3's search again.
#include "core/text.h"
#include "core/utf8.h"
#include "engine/account_commands.h"
#include "engine/engine.h"
#include "ui/main_app/app_logic.h"
#include "ui/views/side_views.h"

namespace tav::ui {

namespace {

// Tries each row once, from start_row to the end and then from the top. With 5 steps, start 3
// gives the order 3, 4, 0, 1, 2, and start 5 begins at row 0. The empty check also guards the
// modulo.
std::optional<std::size_t> search_steps(const std::vector<Step>& steps, std::string_view needle,
                                        std::size_t start_row) {
    if (steps.empty() || needle.empty()) return std::nullopt;
    const std::size_t n = steps.size();
    const std::size_t first = start_row % n;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t row = (first + k) % n;
        if (step_matches_query(steps, needle, row)) return row;
    }
    return std::nullopt;
}

}  // namespace

bool find_next(MainApp& app, std::size_t macro, std::string query, std::size_t start_row) {
    std::optional<std::size_t> hit;
    if (app.has_engine()) {
        auto engine = app.engine->lock();
        if (macro < engine->macros.size()) {
            // Only the search uses the trimmed, lower-cased text; the message and find_query keep
            // it as typed. The engine lock ends with this block, before the selection is changed.
            hit = search_steps(engine->macros[macro].steps, lower_case_text(trim_unicode(query)), start_row);
        }
    }
    if (!hit) {
        app.status_message = fmt("‘{}’을(를) 찾지 못했습니다.", query);
        return false;
    }
    app.find_query = std::move(query);
    app.scroll_to_step_row = *hit;
    set_ui_selection(app, macro, {*hit});
    app.settings_open = false;
    return true;
}

void find_again(MainApp& app) {
    const std::optional<std::size_t> macro = app.snapshot.selected_macro;
    if (!macro) return;
    if (app.find_query.empty()) {
        open_view(app, "find", macro);
        return;
    }
    const std::vector<std::size_t>& rows = app.snapshot.selected_rows;
    // Starting one past the last selected row moves on to the next match; a start past the end
    // wraps to the top, and a lone match is found again after a full circle.
    find_next(app, *macro, app.find_query, rows.empty() ? 0 : rows.back() + 1);
}

}  // namespace tav::ui
