/*
 * Draws the settings screen in three separately called pieces: a header strip, a list of page
 * buttons, and a scrolling body with the selected page's rows in a card. They meet only through
 * MainApp: the list writes settings_page, the header clears settings_open, and the body turns the
 * stored index into a page again each frame. In the body, control passes through the scroll area,
 * the frame, CardScope and settings_screen to the grid, which opens a CellScope per row and calls
 * that page's drawer. Both scope classes narrow the window's layout rectangles and restore them on
 * destruction, so they have to nest strictly.
 */
#include "ui/settings/settings_screen.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/account_commands.h"
#include "ui/main_app/app_logic.h"
#include "ui/settings/setting_rows.h"
#include "ui/settings/settings_pages.h"
#include "ui/theme/context.h"
#include "ui/theme/layout.h"
#include "ui/theme/response.h"
#include "ui/theme/scroll_area.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

constexpr std::string_view kCloseLabel = "×  설정 닫기";
constexpr std::string_view kRestoreLabel = "기본 단축키로 되돌리기";
constexpr std::string_view kFooterNote =
    "기본값은 Ctrl+Alt 조합입니다. 한국어 키보드는 왼쪽 Alt로 누르세요(오른쪽은 한/영 키). 숫자패드·F키 같은 "
    "단독키를 지정하면 그 키를 원래 용도로 못 쓰게 됩니다.";

void draw_line(ImVec2 a, ImVec2 b) {
    ImGui::GetWindowDrawList()->AddLine(a, b, paint(palette::border), raw(1));
}

// The window's content area limited to [x, x + width] for the cell's rows; the cell is
// one group, so its height is known afterwards.
class CellScope {
  public:
    // ImGui takes the available width from one of these rectangles and the span of full-width
    // items from the other, so both are saved and narrowed together.
    CellScope(ImVec2 pos, float width) {
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        saved_work_ = w->WorkRect;
        saved_content_ = w->ContentRegionRect;
        w->WorkRect.Min.x = pos.x;
        w->WorkRect.Max.x = pos.x + width;
        w->ContentRegionRect.Min.x = pos.x;
        w->ContentRegionRect.Max.x = pos.x + width;
        ImGui::SetCursorScreenPos(pos);
        // The group takes the cursor's x as the start of its lines, so the cell's later lines
        // return to pos.x and not to the window's left edge. The cursor therefore has to be moved
        // first.
        ImGui::BeginGroup();
    }
    ~CellScope() {
        ImGui::EndGroup();
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        w->WorkRect = saved_work_;
        w->ContentRegionRect = saved_content_;
    }
    CellScope(const CellScope&) = delete;
    CellScope& operator=(const CellScope&) = delete;

  private:
    ImRect saved_work_;
    ImRect saved_content_;
};

// The page card: fill, a 1-point border, rounded corners, inner margins left and right.
class CardScope {
  public:
    explicit CardScope(float width) : width_(width) {
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        // The card's height is known only after its rows are drawn, yet its fill must lie beneath
        // them. The rows go to channel 1, and the destructor paints the background into channel 0
        // before merging.
        splitter_.Split(w->DrawList, 2);
        splitter_.SetCurrentChannel(w->DrawList, 1);
        start_ = w->DC.CursorPos;
        saved_work_max_x_ = w->WorkRect.Max.x;
        saved_content_max_x_ = w->ContentRegionRect.Max.x;
        // The margins and the border are inside the card's width.
        const float inner_right = start_.x + width - design(24) - raw(1);
        // If design(24) is 24 pixels and raw(1) is 1, a card 800 wide ends its rows at start + 775
        // and begins them at start + 25, leaving 750 for them.
        w->WorkRect.Max.x = inner_right;
        w->ContentRegionRect.Max.x = inner_right;
        w->DC.CursorPos.x += design(24) + raw(1);
        ImGui::BeginGroup();
    }
    ~CardScope() {
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        ImGui::EndGroup();
        // Valid only straight after EndGroup, while the group is still the last item.
        const float bottom = ImGui::GetItemRectMax().y;
        w->WorkRect.Max.x = saved_work_max_x_;
        w->ContentRegionRect.Max.x = saved_content_max_x_;
        const ImRect card(start_, ImVec2(start_.x + width_, bottom));
        splitter_.SetCurrentChannel(w->DrawList, 0);
        w->DrawList->AddRectFilled(card.Min, card.Max, paint(palette::window_fill), raw(12));
        w->DrawList->AddRect(card.Min, card.Max, paint(palette::border), raw(12), 0, raw(1));
        splitter_.Merge(w->DrawList);
        // The group covered just the rows. Going back to the corner and submitting the whole
        // rectangle makes the layout count the margins too and leaves the cursor below the card.
        w->DC.CursorPos = start_;
        ImGui::ItemSize(card.GetSize());
        ImGui::ItemAdd(card, 0);
    }
    CardScope(const CardScope&) = delete;
    CardScope& operator=(const CardScope&) = delete;

