// The copy of engine state the views draw from, taken under the engine lock so that
// drawing never holds it.
#include <algorithm>

#include "core/common_ends.h"
#include "engine/schedules.h"
#include "engine/start.h"
#include "engine/status.h"
#include "input/key_names.h"
#include "steps/macro.h"
#include "ui/main_app/app_logic.h"

namespace tav::ui {

namespace {

// What the per-macro hotkey capture shows while it waits for a key.
constexpr std::string_view kMacroHotkeyPrompt = "매크로 전용 단축키를 누르세요";

std::optional<std::string> own_hotkey(const Macro& macro) {
    const Json* hotkey = json_find(macro.properties, "hotkey");
    if (hotkey == nullptr || !hotkey->is_string()) return std::nullopt;
    std::string text = hotkey->get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
}

std::string repeat_text(const Macro& macro) {
    if (macro_infinite(macro.properties)) return "∞";
    return std::to_string(macro_repeat_count(macro.properties));
}

MacroListItem list_item(const Engine& engine, std::size_t index) {
    const Macro& macro = engine.macros[index];
    const std::string mode = json_get_str(macro_schedule(engine.macros, index), "mode");
    const std::optional<std::string> hotkey = own_hotkey(macro);
    return MacroListItem{
        .name = macro.name,
        .repeat_text = repeat_text(macro),
        .hotkey_text = hotkey ? format_key_combo_label(*hotkey) : std::string("기본"),
        .macro_index = index,
        .scheduled = mode == "daily" || mode == "interval",
    };
}

std::optional<std::size_t> step_of(const std::optional<StepPosition>& position, std::size_t macro_index) {
    if (!position || position->macro_index != macro_index) return std::nullopt;
    return position->step_index;
}

// How many steps one snapshot describes at most, and how far around the rows last in
// view it looks first: a long macro's rows come as outlines at once and get their
// descriptions over the next frames, so selecting or editing it never holds the
// engine lock for long.
constexpr std::size_t kDescribeBudget = 500;
constexpr std::size_t kViewMargin = 40;

std::vector<std::uint64_t> fingerprints(const std::vector<Step>& steps) {
    std::vector<std::uint64_t> prints;
    prints.reserve(steps.size());
    for (const Step& step : steps) prints.push_back(json_fingerprint(step));
    return prints;
}

std::vector<StepRow> outlines(const std::vector<Step>& steps) {
    std::vector<StepRow> rows;
    rows.reserve(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) rows.push_back(step_row_outline(steps[i], i));
    set_step_depths(rows);
    return rows;
}

// Brings the rows up to `steps`. `described` holds the digest of the step each row was
// described from (0 for an outline). The steps the same at the front and at the back
// keep their rows; between them (an edit, an insertion or a removal) a step the same
// as before at its place keeps its row too, and the others become outlines.
void refresh_changed_rows(std::vector<StepRow>& rows, std::vector<std::uint64_t>& described,
                          const std::vector<Step>& steps) {
    const std::vector<std::uint64_t> now = fingerprints(steps);
    const std::size_t old_n = described.size();
    const std::size_t new_n = now.size();
    const auto [front, back] =
        common_ends(old_n, new_n, [&](std::size_t i, std::size_t j) { return described[i] == now[j]; });
    const std::size_t old_end = old_n - back;
    const std::size_t new_end = new_n - back;
    if (front == old_end && front == new_end) return;
    if (old_n == new_n) {
        for (std::size_t i = front; i < new_end; ++i) {
            if (described[i] == now[i]) continue;
            rows[i] = step_row_outline(steps[i], i);
            described[i] = 0;
        }
    } else {
        const auto at = [](auto& v, std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
        std::vector<StepRow> middle;
        middle.reserve(new_end - front);
        for (std::size_t i = front; i < new_end; ++i) middle.push_back(step_row_outline(steps[i], i));
        rows.erase(at(rows, front), at(rows, old_end));
        rows.insert(at(rows, front), std::make_move_iterator(middle.begin()),
                    std::make_move_iterator(middle.end()));
        described.erase(at(described, front), at(described, old_end));
        described.insert(at(described, front), new_end - front, 0);
        for (std::size_t i = new_end; i < new_n; ++i) rows[i].index = i;
    }
    set_step_depths(rows);
}

// Describes outlines within the budget: first the rows last in view and the one asked
// to come into view, then the top of the list, then the rest in order. True when
// outlines are left for a later snapshot.
bool describe_outlines(MainApp& app, std::vector<StepRow>& rows, const std::vector<Step>& steps) {
    std::vector<std::uint64_t>& prints = app.step_rows_prints;
    std::size_t budget = kDescribeBudget;
    const auto describe = [&](std::size_t first, std::size_t last) {
        last = std::min(last, rows.size());
        for (std::size_t i = first; i < last && budget > 0; ++i) {
            if (!rows[i].pending) continue;
            describe_step_row(rows[i], steps[i]);
            prints[i] = json_fingerprint(steps[i]);
            --budget;
        }
    };
    const auto [view_first, view_last] = app.step_rows_in_view;
    describe(view_first > kViewMargin ? view_first - kViewMargin : 0, view_last + kViewMargin);
    if (app.scroll_to_step_row) {
        const std::size_t row = *app.scroll_to_step_row;
        describe(row > kViewMargin ? row - kViewMargin : 0, row + kViewMargin);
    }
    describe(0, rows.size());
    return std::ranges::any_of(rows, &StepRow::pending);
}

// The step rows of the selected macro. Long recordings make describing the steps the
// costly part of a snapshot, taken with the engine lock held, and a run asks for one
// at every step: with no step edited since the last one only the run and failure marks
// move; after an edit only the steps that changed become outlines again; and outlines
// are described a budget at a time.
std::vector<StepRow> step_rows_for(MainApp& app, const Engine& engine, std::size_t index) {
    const Macro& macro = engine.macros[index];
    const StepRowsKey key{index,
                          macro.steps.data(),
                          macro.steps.size(),
                          engine.change_count - engine.property_change_count,
                          engine.undo_stack.size(),
                          engine.redo_stack.size()};
    const std::optional<std::size_t> failed = step_of(engine.failed_step, index);
    const std::optional<std::size_t> running = step_of(engine.run_position, index);
    std::vector<StepRow> rows;
    const bool kept = app.step_rows_key && app.selected_macro_view &&
                      app.selected_macro_view->step_rows.size() == app.step_rows_prints.size();
    bool outlined = app.step_rows_outlined;
    if (kept) {
        rows = std::move(app.selected_macro_view->step_rows);
        if (app.step_rows_key != key) {
            refresh_changed_rows(rows, app.step_rows_prints, macro.steps);
            outlined = true;
        }
    } else {
        rows = outlines(macro.steps);
        app.step_rows_prints.assign(rows.size(), 0);
        outlined = true;
    }
    app.step_rows_key = key;
    app.step_rows_outlined = outlined && describe_outlines(app, rows, macro.steps);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].failed = failed == i;
        rows[i].running = running == i;
    }
    return rows;
}

std::optional<SelectedMacroView> selected_view(MainApp& app, const Engine& engine) {
    if (!engine.selected_macro || *engine.selected_macro >= engine.macros.size()) {
        app.step_rows_key.reset();
        app.step_rows_prints.clear();
        app.step_rows_outlined = false;
        return std::nullopt;
    }
    const std::size_t index = *engine.selected_macro;
    const Macro& macro = engine.macros[index];
    const std::optional<std::string> hotkey = own_hotkey(macro);
    return SelectedMacroView{
        .name = macro.name,
        .on_error_text = macro_on_error(macro.properties),
        .hotkey_text = format_key_combo_label(hotkey ? *hotkey : json_get_str(engine.settings, "run_key")),
        .step_rows = step_rows_for(app, engine, index),
        .repeat = macro_repeat_count(macro.properties),
        .repeat_gap = macro_repeat_gap(macro.properties),
        .infinite = macro_infinite(macro.properties),
        .own_hotkey = hotkey.has_value(),
    };
}

}  // namespace

