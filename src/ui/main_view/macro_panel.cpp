// The macro panel: its bottom bar with "＋ 새 매크로" and "삭제", the sync card, the
// name search and the macro list with its keyboard moves, Shift ranges, double-click
// runs and context menu.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "engine/live.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_view/list_selection.h"
#include "ui/main_view/main_view.h"
#include "ui/main_view/view_jobs.h"
#include "ui/main_view/view_widgets.h"
#include "ui/theme/fields.h"
#include "ui/theme/layout.h"
#include "ui/theme/scroll_area.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"
#include "ui/views/side_views.h"
#include "wins/window_lookup.h"

namespace tav::ui {

namespace {

// The bottom bar's buttons, which its least width is measured from.
constexpr const char* kNewMacroLabel = "＋ 새 매크로";
// By ImGui's label convention the part after ## belongs to the id and is not displayed.
constexpr const char* kDeleteMacroLabel = "삭제##macro";
constexpr float kBarButtonHeight = 32;

// What a keyboard move on one row asked for, applied after the whole list is drawn.
struct PendingMove {
    // A position in the shown list, not a macro index; show_macro_list translates it.
    std::size_t target = 0;
    bool shift = false;
};

// Reserves the row's space, then draws it and handles its input. A click changes the selection at
// once, whereas a keyboard move is only recorded in move, because its target may be a row that is
// already drawn or not yet reached.
void show_macro_row(MainApp& app, const MacroListItem& item, std::size_t position, std::size_t count,
                    bool inside_scroll_area, std::optional<PendingMove>& move) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f), design(36));
    ImGui::PushID("macro");
    // Hashed from "macro" and the macro index. show_macro_list builds the same id to move the
    // focus, so the two must change together.
    const ImGuiID id = w->GetID(static_cast<int>(item.macro_index));
    ImGui::PopID();
    const ImRect rect(w->DC.CursorPos, w->DC.CursorPos + size);
    // Comes before the visibility test, so rows scrolled out of view still take up their height
    // and the list keeps its full length.
    ImGui::ItemSize(size);
    // A row asked to come into view scrolls there even while it is outside.
    if (app.scroll_to_macro == item.macro_index) {
        ImGui::SetScrollHereY(0.5f);
        // Cleared once served, so the list does not jump back on later frames. A request for a
        // macro hidden by the search is not cleared here.
        app.scroll_to_macro.reset();
    }
    // A clipped row stops here, with no drawing, input or context menu.
    if (!ImGui::ItemAdd(rect, id)) return;
    const Response r = interact(rect, id);

    // The selected macro counts as highlighted even when it is missing from the Shift range.
    const bool highlighted = app.snapshot.selected_macro == item.macro_index ||
                             std::find(app.selected_macros.begin(), app.selected_macros.end(),
                                       item.macro_index) != app.selected_macros.end();
    ImDrawList* dl = w->DrawList;
    const float rounding = raw(7);
    if (highlighted) {
        dl->AddRectFilled(rect.Min, rect.Max, paint(palette::selection), rounding);
        // The half-pixel inset puts the centre of the thin outline on pixel centres, inside the
        // filled area.
        dl->AddRect(rect.Min + ImVec2(0.5f, 0.5f), rect.Max - ImVec2(0.5f, 0.5f),
                    paint(palette::selected_outline), rounding, 0, raw(1));
    } else if (r.hovered) {
        dl->AddRectFilled(rect.Min, rect.Max, paint(palette::widget_fill), rounding);
    }
    const Color text_colour = highlighted ? palette::accent : palette::text;

    const std::string info = item.repeat_text + " · " + item.hotkey_text +
                             (item.scheduled && !inside_scroll_area ? " · 예약" : "");
    const FontId info_font = theme_font(style(), 13);
    const ImVec2 is = measure_text(info_font, info);
    // The info text is right-aligned first and the name gets what is left. In a row 200 wide at
    // scale 1, an info text of 60 starts at 132 and the name runs from 8 to 116.
    const float info_x = rect.Max.x - design(8) - is.x;
    draw_text(dl, info_font, ImVec2(std::floor(info_x), std::floor(rect.GetCenter().y - is.y / 2)),
              paint(palette::dim_text), info);
    const ImRect name_rect(ImVec2(rect.Min.x + design(8), rect.Min.y),
                           ImVec2(std::max(rect.Min.x + design(8), info_x - design(16)), rect.Max.y));
    elide_text_to_width(name_rect, item.name, theme_font(style(), 14), text_colour);
    probe_widget("macro_row", item.name, r, highlighted, info);
    if (r.focus_visible) draw_focus_ring(rect);

    if (auto nav = list_keyboard_navigation(r, position, count)) {
        // Set before the move is applied, so that a first Shift move extends from the row that had
        // the focus.
        if (!app.macro_anchor) app.macro_anchor = item.macro_index;
        move = PendingMove{nav->first, nav->second};
    }
    const bool long_touch = false;  // a mouse-only toolkit: no touch input reaches it
    // A right click selects as well, so the context menu belongs to the highlighted row. Any of
    // these also ends the Shift range and restarts the anchor here.
    if (r.clicked || list_row_activated(r) || r.secondary_clicked || long_touch) {
        app.macro_anchor = item.macro_index;
        app.selected_macros.clear();
        set_ui_selection(app, item.macro_index, {});
    }
    if (r.double_clicked) {
        queue_job(app, run_macro_job(item.macro_index));
    }
    ImGui::PushID("macro_menu");
    // Gives each row its own popup id; with a shared one, "##menu" would be the same popup for the
    // whole list.
    ImGui::PushID(static_cast<int>(item.macro_index));
    if (r.secondary_clicked) ImGui::OpenPopup("##menu");
    ImGui::SetNextWindowSizeConstraints(ImVec2(design(180), 0), ImVec2(FLT_MAX, FLT_MAX));
    if (begin_menu_popup("##menu")) {
        show_macro_context_menu(app, item.macro_index, item);
        ImGui::EndPopup();
    }
    ImGui::PopID();
    ImGui::PopID();
}

