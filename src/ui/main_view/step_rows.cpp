// The step list's rows: number, kind and indented text with the run, failure, selection
// and hover colours; clicks, Ctrl and Shift clicks, the arrow keys, double clicks and the
// context menu. Only the rows in view are drawn, so long recordings stay smooth.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "ui/main_app/app_logic.h"
#include "ui/main_view/list_selection.h"
#include "ui/main_view/main_view.h"
#include "ui/main_view/step_editor_link.h"
#include "ui/theme/fields.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

struct KindLabel {
    std::string_view kind;
    std::string_view label;
};

constexpr KindLabel kKindLabels[] = {
    {"key", "키보드"},
    {"text", "문자열"},
    {"mouse", "마우스"},
    {"delay", "지연"},
    {"activate", "창 활성화"},
    {"wait_pixel", "색 대기"},
    {"find_image", "이미지 찾기"},
    {"run", "프로그램 실행"},
    {"divider", "구분선"},
    {"call", "매크로 실행"},
    {"if_start", "만약"},
    {"else", "아니면"},
    {"if_end", "조건 끝"},
    {"loop_start", "반복"},
    {"loop_end", "반복 끝"},
    {"data_start", "표 반복"},
    {"data_end", "표 반복 끝"},
};

float row_height() {
    return design(32);
}

ImGuiID step_row_id(std::size_t row) {
    ImGui::PushID("step");
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID(static_cast<int>(row));
    ImGui::PopID();
    return id;
}

}  // namespace

std::string step_kind_label(std::string_view kind) {
    for (const KindLabel& k : kKindLabels) {
        if (k.kind == kind) return std::string(k.label);
    }
    return std::string(kind);
}

std::string step_full_text(const StepRow& row) {
    if (row.memo.empty()) return row.description;
    return row.description + "  ·  " + row.memo;
}

void show_step_rows(MainApp& app, std::size_t macro_index, const std::vector<StepRow>& rows) {
    const int count = static_cast<int>(rows.size());
    ImGuiListClipper clipper;
    clipper.Begin(count, row_height() + ImGui::GetStyle().ItemSpacing.y);
    // A row asked to come into view is drawn even while it is outside, so it can scroll
    // there.
    if (app.scroll_to_step_row && *app.scroll_to_step_row < rows.size()) {
        const int r = static_cast<int>(*app.scroll_to_step_row);
        clipper.ForceDisplayRangeByIndices(r, r + 1);
    }
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const auto at = static_cast<std::size_t>(i);
            step_row(app, macro_index, at, rows.size(), rows[at]);
        }
    }
    // The rows inside the list's visible part (the clipper also draws rows outside it:
    // the focused one, one asked to scroll into view). While rows wait for their
    // descriptions every snapshot asks for the next, which describes these first.
    if (count > 0 && clipper.ItemsHeight > 0) {
        const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
        const auto row_at = [&](float y) {
            const float row = std::floor((y - clipper.StartPosY) / clipper.ItemsHeight);
            return static_cast<std::size_t>(std::clamp(row, 0.0f, static_cast<float>(count)));
        };
        app.step_rows_in_view = {row_at(clip.Min.y), std::min(row_at(clip.Max.y) + 1, rows.size())};
    }
    clipper.End();
}

