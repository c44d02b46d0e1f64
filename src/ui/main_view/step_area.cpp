// The step area: the tool panel at its bottom, and above it the selected macro's
// header card, title row and step list, or the hint to pick a macro.
#include <algorithm>
#include <string>

#include "ui/main_view/main_view.h"
#include "ui/main_view/view_widgets.h"
#include "ui/theme/fields.h"
#include "ui/theme/layout.h"
#include "ui/theme/scroll_area.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

// Declared ahead because show_selected_macro calls it, while its body stands in the second unnamed
// namespace below; both are the same namespace within this source file.
void show_step_rows_in(MainApp& app, std::size_t macro_index, bool rows_drawn_directly);

void show_title_row(const SelectedMacroView& view) {
    FrameScope frame(theme_frame(style(), palette::deep_background, 16, 8));
    const float h = view_text_size(view.name, 12).y;
    CenteredRow row(h, false, ImGui::GetStyle().ItemSpacing.x);
    const std::string count = std::to_string(view.step_rows.size()) + "개 동작";
    const float count_w = view.step_rows.empty() ? 0.0f : view_text_size(count, 12).x;
    // The count is measured first, so a long name gives way to it. With 400 left on the line, a
    // count 50 wide and the gap of 16, the name gets 334: one of 300 is drawn whole, one of 380 is
    // cut. The floor of 1 keeps the width positive in a very narrow window.
    const float room = std::max(row.left_on_line() - count_w - design(16), 1.0f);
    const ImVec2 ns = view_text_size(view.name, 12);
    row.next(ImVec2(std::min(ns.x, room), ns.y));
    if (ns.x <= room) {
        view_text(view.name, 12, palette::dim_text);
    } else {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImRect r(at, at + ImVec2(room, ns.y));
        ImGui::Dummy(r.GetSize());
        elide_text_to_width(r, view.name, theme_font(style(), 12), palette::dim_text);
        probe_widget("text", view.name, Response{.rect = r});
    }
    if (!view.step_rows.empty()) {
        const ImRect rest = row.rest_of_line();
        ImGui::SetCursorScreenPos(ImVec2(std::floor(rest.Max.x - count_w), rest.Min.y));
        view_text(count, 12, palette::dim_text);
    }
}

}  // namespace

void show_selected_macro(MainApp& app, bool macro_selected, std::size_t macro_index,
                         bool rows_drawn_directly) {
    if (!macro_selected) {
        {
            // The inner braces close the title frame before the note is drawn, so the note lies
            // outside it.
            FrameScope frame(theme_frame(style(), palette::deep_background, 16, 8));
            view_text("동작 목록", 12, palette::dim_text);
        }
        empty_note("왼쪽에서 매크로를 만들거나 선택하세요.", 24);
        return;
    }
    // A macro can be selected while its view is not there; nothing is drawn then, and the empty
    // optional is not read.
    if (!app.selected_macro_view) return;
    // Held by reference until the last row is drawn, so nothing called below may reset or replace
    // selected_macro_view.
    const SelectedMacroView& view = *app.selected_macro_view;
    {
        FrameScope frame(theme_frame(style(), palette::window_fill, 16, 8));
        show_macro_header(app, macro_index, view);
    }
    // A 1-point line across the area.
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Read before ItemSize moves the cursor on. The half added to y below centres the line on one
    // row of pixels.
    const ImVec2 at = w->DC.CursorPos;
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::ItemSize(ImVec2(width, raw(1)));
    const float y = std::floor(at.y) + 0.5f;
    w->DrawList->AddLine(ImVec2(at.x, y), ImVec2(at.x + width, y), paint(palette::border), raw(1));

    show_title_row(view);
    if (view.step_rows.empty()) {
        empty_note("이 매크로에는 아직 동작이 없습니다.", 24);
        return;
    }
    // This frame stays open to the end of the function and so encloses the rows.
    FrameScope frame(theme_frame(style(), palette::deep_background, 8, 0));
    show_step_rows_in(app, macro_index, rows_drawn_directly);
}

void show_step_area(MainApp& app) {
    const std::optional<std::size_t> macro = app.snapshot.selected_macro;
    const std::vector<std::size_t> rows = app.snapshot.selected_rows;
    // Exactly one selected row gives a value: {4} gives 4, while {} and {2, 5} give none.
    const std::optional<std::size_t> single = rows.size() == 1 ? std::optional(rows.front()) : std::nullopt;

    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const float bar_h = design(48);
    // Measured up from the window's bottom edge, so the bar keeps its place whatever the content
    // above needs.
    const ImRect bar(ImVec2(w->Pos.x, w->Pos.y + w->Size.y - bar_h), w->Pos + w->Size);
    {
        const float mx = std::round(design(12));
        const float my = std::round(design(8));
        ChildArea area(ImRect(bar.Min + ImVec2(mx, my), bar.Max - ImVec2(mx, my)));
        show_step_toolbar_panel(macro, app, rows, single);
    }

    const float available = std::max(bar.Min.y - w->DC.CursorPos.y, 0.0f);
    ImGui::BeginChild(
        "##step_area_rest", ImVec2(w->WorkRect.GetWidth(), available), false,
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    // Under 160 the header, title and rows scroll together, and the rows get no child window of
    // their own. Otherwise the header and title stay put and only the list scrolls. At scale 1, a
    // 200-high area leaves 152 above the bar and scrolls as a whole; a 300-high one leaves 252 and
    // does not.
    if (available < design(160)) {
        const std::string id =
            macro ? "##step_area_scroll_" + std::to_string(*macro) : "##step_area_scroll_none";
        show_themed_scroll_area(ScrollArea{.id = id, .auto_shrink_height = false}, [&] {
            show_selected_macro(app, macro.has_value(), macro.value_or(0), true);
        });
    } else {
        show_selected_macro(app, macro.has_value(), macro.value_or(0), false);
    }
    // ImGui requires EndChild whatever BeginChild returned, so it must be reached on every path.
    ImGui::EndChild();
}

namespace {

void show_step_rows_in(MainApp& app, std::size_t macro_index, bool rows_drawn_directly) {
    // Relies on show_selected_macro having checked that the view exists.
    const std::vector<StepRow>& rows = app.selected_macro_view->step_rows;
    auto draw_rows = [&] { show_step_rows(app, macro_index, rows); };
    if (rows_drawn_directly) {
        draw_rows();
        return;
    }
    // The index in the id gives each macro index its own child window, and with it its own scroll
    // position.
    const std::string id = "steps" + std::to_string(macro_index);
    ImGui::BeginChild(id.c_str(), ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    draw_rows();
    ImGui::EndChild();
}

}  // namespace

}  // namespace tav::ui