void show_macro_list(MainApp& app, const std::vector<MacroListItem>& shown, bool inside_scroll_area,
                     std::size_t total, std::string_view search) {
    std::optional<PendingMove> move;
    for (std::size_t p = 0; p < shown.size(); ++p) {
        show_macro_row(app, shown[p], p, shown.size(), inside_scroll_area, move);
    }
    // Applied after the loop, so all rows of this frame are drawn against the same selection.
    if (move) {
        std::vector<std::size_t> indices;
        indices.reserve(shown.size());
        for (const MacroListItem& item : shown) indices.push_back(item.macro_index);
        // If the search leaves macros 2, 5 and 9, Shift+Down from the first with anchor 2 has
        // target 1, which selects macro 5 and highlights {2, 5}.
        const MacroMove m = macro_move_selection(indices, app.macro_anchor, move->target, move->shift);
        app.macro_anchor = m.anchor;
        app.selected_macros = m.range;
        set_ui_selection(app, m.selected, {});
        // The rows are already drawn, so the scrolling happens on the next frame.
        app.scroll_to_macro = m.selected;
        ImGui::PushID("macro");
        const ImGuiID id = ImGui::GetCurrentWindow()->GetID(static_cast<int>(m.selected));
        ImGui::PopID();
        focus_list_row(id);
    }
    if (total == 0 || shown.empty()) {
        empty_note(search.empty() ? "매크로가 없습니다." : "검색 결과가 없습니다.", 12);
    }
}

}  // namespace

// Matches a part of the name without regard to case and keeps the list order. Each item carries
// its own macro_index, so actions on a filtered row still reach the right macro.
std::vector<MacroListItem> filtered_macro_items(const std::vector<MacroListItem>& items,
                                                std::string_view search) {
    if (search.empty()) return items;
    const std::string needle = lower_case_for_search(search);
    std::vector<MacroListItem> shown;
    for (const MacroListItem& item : items) {
        if (lower_case_for_search(item.name).find(needle) != std::string::npos) shown.push_back(item);
    }
    return shown;
}

void show_macro_panel(MainApp& app) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Half a pixel in from the window's right edge, so the one-pixel border fills the last column.
    const float x = std::floor(w->Pos.x + w->Size.x) - 0.5f;
    w->DrawList->AddLine(ImVec2(x, w->Pos.y), ImVec2(x, w->Pos.y + w->Size.y), paint(palette::border),
                         raw(1));

    // The bottom bar.
    const float bar_h = design(48);
    // Fixed to the bottom of the window whatever is above it, and stops short of the right edge to
    // leave the border line uncovered.
    const ImRect bar(ImVec2(w->WorkRect.Min.x, w->Pos.y + w->Size.y - bar_h),
                     ImVec2(w->WorkRect.Max.x - raw(1), w->Pos.y + w->Size.y));
    w->DrawList->AddRectFilled(bar.Min, bar.Max, paint(palette::window_fill));
    {
        const float mx = std::round(design(8));
        const float my = std::round(design(8));
        ChildArea area(ImRect(bar.Min + ImVec2(mx, my), bar.Max - ImVec2(mx, my)));
        show_new_macro_bar(app);
    }

    // Not allowed below zero, because ImGui reads a negative child size as a distance from the far
    // edge.
    const float available = std::max(bar.Min.y - w->DC.CursorPos.y, 0.0f);
    ImGui::BeginChild(
        "##macro_panel_rest", ImVec2(w->WorkRect.GetWidth() - raw(1), available), false,
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    // In a very low panel the sync card, search field and list scroll together; otherwise the
    // first two stay put and only the list scrolls.
    if (available < design(160)) {
        show_themed_scroll_area(ScrollArea{.id = "##macro_panel_scroll", .auto_shrink_height = false},
                                [&] { show_macro_panel_body(app, true); });
    } else {
        show_macro_panel_body(app, false);
    }
    ImGui::EndChild();
}

