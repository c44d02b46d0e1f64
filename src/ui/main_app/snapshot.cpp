// The copy of engine state the views draw from, taken under the engine lock so that
// drawing never holds it.
#include "engine/schedules.h"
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

// The step rows of the selected macro. Long recordings make building them the costly
// part of a snapshot, and a run asks for a snapshot at every step: rows whose steps
// have not changed are kept, and only their run and failure marks move.
std::vector<StepRow> step_rows_for(MainApp& app, const Engine& engine, std::size_t index) {
    const Macro& macro = engine.macros[index];
    const StepRowsKey key{index,
                          macro.steps.data(),
                          macro.steps.size(),
                          engine.last_change,
                          engine.undo_stack.size(),
                          engine.redo_stack.size()};
    const std::optional<std::size_t> failed = step_of(engine.failed_step, index);
    const std::optional<std::size_t> running = step_of(engine.run_position, index);
    if (app.step_rows_key == key && app.selected_macro_view &&
        app.selected_macro_view->step_rows.size() == macro.steps.size()) {
        std::vector<StepRow> rows = std::move(app.selected_macro_view->step_rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].failed = failed == i;
            rows[i].running = running == i;
        }
        return rows;
    }
    app.step_rows_key = key;
    return build_step_rows(macro.steps, failed, running);
}

std::optional<SelectedMacroView> selected_view(MainApp& app, const Engine& engine) {
    if (!engine.selected_macro || *engine.selected_macro >= engine.macros.size()) {
        app.step_rows_key.reset();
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
    s.tray_icon = engine.tray && engine.tray->running() && !engine.tray_start;
    s.running = engine.active_run.has_value();
    s.paused = engine.run_context && engine.run_context->pause.load();
    s.recording = engine.recorder.has_value();
    s.dry_run = engine.run_context && engine.run_context->dry_run.load();
    s.turbo_on = settings_turbo_on(engine.settings);
    app.snapshot = std::move(s);

    // The engine has finished or abandoned a per-macro capture once its prompt is gone.
    if (app.key_capture_target && std::holds_alternative<key_capture::MacroHotkey>(*app.key_capture_target) &&
        app.snapshot.status_text != kMacroHotkeyPrompt) {
        app.key_capture_target.reset();
    }
    app.selected_macro_view = selected_view(app, engine);
    app.settings = engine.settings;
    if (app.settings_open && app.platform) app.autostart_on = app.platform->is_autostart_enabled();
    app.refresh_pending = false;
}

}  // namespace tav::ui
