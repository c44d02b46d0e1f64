// The step tool bar under the step list: the add-step palette, edit, delete and the
// move arrows, working on the selection copied at the start of the frame.
#include <algorithm>

#include "engine/step_commands.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_view/main_view.h"
#include "ui/main_view/step_editor_link.h"
#include "ui/main_view/view_widgets.h"
#include "ui/theme/layout.h"
#include "ui/theme/scroll_area.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

// `kind` is what the step editor receives, `label` is what the user reads, and the array order is
// the order on screen. The closing kinds if_end, loop_end and data_end are not offered.
// show_add_step_popup repeats the length 14 in its height, so the two must change together.
const PaletteEntry add_step_palette[14] = {
    {"mouse", "마우스 (클릭·이동·휠)"}, {"key", "키보드"},
    {"text", "문자열 / 붙여넣기"},      {"delay", "지연 (기다리기)"},
    {"activate", "창 활성화"},          {"wait_pixel", "색 대기"},
    {"find_image", "이미지 찾기"},      {"run", "프로그램 실행"},
    {"if_start", "만약 ~이면 (조건)"},  {"else", "아니면 (else)"},
    {"loop_start", "반복 (for)"},       {"data_start", "표 반복"},
    {"call", "다른 매크로 실행"},       {"divider", "구분선"},
};

namespace {

// Opening, positioning and beginning the popup must all use this id at the same level of the ImGui
// id stack, or they would refer to different popups.
constexpr const char* kAddPopup = "##add_step_popup";

// A direction of -1 moves the row up and +1 moves it down. The values are copied into the job
// because it outlives this call.
void queue_move(MainApp& app, std::size_t macro, std::size_t row, std::int32_t direction) {
    queue_job(app, [macro, row, direction](Engine& engine) {
        return move_steps_command(engine, macro, row, direction);
    });
}

void show_add_step_palette(MainApp& app, std::size_t macro, const std::vector<std::size_t>& rows) {
    const Style& style = ui_state().style;
    const FontId font = style.text_style(TextStyle::Button);
    for (const PaletteEntry& entry : add_step_palette) {
        const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f), design(32));
        const Response r = add_widget(entry.label, size);
        if (r.id == 0) continue;
        if (r.hovered || r.held) {
            // The fill goes into the draw list before the label, so the text lies on top of it. A
            // held entry takes the selection colour even while it is hovered.
            ImGui::GetWindowDrawList()->AddRectFilled(
                r.rect.Min, r.rect.Max, paint(r.held ? palette::selection : palette::hovered_fill), raw(4));
        }
        const ImVec2 ts = measure_text(font, entry.label);
        draw_text(ImGui::GetWindowDrawList(), font,
                  ImVec2(r.rect.Min.x + raw(style.spacing.button_padding_x),
                         std::floor(r.rect.GetCenter().y - ts.y / 2)),
                  paint(palette::text), entry.label);
        if (r.focus_visible) draw_focus_ring(r.rect);
        probe_widget("palette_entry", entry.label, r);
        if (r.clicked) {
            ImGui::CloseCurrentPopup();
            // With a selection, the last selected row is passed as the position. Without one the
            // flag is false and 0 merely fills the argument; testing empty() first keeps back()
            // off an empty vector.
            edit_new_step(app, macro, !rows.empty(), rows.empty() ? 0 : rows.back(), entry.kind);
        }
    }
}

void show_add_step_popup(MainApp& app, std::size_t macro, const std::vector<std::size_t>& rows) {
    const float width = design(218);
    // An item without height gives the auto-sized popup its width before the child is laid out.
    ImGui::Dummy(ImVec2(width, 0));
    // The list takes its full height up to the smaller of 60% of the viewport and 400 design
    // units, and scrolls beyond that. At one pixel per unit with a spacing of 4, the content is 14
    // * 36 = 504; a viewport 600 high allows 360, so the child is 360 high.
    const float max_h = std::min(0.6f * ImGui::GetMainViewport()->WorkSize.y, design(400));
    const float content_h = 14 * (design(32) + ImGui::GetStyle().ItemSpacing.y);
    ImGui::BeginChild("##add_step_palette", ImVec2(width, std::min(max_h, content_h)), false,
                      ImGuiWindowFlags_NoBackground);
    show_add_step_palette(app, macro, rows);
    ImGui::EndChild();
}

}  // namespace

