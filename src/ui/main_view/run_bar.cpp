// The run bar: run or stop, recording, auto-fire with its latch switch, save, open, the
// pre-run check, settings and help, on a row that wraps when the window is narrow.
#include <algorithm>
#include <string>

#include "core/json.h"
#include "input/key_names.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_view/main_view.h"
#include "ui/main_view/view_jobs.h"
#include "ui/main_view/view_widgets.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"
#include "ui/views/side_views.h"

namespace tav::ui {

namespace {

constexpr std::string_view kLatchTooltip =
    "켜면: 연타 버튼을 한 번 누르면 손을 떼도 계속 연타하고, 한 번 더 누르면 멈춥니다.\n"
    "끄면: 누르고 있는 동안만 연타합니다. (연타가 켜져 있어야 동작)";

// Gives an empty string when no key is set, and command_button_size then leaves out the room for
// the key chip.
std::string key_label(const MainApp& app, std::string_view key) {
    const std::string text = json_get_str(app.settings, key);
    return text.empty() ? std::string() : format_key_combo_label(text);
}

// The type is checked before get<bool>(), so a missing setting or one of another type reads as off
// instead of failing.
bool turbo_lock(const MainApp& app) {
    const Json* v = json_find(app.settings, "turbo_lock");
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

// The size of a run-bar button before it is drawn, as command_button_with_hint lays
// it out.
ImVec2 command_button_size(std::string_view text, std::string_view hint, bool compact, bool dot) {
    // These sums have to match what command_button_with_hint draws, since the row places and wraps
    // the button by this size. With a dot and a visible hint the width is the text, two paddings,
    // 10 for the dot, then 4, the hint at size 12.5, and 8 more. In compact mode, or with an empty
    // hint, the last three drop out.
    const Style& s = ui_state().style;
    const ImVec2 ts = measure_text(s.text_style(TextStyle::Button), text);
    float w = ts.x + 2 * raw(s.spacing.button_padding_x);
    if (dot) w += design(6) + design(4);
    if (!hint.empty() && !compact) w += design(4) + measure_text(theme_font(s, 12.5f), hint).x + design(8);
    return {w, design(36)};
}

ImVec2 latch_size() {
    // Repeats the layout of show_turbo_latch_switch: the label at size 14, a gap of 8, then 36 by
    // 20 left for the switch. Change both together.
    return {view_text_size("자동 연타", 14).x + design(8) + design(36), design(20)};
}

// The label and the small switch; returns (label clicked, switch changed).
std::pair<bool, bool> show_turbo_latch_switch(bool& value, std::string_view tooltip) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const FontId font = theme_font(ui_state().style, 14);
    const ImVec2 ts = measure_text(font, "자동 연타");
    const float h = design(20);
    const ImRect label_rect(start, ImVec2(start.x + ts.x, start.y + h));
    const ImGuiID id = ImGui::GetID("##turbo_lock_label");
    ImGui::ItemSize(label_rect.GetSize());
    Response lr;
    lr.rect = label_rect;
    // ItemAdd returns false when the label is clipped; lr then keeps only its rectangle and
    // reports no click.
    if (ImGui::ItemAdd(label_rect, id)) lr = interact(label_rect, id);
    draw_text(ImGui::GetWindowDrawList(), font, ImVec2(start.x, std::floor(start.y + (h - ts.y) / 2)),
              paint(value ? palette::text : palette::weak_text), "자동 연타");
    probe_widget("label_button", "자동 연타", lr, value, tooltip);
    hover_text(lr, tooltip);
    // ItemSize has moved the cursor to the next line, so it is set back by hand to put the switch
    // beside the label.
    ImGui::SetCursorScreenPos(ImVec2(start.x + ts.x + design(8), start.y));
    const Response sw = toggle_switch(value, tooltip, true);
    return {lr.clicked, sw.changed};
}

}  // namespace

void show_run_bar_panel(MainApp& app) {
    const bool compact = ImGui::GetContentRegionAvail().x < design(kRunBarCompactWidth);
    run_bar(app, compact);
}

void run_bar(MainApp& app, bool compact) {
    const ViewSnapshot& s = app.snapshot;
    const bool selected = s.selected_macro.has_value();
    const bool running = s.running;
    // Each widget's size goes to row.next before the widget is drawn, because the row must decide
    // on wrapping and centring first. A size that differs from the drawn one would misplace what
    // follows.
    CenteredRow row(design(36), true, ImGui::GetStyle().ItemSpacing.x);

    // 1: run or stop.
    const std::string run_text = running ? "■ 중지" : "▶ 매크로 실행";
    row.next(primary_button_size(run_text, 120, 36));
    // Stopping needs no selection, so the button is disabled only when nothing runs and no macro
    // is selected.
    ImGui::BeginDisabled(!(running || selected));
    const Response run = primary_button(run_text, 120, 36, running ? palette::danger : palette::accent);
    ImGui::EndDisabled();
    hover_text(run, key_label(app, "run_key"));
    if (run.clicked) {
        queue_job(app, run_or_stop_job(selected, s.selected_macro.value_or(0), running));
        // ■ 중지 acts in the frame that takes the click. Left for the next frame, it would wait
        // for this one to be drawn, which on a busy machine lets the run go on for passes.
        if (running) run_queued_jobs(app);
    }

    // 2 and 3: recording and auto-fire.
    const std::string record_text = s.recording ? "기록 중지" : "기록";
    const std::string record_key = key_label(app, "record_key");
    row.next(command_button_size(record_text, record_key, compact, true));
    if (command_button_with_hint(record_text, record_key, compact, s.recording, true).clicked) {
        queue_job(app, toggle_recording_job());
    }
    const std::string turbo_key = key_label(app, "turbo_key");
    row.next(command_button_size("연타", turbo_key, compact, false));
    if (command_button_with_hint("연타", turbo_key, compact, s.turbo_on, false).clicked) {
        queue_job(app, toggle_turbo_job());
    }

    // 4: the latch switch.
    row.next(latch_size());
    bool lock = turbo_lock(app);
    // The switch writes its new state into lock, while a click on the label leaves lock alone.
    // With a stored false, a label click saves !before, which is true; a switch click has already
    // made lock true, and that is saved.
    const bool before = lock;
    const auto [label_clicked, switch_changed] = show_turbo_latch_switch(lock, kLatchTooltip);
    if (label_clicked) {
        set_ui_setting(app, "turbo_lock", Json(!before));
    } else if (switch_changed) {
        set_ui_setting(app, "turbo_lock", Json(lock));
    }

    row.next(ImVec2(design(8), design(24)));
    draw_separator();

    row.next(theme_button_size("저장", 36));
    if (theme_button("저장", 36, false).clicked) save_macros_now(app);
    row.next(theme_button_size("열기", 36));
    // The click only leaves a request in pending_file_dialog; no dialog is opened from inside the
    // row.
    if (theme_button("열기", 36, false).clicked)
        app.pending_file_dialog = PendingFileDialog{FileDialogKind::Open, 0};

    row.next(ImVec2(design(8), design(24)));
    draw_separator();

    row.next(theme_button_size("점검", 36));
    ImGui::BeginDisabled(!selected);
    const bool check = theme_button("점검", 36, false).clicked;
    ImGui::EndDisabled();
    // open_view gets an index here only with a macro selected; the help button below passes the
    // selection even when it is empty.
    if (check && selected) open_view(app, "preflight", s.selected_macro);

    row.next(theme_button_size("설정", 36));
    // The highlight is taken from settings_open before the click flips it, so the button's look
    // follows one frame later.
    if (theme_button("설정", 36, app.settings_open).clicked) {
        app.settings_open = !app.settings_open;
        app.refresh_pending = true;
    }
    row.next(theme_button_size("도움말", 36));
    if (theme_button("도움말", 36, false).clicked) open_view(app, "help", s.selected_macro);
}

}  // namespace tav::ui