  private:
    float width_;
    ImDrawListSplitter splitter_;
    ImVec2 start_;
    float saved_work_max_x_ = 0;
    float saved_content_max_x_ = 0;
};

// The switch has no default, so a page added to SettingsPage draws nothing until it gets a case
// here.
void draw_page_cell(SettingsPage page, const PageCell& cell) {
    switch (page) {
        case SettingsPage::Hotkeys:
            draw_hotkeys_page(cell);
            break;
        case SettingsPage::Run:
            draw_run_page(cell);
            break;
        case SettingsPage::Turbo:
            draw_turbo_page(cell);
            break;
        case SettingsPage::Other:
            draw_other_page(cell);
            break;
        case SettingsPage::File:
            draw_file_page_row(cell);
            break;
        case SettingsPage::Tools:
            draw_tools_page(cell);
            break;
    }
}

// Fills the grid left to right, then down. The row count comes from kSettingsPageRows, which must
// agree with the drawers' own tables: its 7 and 6 match kHotkeyRows and kRunRows.
void draw_settings_grid(MainApp& app, SettingsPage page) {
    const auto rows = kSettingsPageRows[static_cast<std::size_t>(page)];
    const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // Both scales are divided out because the threshold is in design points: 1720 pixels at 2
    // pixels per point and a unit of 1 give 860, hence two columns.
    const std::size_t columns =
        static_cast<std::size_t>(settings_columns(avail / pixels_per_point() / style().design_unit()));
    const float gap = design(24);
    // With 1000 pixels, a gap of 24 and two columns, each is 488 wide and the second starts at
    // 512. With one column the gap term is zero.
    const float column_width =
        std::max((avail - gap * static_cast<float>(columns - 1)) / static_cast<float>(columns), 1.0f);
    const std::optional<std::size_t> selected = app.snapshot.selected_macro;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Seven rows in two columns start lines at 0, 2, 4 and 6; the inner bound leaves row 6 alone
    // on the last.
    for (std::size_t first = 0; first < rows; first += columns) {
        const ImVec2 line_start = window->DC.CursorPos;
        float bottom = line_start.y;
        for (std::size_t i = first; i < std::min(first + columns, rows); ++i) {
            const float x = line_start.x + static_cast<float>(i - first) * (column_width + gap);
            // The id is the row index alone, so a row keeps its widget ids when the grid switches
            // between one and two columns.
            ImGui::PushID(static_cast<int>(i));
            {
                const CellScope cell(ImVec2(x, line_start.y), column_width);
                draw_page_cell(page, PageCell{app, i, column_width, selected});
            }
            // The inner block has already destroyed CellScope, whose EndGroup made the cell the
            // last item. The tallest cell of a line decides where the next one starts.
            bottom = std::max(bottom, ImGui::GetItemRectMax().y);
            ImGui::PopID();
        }
        ImGui::SetCursorScreenPos(ImVec2(line_start.x, bottom));
        ImGui::Dummy(ImVec2(0, 0));
    }
}

void draw_hotkeys_footer(MainApp& app) {
    add_space(settings_gap(8));
    wrapped_text(kFooterNote, 13, palette::dim_text, false);
    add_space(settings_gap(8));
    if (theme_button(kRestoreLabel, 32, false).clicked) {
        // The capture target is cleared in this frame, while the hotkeys themselves change only
        // when the queued job runs.
        app.key_capture_target.reset();
        queue_job(app, [](Engine& engine) -> std::optional<std::string> {
            restore_default_hotkeys_command(engine);
            return std::nullopt;
        });
    }
    add_space(settings_gap(4));
}

void settings_screen(MainApp& app) {
    const SettingsPage page = settings_page_of(app.settings_page);
    // Vertical spacing is zero so that the explicit gaps alone set the distances; the grid's
    // zero-size items add no height for the same reason.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(design(8), 0));
    add_space(settings_gap(12));
    label(styled_text(std::string(kSettingsPageLabels[static_cast<std::size_t>(page)]), 16),
          palette::dim_text);
    add_space(settings_gap(8));
    {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const ImVec2 start = window->DC.CursorPos;
        // The divider is submitted as an item one raw unit high, so the layout reserves room for
        // it.
        const ImRect area(start, start + ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), raw(1)));
        ImGui::ItemSize(area.GetSize());
        ImGui::ItemAdd(area, 0);
        draw_line(ImVec2(area.Min.x, area.GetCenter().y), ImVec2(area.Max.x, area.GetCenter().y));
    }
    draw_settings_grid(app, page);
    if (page == SettingsPage::Hotkeys) draw_hotkeys_footer(app);
    add_space(settings_gap(8));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopStyleVar();
}

}  // namespace