void show_step_toolbar_panel(std::optional<std::size_t> macro, MainApp& app,
                             const std::vector<std::size_t>& rows, std::optional<std::size_t> single_row) {
    // Below 320 design units the buttons get tighter padding. The style is shared by the whole
    // interface, so the saved value must be put back at the end, and an early return in between
    // would leave every later button narrow.
    const bool narrow = ImGui::GetContentRegionAvail().x < design(320);
    Style& style = ui_state().style;
    const float saved_padding = style.spacing.button_padding_x;
    if (narrow) style.spacing.button_padding_x = 4 * style.design_unit();

    const float line_h = ImGui::GetContentRegionAvail().y;
    // The line is as high as the space left in the panel, which centres the buttons in it.
    // Wrapping is off, so the buttons stay on one line.
    CenteredRow row(line_h, false, ImGui::GetStyle().ItemSpacing.x);
    const bool has_macro = macro.has_value();

    row.next(theme_button_size("＋ 동작 추가 ▾", 32));
    ImGui::BeginDisabled(!has_macro);
    const Response add = theme_button("＋ 동작 추가 ▾", 32, false);
    ImGui::EndDisabled();
    if (has_macro) {
        // A press on the button closes an open popup as a click outside it; the click
        // that follows must not open it again.
        ImGuiStorage* storage = ImGui::GetStateStorage();
        // Two flags persist between frames in the window's storage: whether the popup was open at
        // the end of the last frame, and whether the current press is the one that closed it.
        const ImGuiID was_open_key = ImGui::GetID("##add_popup_was_open");
        const ImGuiID closing_key = ImGui::GetID("##add_popup_closing");
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && add.hovered) {
            // ImGui has already closed the popup when this press is seen, so the answer must come
            // from the previous frame's flag, before it is overwritten below. Open, then press:
            // `closing` becomes true, and the click on release only resets it.
            storage->SetBool(closing_key, storage->GetBool(was_open_key));
        }
        if (add.clicked) {
            if (!storage->GetBool(closing_key)) ImGui::OpenPopup(kAddPopup);
            storage->SetBool(closing_key, false);
        }
        // A one-time request to open the palette. It is cleared as it is served, and stays pending
        // while no macro is selected.
        if (app.step_toolbar_once) {
            app.step_toolbar_once = false;
            ImGui::OpenPopup(kAddPopup);
        }
        // Above the button: the tool bar lies at the bottom of the window.
        if (ImGui::IsPopupOpen(kAddPopup)) {
            // The pivot (0, 1) puts the popup's bottom left corner at this point, 8 design units
            // above the button, so it grows upwards.
            ImGui::SetNextWindowPos(ImVec2(add.rect.Min.x, add.rect.Min.y - design(8)), ImGuiCond_Always,
                                    ImVec2(0, 1));
        }
        ImGui::PushStyleColor(ImGuiCol_PopupBg, palette::widget_fill.packed());
        ImGui::PushStyleColor(ImGuiCol_Border, palette::hover_border.packed());
        ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, raw(7));
        ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, raw(1));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(design(4), design(4)));
        // Begin reads these colours and sizes, so they are pushed before it and popped right
        // after, whether or not it opened. The entries inside then use the normal style.
        const bool open = ImGui::BeginPopup(kAddPopup);
        ImGui::PopStyleVar(3);
        ImGui::PopStyleColor(2);
        if (open) {
            show_add_step_popup(app, *macro, rows);
            ImGui::EndPopup();
        }
        storage->SetBool(was_open_key, open);
    }

    row.next(theme_button_size("편집", 32));
    // Editing needs exactly one row, while deleting below accepts any non-empty selection.
    ImGui::BeginDisabled(!(has_macro && single_row));
    const bool edit = theme_button("편집", 32, false).clicked;
    ImGui::EndDisabled();
    if (edit && has_macro && single_row) edit_existing_step(app, *macro, *single_row);

    row.next(theme_button_size("삭제##steps", 32));
    ImGui::BeginDisabled(!(has_macro && !rows.empty()));
    const bool del = theme_button("삭제##steps", 32, false).clicked;
    ImGui::EndDisabled();
    if (del && has_macro && !rows.empty()) queue_delete_steps_job(app, *macro, rows);

    // The arrows at the right end: "▼" at the edge, "▲" to its left.
    const ImRect rest = row.rest_of_line();
    RightToLeft arrows(rest, ImGui::GetStyle().ItemSpacing.x);
    const bool arrows_on = has_macro && single_row.has_value();
    struct Arrow {
        const char* text;
        std::int32_t direction;
        const char* tooltip;
    };
    // Placement runs from the right edge inwards, so the down arrow comes first in the list to end
    // up rightmost.
    for (const Arrow& a : {Arrow{"▼", +1, "아래로"}, Arrow{"▲", -1, "위로"}}) {
        arrows.next(theme_button_size(a.text, 32));
        ImGui::BeginDisabled(!arrows_on);
        // The tooltip text after "##" is not shown; it only makes the button's id distinct.
        const Response r = theme_button(std::string(a.text) + "##" + a.tooltip, 32, false);
        ImGui::EndDisabled();
        if (arrows_on) {
            hover_text(r, a.tooltip);
            probe_widget("button", a.tooltip, r);
        }
        if (r.clicked && arrows_on) queue_move(app, *macro, *single_row, a.direction);
    }
    style.spacing.button_padding_x = saved_padding;
}

}  // namespace tav::ui
