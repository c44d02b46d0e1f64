// The schedule view: how and when the engine runs one macro by itself.
#include <algorithm>
#include <array>
#include <cmath>

#include "ui/main_app/app_logic.h"
#include "ui/theme/fields.h"
#include "ui/theme/text.h"
#include "ui/theme/widgets.h"
#include "ui/views/schedule_form.h"
#include "ui/views/view_bodies.h"
#include "ui/views/view_jobs.h"
#include "ui/views/view_parts.h"

namespace tav::ui {

namespace {

struct ModeChoice {
    std::string_view key;
    std::string_view label;
};
// The keys are what view.mode holds and what is saved, and they are also compared as literals in
// show_schedule_view and schedule_to_save, so a changed key must change there too. The first entry
// is the fallback of mode_label.
constexpr std::array<ModeChoice, 3> kModes = {{
    {"off", "사용 안 함"},
    {"daily", "매일"},
    {"interval", "주기"},
}};

constexpr std::int64_t kMaxEveryMin = 525600;  // a year of minutes

// A mode that matches no key is shown with the label of "off"; the stored mode is not changed.
std::string_view mode_label(std::string_view mode) {
    for (const ModeChoice& choice : kModes) {
        if (choice.key == mode) return choice.label;
    }
    return kModes[0].label;
}

void show_schedule_mode_items(std::string& mode) {
    for (const ModeChoice& choice : kModes) {
        // ImGui needs a null-terminated string, which a string_view does not promise.
        const std::string label(choice.label);
        const bool current = choice.key == mode;
        const bool clicked = ImGui::Selectable(label.c_str(), current);
        probe_widget("combo_item", choice.label, last_item_response(clicked), current);
        if (clicked && !current) mode = choice.key;
    }
}

// Sizes the combo by its widest label rather than the chosen one, so its width does not jump when
// the mode changes.
void show_schedule_mode_combo(std::string& mode) {
    const FontId body = ui_state().style.text_style(TextStyle::Body);
    float widest = 0;
    for (const ModeChoice& choice : kModes) widest = std::max(widest, measure_text(body, choice.label).x);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // As tall as the fields of the other rows.
    const float pad_y = std::max((design(32) - ImGui::GetFontSize()) / 2, 0.0f);
    const float avail = ImGui::GetContentRegionAvail().x;
    // The second argument is the frame height, which is also the width ImGui gives the arrow. With
    // design(32) at 32 and a font size of 14, pad_y is 9 and the frame is 14 + 18 = 32.
    float width = combo_width_for(widest, ImGui::GetFontSize() + 2 * pad_y);
    if (std::isfinite(avail)) width = std::min(width, avail);
    // ImGui reads a width of 0 as its default and a negative one as an offset from the right edge,
    // so at least 1 is passed.
    ImGui::SetNextItemWidth(std::max(width, 1.0f));
    const std::string preview(mode_label(mode));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(padding.x, pad_y));
    const bool open = ImGui::BeginCombo("##schedule_mode", preview.c_str());
    // Popped at once so that the padding affects the combo's frame but not the items in its list,
    // and so that the early return below leaves the style stack balanced.
    ImGui::PopStyleVar();
    // Must come before the items are drawn, while the combo is still ImGui's last item.
    probe_widget("combo", "schedule_mode", last_item_response(false), std::nullopt, preview);
    if (!open) return;
    show_schedule_mode_items(mode);
    // ImGui allows EndCombo only after a BeginCombo that returned true.
    ImGui::EndCombo();
}

void show_schedule_mode_row(std::string& mode) {
    FieldOutlineScope outline;
    row_label("실행 방식");
    show_schedule_mode_combo(mode);
}

void show_schedule_time_row(std::string& time) {
    row_label("실행 시각 (24시간)");
    view_text_field("schedule_time", time, "", false);
}

void show_schedule_interval_row(std::int64_t& every_min) {
    row_label("주기 (분)");
    bounded_number_field("schedule_every_min", every_min, 1, kMaxEveryMin);
}

}  // namespace

bool show_schedule_view(MainApp& app, view_kind::Schedule& view) {
    // Takes the name from the frame's snapshot, without locking the engine. A macro that is no
    // longer listed just gets no name line.
    for (const MacroListItem& item : app.snapshot.macro_rows) {
        if (item.macro_index == view.macro) {
            view_label(item.name);
            break;
        }
    }
    // Drawn first so that a mode picked in this frame already decides which row follows. The
    // hidden rows' values stay in the view and return when the mode is switched back.
    show_schedule_mode_row(view.mode);
    if (view.mode == "daily") show_schedule_time_row(view.time);
    if (view.mode == "interval") show_schedule_interval_row(view.every_min);
    wrapped_text("예약 시각에 다른 매크로가 실행 중이면 이번 실행을 건너뜁니다.", 13, palette::dim_text,
                 false);
    if (!primary_button("저장", 80, 32, palette::accent).clicked) return false;
    auto object = schedule_to_save(view);
    // A daily time that cannot be read keeps the view open with the text as typed, and nothing is
    // queued.
    if (!object) {
        app.status_message = std::move(object.error());
        return false;
    }
    queue_job(app, apply_schedule_job(std::move(*object), view.macro));
    return true;
}

}  // namespace tav::ui