// Must follow the layout of the bottom bar: two buttons, the gap between them, the margin on both
// sides and the border line. Buttons of 100 and 50 with a gap of 8 at scale 1 need 100 + 8 + 50 +
// 16 + 1 = 175.
float macro_panel_least_width() {
    return std::ceil(theme_button_size(kNewMacroLabel, kBarButtonHeight).x + ImGui::GetStyle().ItemSpacing.x +
                     theme_button_size(kDeleteMacroLabel, kBarButtonHeight).x + 2 * std::round(design(8)) +
                     raw(1));
}

void show_new_macro_bar(MainApp& app) {
    const float width = ImGui::GetContentRegionAvail().x;
    // A tight bar gives up part of the gap before its buttons run out of room.
    const float spacing = width < design(160) ? design(4) : ImGui::GetStyle().ItemSpacing.x;
    CenteredRow row(ImGui::GetContentRegionAvail().y, false, spacing);
    row.next(theme_button_size(kNewMacroLabel, kBarButtonHeight));
    if (theme_button(kNewMacroLabel, kBarButtonHeight, false).clicked) {
        queue_job(app, [](Engine& engine) { return add_numbered_macro(engine); });
    }
    // Read once, so the greyed-out state and the index handed to the delete job agree.
    const std::optional<std::size_t> selected = app.snapshot.selected_macro;
    row.next(theme_button_size(kDeleteMacroLabel, kBarButtonHeight));
    ImGui::BeginDisabled(!selected);
    const bool del = theme_button(kDeleteMacroLabel, kBarButtonHeight, false).clicked;
    ImGui::EndDisabled();
    if (del && selected) queue_job(app, delete_macro_job(*selected));
}

// The search field is drawn before the list is filtered, so a keystroke takes effect in the same
// frame. The inner braces close the first frame before the second one opens.
void show_macro_panel_body(MainApp& app, bool inside_scroll_area) {
    {
        Frame top = theme_frame(style(), palette::window_fill, 16, 12);
        FrameScope frame(top);
        show_sync_status(app);
        add_space(design(4));
        themed_text_field(TextEdit{.id = "macro_search", .text = &app.macro_search, .hint = "이름으로 찾기"},
                          std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    }
    const std::vector<MacroListItem> shown = filtered_macro_items(app.snapshot.macro_rows, app.macro_search);
    FrameScope frame(theme_frame(style(), palette::window_fill, 8, 0));
    // The surrounding area already scrolls, so the list gets no scrolling child of its own here.
    if (inside_scroll_area) {
        show_macro_list(app, shown, true, app.snapshot.macro_rows.size(), app.macro_search);
    } else {
        ImGui::BeginChild("##macro_list", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
        show_macro_list(app, shown, false, app.snapshot.macro_rows.size(), app.macro_search);
        ImGui::EndChild();
    }
}

// The jobs capture the index by value, since they run after the popup's locals are gone. The move
// limits come from the full list and not from the search result, so a move can pass a macro that
// the search hides.
void show_macro_context_menu(MainApp& app, std::size_t macro_index, const MacroListItem& item) {
    const std::size_t count = app.snapshot.macro_rows.size();
    if (menu_item("이름 바꾸기…", true)) {
        // Replaces whatever side view was open; the name itself is not changed here.
        app.side_view =
            view_kind::TextPrompt{.text = item.name, .purpose = text_prompt::RenameMacro{macro_index}};
    }
    if (menu_item("복사", true)) {
        queue_job(app,
                  [macro_index](Engine& engine) { return duplicate_macro_command(engine, macro_index); });
    }
    if (menu_item("위로", macro_index != 0)) {
        queue_job(app, [macro_index](Engine& engine) {
            return move_macro_command(engine, macro_index, MoveDirection::Up);
        });
    }
    // Written as an addition so that an empty list cannot make count - 1 wrap around.
    if (menu_item("아래로", macro_index + 1 < count)) {
        queue_job(app, [macro_index](Engine& engine) {
            return move_macro_command(engine, macro_index, MoveDirection::Down);
        });
    }
    if (menu_item("내보내기…", true)) {
        // Only records the request; no dialog is opened while the popup is being drawn.
        app.pending_file_dialog = PendingFileDialog{FileDialogKind::ExportMacro, macro_index};
    }
    if (menu_item("예약 실행…", true)) open_view(app, "schedule", macro_index);
    if (menu_item("모의 실행", true)) {
        // Goes through run_macro_command, not the run_macro_job that a double click queues.
        queue_job(app, [macro_index](Engine& engine) { return run_macro_command(engine, macro_index); });
    }
    if (menu_item("삭제", true)) queue_job(app, delete_macro_job(macro_index));
}

}  // namespace tav::ui