void step_row(MainApp& app, std::size_t macro_index, std::size_t row_index, std::size_t row_count,
              const StepRow& row) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f), row_height());
    const ImGuiID id = step_row_id(row_index);
    const ImRect rect(w->DC.CursorPos, w->DC.CursorPos + size);
    ImGui::ItemSize(size);
    // A row asked to come into view scrolls there even while it is outside.
    const bool scrolled_to = app.scroll_to_step_row == row_index;
    if (scrolled_to) {
        ImGui::SetScrollHereY(0.5f);
        app.scroll_to_step_row.reset();
    }
    if (!ImGui::ItemAdd(rect, id)) return;
    // A row brought into view by a find or an edit is the selection: the keyboard focus
    // follows it, so the ring never marks another row than the one filled.
    if (scrolled_to && GImGui->NavWindow == w && GImGui->NavId != id) focus_list_row(id);
    const Response r = interact(rect, id);

    const std::vector<std::size_t>& sel = app.snapshot.selected_rows;
    const bool selected = std::find(sel.begin(), sel.end(), row_index) != sel.end();
    const bool running = row.running || app.run_position == std::pair{macro_index, row_index};
    const bool failed = row.failed;

    // 1-7: painting.
    ImDrawList* dl = w->DrawList;
    const float rounding = raw(7);
    std::optional<Color> fill;
    if (running) {
        fill = palette::running_row;
    } else if (failed) {
        fill = palette::failed_row;
    } else if (selected) {
        fill = palette::selection;
    } else if (r.hovered) {
        fill = palette::widget_fill;
    }
    if (fill) dl->AddRectFilled(rect.Min, rect.Max, paint(*fill), rounding);
    if (selected) {
        dl->AddRect(rect.Min + ImVec2(0.5f, 0.5f), rect.Max - ImVec2(0.5f, 0.5f),
                    paint(palette::selected_outline), rounding, 0, raw(1));
    }
    const Style& style = ui_state().style;
    const float x0 = rect.Min.x + design(12);
    const float cy = rect.GetCenter().y;
    const FontId mono = theme_font(style, 12.5f);
    const std::string number = std::to_string(row.index + 1);
    const ImVec2 ns = measure_text(mono, number);
    const Color number_colour = running ? palette::warning : failed ? palette::danger : palette::dim_text;
    draw_text(dl, mono, ImVec2(std::floor(x0 + design(24) - ns.x), std::floor(cy - ns.y / 2)),
              paint(number_colour), number);
    const std::string kind = step_kind_label(row.kind);
    const ImVec2 ks = measure_text(mono, kind);
    draw_text(dl, mono, ImVec2(std::floor(x0 + design(36)), std::floor(cy - ks.y / 2)),
              paint(row.off ? palette::dim_text : palette::accent), kind);
    const std::string full = step_full_text(row);
    const float text_x = std::min(x0 + design(120.0f + 16.0f * static_cast<float>(row.depth)), rect.Max.x);
    elide_text_to_width(ImRect(ImVec2(text_x, rect.Min.y), rect.Max), full, theme_font(style, 14),
                        row.off ? palette::dim_text : palette::weak_text);
    if (r.focus_visible) draw_focus_ring(rect);

    probe_widget("step_row", number + "번 " + kind + " " + full, r, selected, full);

    // Keyboard moves.
    if (auto nav = list_keyboard_navigation(r, row_index, row_count)) {
        const StepSelection next =
            step_move_selection(app.step_anchor_row, row_index, nav->first, nav->second);
        app.step_anchor_row = next.anchor;
        set_ui_selection(app, macro_index, next.rows);
        app.scroll_to_step_row = nav->first;
        focus_list_row(step_row_id(nav->first));
    }

    // Click selection.
    const ImGuiIO& io = ImGui::GetIO();
    if (r.clicked || list_row_activated(r)) {
        const StepSelection next = step_click_selection(app.snapshot.selected_rows, app.step_anchor_row,
                                                        row_index, io.KeyShift, io.KeyCtrl);
        set_ui_selection(app, macro_index, next.rows);
        app.step_anchor_row = next.anchor;
    }

    // Secondary click: an unselected row becomes the selection; a selected one keeps it.
    if (r.secondary_clicked && !selected) {
        set_ui_selection(app, macro_index, {row_index});
        app.step_anchor_row = row_index;
    }

    if (r.double_clicked && step_kind_has_editor(row.kind)) {
        edit_existing_step(app, macro_index, row_index);
    }

    ImGui::PushID("step_menu");
    ImGui::PushID(static_cast<int>(row_index));
    if (r.secondary_clicked) ImGui::OpenPopup("##menu");
    ImGui::SetNextWindowSizeConstraints(ImVec2(design(200), 0), ImVec2(FLT_MAX, FLT_MAX));
    if (begin_menu_popup("##menu")) {
        show_step_context_menu(app, macro_index, row_index, row);
        ImGui::EndPopup();
    }
    ImGui::PopID();
    ImGui::PopID();

    if (r.hovered && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) hover_text(r, full);
}

}  // namespace tav::ui