int settings_columns(float available_design_points) {
    return available_design_points >= kTwoColumnsFrom ? 2 : 1;
}

// Guards the cast: the result can index both six-entry tables, whatever number was stored.
SettingsPage settings_page_of(std::size_t stored) {
    return stored < kSettingsPageLabels.size() ? static_cast<SettingsPage>(stored) : SettingsPage::Hotkeys;
}

void draw_settings_header(MainApp& app) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect content = window->ContentRegionRect;
    // Half a unit above the edge keeps the whole line thickness inside the window.
    const float line_y = window->Rect().Max.y - raw(0.5f);
    draw_line(ImVec2(content.Min.x - design(16), line_y), ImVec2(content.Max.x + design(16), line_y));

    const ImRect strip(content.Min, ImVec2(content.Max.x, window->Rect().Max.y));
    const float middle = strip.GetCenter().y;
    ImDrawList* dl = window->DrawList;
    const FontId title_font = theme_font(style(), 16);
    const ImVec2 title_size = measure_text(title_font, "설정");
    draw_text(dl, title_font, ImVec2(strip.Min.x, std::floor(middle - title_size.y / 2)),
              paint(palette::text), "설정");
    const FontId note_font = theme_font(style(), 12);
    constexpr std::string_view note = "바꾸면 바로 저장됩니다 · Esc 로 닫기";
    const ImVec2 note_size = measure_text(note_font, note);
    draw_text(dl, note_font,
              ImVec2(strip.Min.x + title_size.x + settings_gap(8), std::floor(middle - note_size.y / 2)),
              paint(palette::dim_text), note);

    RightToLeft row(strip, 0);
    // The size is needed before the button exists, so label and height must be the same in both
    // calls.
    row.next(theme_button_size(kCloseLabel, 32));
    const Response close = theme_button(kCloseLabel, 32, false);
    hover_text(close, "설정을 닫고 매크로 화면으로 돌아갑니다 (Esc)");
    if (close.clicked) app.settings_open = false;
}

void draw_settings_page_list(MainApp& app) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect content = window->ContentRegionRect;
    const float x = content.Max.x + design(8) - raw(0.5f);
    draw_line(ImVec2(x, content.Min.y - design(16)), ImVec2(x, content.Max.y + design(16)));

    ScrollArea area{"##settings_page_list"};
    area.auto_shrink_width = false;
    area.auto_shrink_height = false;
    show_themed_scroll_area(area, [&] {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, design(4)));
        const FontId font = theme_font(style(), 14);
        for (std::size_t i = 0; i < kSettingsPageLabels.size(); ++i) {
            const std::string_view text = kSettingsPageLabels[i];
            const bool selected = app.settings_page == i;
            const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
            const Response r = add_widget(text, ImVec2(width, design(40)), 0, true);
            // Without an id there is nothing to paint or click, but the remaining buttons are
            // still laid out.
            if (r.id == 0) continue;
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->AddRectFilled(r.rect.Min, r.rect.Max,
                              paint(selected    ? palette::widget_fill
                                    : r.hovered ? palette::hovered_fill
                                                : palette::window_fill),
                              raw(7));
            const ImVec2 ts = measure_text(font, text);
            draw_text(dl, font,
                      ImVec2(std::floor(r.rect.GetCenter().x - ts.x / 2),
                             std::floor(r.rect.GetCenter().y - ts.y / 2)),
                      paint(selected ? palette::accent : palette::weak_text), text);
            if (r.focus_visible) draw_focus_ring(r.rect);
            probe_widget("page_button", text, r, selected);
            // The highlight follows in the next frame, since `selected` was read before the click.
            if (r.clicked) app.settings_page = i;
        }
        ImGui::PopStyleVar();
    });
}

void draw_settings_body(MainApp& app) {
    const SettingsPage page = settings_page_of(app.settings_page);
    // A separate id per page keeps state stored by id, such as the scroll offset, apart.
    const std::string id =
        "##settings_body_" + std::string(kSettingsPageLabels[static_cast<std::size_t>(page)]);
    ScrollArea area{id};
    area.auto_shrink_width = false;
    area.auto_shrink_height = false;
    show_themed_scroll_area(area, [&] {
        // The preview holds the run page a little scrolled.
        if (!app.has_engine() && page == SettingsPage::Run) ImGui::SetScrollY(design(24));
        const FrameScope outer(theme_frame(style(), palette::deep_background, 24, 16));
        const float width =
            std::min(std::max(ImGui::GetContentRegionAvail().x, 1.0f), design(kSettingsMaxWidth));
        // Declared after the frame, so it is destroyed first and the card is painted and sized
        // before the frame closes.
        const CardScope card(width);
        settings_screen(app);
    });
}

}  // namespace tav::ui