void take_snapshot(MainApp& app, Engine& engine) {
    ViewSnapshot s;
    s.selected_macro = engine.selected_macro;
    s.selected_rows = engine.selected_rows;
    s.macro_rows.reserve(engine.macros.size());
    for (std::size_t i = 0; i < engine.macros.size(); ++i) s.macro_rows.push_back(list_item(engine, i));
    s.turbo_target_text = turbo_target_text(engine.settings);
    s.account_email = engine.cloud.email;
    s.last_sync_ms = engine.last_sync_ms;
    s.signed_in = !engine.cloud.token.empty();
    s.web_sync_available = true;
    s.sync_busy = engine.sync_busy;
    s.sync_failed = engine.sync_failed;
    s.login_busy = engine.login_busy;
    s.saved_on_web = engine.current_file_synced && !engine.dirty;
    s.status_text = engine.status_text;
    s.current_file = engine.current_file;
    s.dirty = engine.dirty;
    // Not before the icon is known to exist: hiding with no icon to come back from loses the window.
    s.tray_icon = tray_icon_shown(engine);
    s.running = engine.active_run.has_value();
    s.paused = engine.run_context && engine.run_context->pause.load();
    s.recording = engine.recorder.has_value();
    s.dry_run = engine.run_context && engine.run_context->dry_run.load();
    s.turbo_on = settings_turbo_on(engine.settings);
    s.undo_depth = engine.undo_stack.size();
    app.snapshot = std::move(s);

    // The engine has finished or abandoned a per-macro capture once its prompt is gone.
    if (app.key_capture_target && std::holds_alternative<key_capture::MacroHotkey>(*app.key_capture_target) &&
        app.snapshot.status_text != kMacroHotkeyPrompt) {
        app.key_capture_target.reset();
    }
    app.selected_macro_view = selected_view(app, engine);
    app.settings = engine.settings;
    if (app.settings_open && app.platform) app.autostart_on = app.platform->is_autostart_enabled();
    // Outlines left undescribed ask for the next snapshot.
    app.refresh_pending = app.step_rows_outlined;
}

}  // namespace tav::ui
