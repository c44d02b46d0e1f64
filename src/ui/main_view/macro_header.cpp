// The selected macro's header card: its name, its own hotkey or the shared run keys,
// the repeat count, endless repeat, the gap between passes and what a failed step does.
#include <algorithm>
#include <cfloat>
#include <limits>
#include <string>

#include "ui/main_app/app_logic.h"
#include "ui/main_view/main_view.h"
#include "ui/main_view/view_jobs.h"
#include "ui/main_view/view_widgets.h"
#include "ui/shell/key_codes.h"
#include "ui/theme/fields.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

float line_height() {
    return raw(style().spacing.interact_height);
}

// The width text_row_height gives: one line at the body size plus 24, within the room.
float text_row_width(std::string_view text) {
    const float w = measure_text(style().text_style(TextStyle::Body), text).x + design(24);
    // The upper bound is itself kept at 1 or more, because clamp requires it not to be below the
    // lower bound when no room is left.
    return std::clamp(w, 1.0f, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
}

// The app has a single capture target, which may belong to another kind of key or to another
// macro, so both the type and the index must match before this macro's field shows the prompt.
bool capture_pending_for(const MainApp& app, std::size_t macro_index) {
    if (!app.key_capture_target) return false;
    const auto* m = std::get_if<key_capture::MacroHotkey>(&*app.key_capture_target);
    return m != nullptr && m->macro_index == macro_index;
}

// Used on the name row when there is room and on a row of its own otherwise. The row is told each
// control's size before the control is drawn, so a size passed to next must be changed together
// with the widget after it.
void show_macro_hotkey_field(MainApp& app, CenteredRow& row, std::size_t macro_index,
                             const SelectedMacroView& view) {
    row.next(view_text_size("단축키", 13));
    view_text("단축키", 13, palette::dim_text);
    // A pending capture takes precedence over the stored hotkey, so the prompt shows even for a
    // macro that already has its own key.
    const std::string key = capture_pending_for(app, macro_index) ? "키를 누르세요…"
                            : view.own_hotkey                     ? view.hotkey_text
                                                                  : "기본";
    row.next(view_text_size(key, 14));
    view_text(key, 14, palette::text);
    row.next(theme_button_size("따로 지정", 32));
    // Without an engine nothing would serve the capture, and the field would be left showing the
    // prompt.
    if (theme_button("따로 지정", 32, false).clicked && app.has_engine()) {
        app.key_capture_target = key_capture::MacroHotkey{macro_index};
        queue_job(app, capture_macro_hotkey_job(macro_index));
    }
    row.next(theme_button_size("공용", 32));
    if (theme_button("공용", 32, false).clicked) {
        // Drops only this macro's capture; one pending for something else goes on. The clearing
        // job is queued in both cases.
        if (capture_pending_for(app, macro_index)) app.key_capture_target.reset();
        queue_job(app, clear_macro_hotkey_job(macro_index));
    }
}

// The name row; true when it is too narrow to hold the hotkey field as well.
bool show_macro_name_row(std::string& name, std::size_t macro_index, const SelectedMacroView& view,
                         MainApp& app) {
    CenteredRow row(line_height(), false, ImGui::GetStyle().ItemSpacing.x);
    row.next(view_text_size("이름", 13));
    view_text("이름", 13, palette::dim_text);
    // Measured after the label is placed. Below 460 units the name takes the whole line, and the
    // caller gives the hotkey field a second row.
    const bool narrow = row.left_on_line() < design(460);
    // Room held back for the hotkey field, estimated from its texts with the long key prompt in
    // place, so that the name field does not change width when a capture starts.
    const float kept = narrow ? 0.0f : text_row_width("단축키  키를 누르세요…  따로 지정  공용") + design(24);
    const float width = std::max(row.left_on_line() - kept, 1.0f);
    row.next(ImVec2(width, design(32)));
    // The index is part of the id, so switching macros does not carry one name field's editing
    // state over to another.
    const std::string id = "name" + std::to_string(macro_index);
    const Response r = themed_text_field(TextEdit{.id = id, .text = &name}, width);
    const bool active = r.id != 0 && GImGui->ActiveId == r.id;
    // While nobody is typing, the snapshot's name wins and renames from elsewhere show up. The
    // frame in which focus is lost is excluded, because the typed text is still needed for the
    // comparison below.
    if (!active && !r.lost_focus && !r.changed) name = view.name;
    const bool enter = active && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                  ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
    // Commits on Enter or on leaving the field, not on each keystroke, and an unchanged name
    // queues nothing.
    if ((r.lost_focus || enter) && name != view.name) queue_job(app, set_macro_name_job(name, macro_index));
    if (!narrow) show_macro_hotkey_field(app, row, macro_index, view);
    return narrow;
}

// Wide enough for the longer choice beside the arrow.
float on_error_combo_width() {
    const FontId body = style().text_style(TextStyle::Body);
    const float widest = std::max(measure_text(body, "중단").x, measure_text(body, "건너뛰고 계속").x);
    return combo_width_for(widest, ImGui::GetFrameHeight());
}

// Anything but "skip" is displayed as the stop choice, yet value is rewritten only when an entry
// is picked, so merely drawing the combo leaves an unfamiliar text as it was.
void show_on_error_combo(std::string& value) {
    FieldOutlineScope outline;
    const float w =
        std::clamp(on_error_combo_width(), 1.0f, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    const char* shown = value == "skip" ? "건너뛰고 계속" : "중단";
    ImGui::SetNextItemWidth(w);
    ImGui::PushID("on_error");
    if (ImGui::BeginCombo("##on_error", shown)) {
        if (ImGui::Selectable("중단", value != "skip")) value = "stop";
        if (ImGui::Selectable("건너뛰고 계속", value == "skip")) value = "skip";
        ImGui::EndCombo();
    }
    const Response r = last_item_response(false);
    probe_widget("combo", shown, r);
    ImGui::PopID();
}

// The controls edit local copies of the snapshot values and queue a job on change. The view itself
// is never written, so a new value stays on screen only once the engine's snapshot carries it.
void show_macro_properties(const SelectedMacroView& view, MainApp& app, std::size_t macro_index) {
    CenteredRow row(line_height(), true, ImGui::GetStyle().ItemSpacing.x);
    row.next(view_text_size("반복", 13));
    view_text("반복", 13, palette::dim_text);

    // Lifts a stored count below 1 to the field's minimum for display; that alone queues no job,
    // since only an edit sets changed.
    std::int64_t count = std::max<std::int64_t>(view.repeat, 1);
    row.next(ImVec2(design(72.8f), design(32)));
    // Endless repeat greys the count out but keeps it visible.
    ImGui::BeginDisabled(view.infinite);
    const Response repeat =
        themed_number_field(NumberField{.id = "repeat",
                                        .value = &count,
                                        .min = 1,
                                        .max = static_cast<double>(std::numeric_limits<std::int64_t>::max()),
                                        .speed = 0.25f},
                            design(72.8f));
    ImGui::EndDisabled();
    hover_text(repeat, "반복 횟수");
    if (repeat.changed) queue_job(app, set_macro_repeat_job(macro_index, count));
    row.next(view_text_size("회", 14));
    view_text("회", 14, palette::text);

    bool infinite = view.infinite;
    row.next(ImVec2(design(36), design(20)));
    if (toggle_switch(infinite, "무한 반복", true).changed) {
        queue_job(app, set_macro_infinite_job(macro_index, infinite));
    }
    row.next(view_text_size("무한", 13));
    view_text("무한", 13, palette::dim_text);

    // The 12 units of extra space are included in the size given to the row and then skipped with
    // the cursor, so the text ends exactly at the edge of its reserved place.
    row.next(ImVec2(design(12) + view_text_size("회차 간격", 13).x, view_text_size("회차 간격", 13).y));
    ImGui::SetCursorScreenPos(ImGui::GetCursorScreenPos() + ImVec2(design(12), 0));
    view_text("회차 간격", 13, palette::dim_text);
    double gap = view.repeat_gap;
    row.next(ImVec2(design(72.8f), design(32)));
    const Response gap_field = themed_number_field(NumberField{.id = "gap",
                                                               .value = &gap,
                                                               .min = 0,
                                                               .max = DBL_MAX,
                                                               .speed = 0.1f,
                                                               .format = decimals_format(gap)},
                                                   design(72.8f));
    hover_text(gap_field, "회차 간격 (초)");
    if (gap_field.changed) queue_job(app, set_macro_gap_job(macro_index, gap));
    row.next(view_text_size("초", 14));
    view_text("초", 14, palette::text);

    row.next(ImVec2(design(12) + view_text_size("오류 시", 13).x, view_text_size("오류 시", 13).y));
    ImGui::SetCursorScreenPos(ImGui::GetCursorScreenPos() + ImVec2(design(12), 0));
    view_text("오류 시", 13, palette::dim_text);
    std::string on_error = view.on_error_text;
    // Placed at the combo's own height, so that it is centred on the line as the fields are.
    row.next(ImVec2(on_error_combo_width(), ImGui::GetFrameHeight()));
    show_on_error_combo(on_error);
    // Queues a job only for a real change to one of the two known values.
    if (on_error != view.on_error_text && (on_error == "stop" || on_error == "skip")) {
        queue_job(app, set_macro_on_error_job(macro_index, on_error));
    }
}

}  // namespace

// The name being typed lives in app.editing_name between frames, tagged with its macro index. It
// is taken out here, run through the name row and stored again; when another macro is selected the
// index no longer matches, so the draft is dropped and the snapshot's name is used.
void show_macro_header(MainApp& app, std::size_t macro_index, const SelectedMacroView& view) {
    // The card spans the area however short its rows are.
    ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 0));
    // Even an empty item advances the cursor by the item spacing; taking it back keeps the first
    // row at the top of the card.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    std::string name;
    if (app.editing_name && app.editing_name->first == macro_index && app.editing_name->second) {
        name = std::move(*app.editing_name->second);
    } else {
        name = view.name;
    }
    app.editing_name.reset();
    const bool narrow = show_macro_name_row(name, macro_index, view, app);
    if (narrow) {
        CenteredRow row(line_height(), true, ImGui::GetStyle().ItemSpacing.x);
        show_macro_hotkey_field(app, row, macro_index, view);
    }
    // Stored after the name row so that it includes this frame's typing; name is moved from and
    // must not be used below.
    app.editing_name = std::pair{macro_index, std::optional<std::string>(std::move(name))};
    show_macro_properties(view, app, macro_index);
}

}  // namespace tav::ui
