// The layout helpers the screens build on: panels carving the window, frames around
// their content, child areas, rows from the right and rows that wrap.
#include "ui/theme/layout.h"

#include <gtest/gtest.h>

#include "ui_harness.h"

namespace tav::ui {
namespace {

using test::HeadlessUi;

// Each test puts its layout code in ui.draw, which settle runs for several frames until sizes come
// to rest. The lambda writes positions into locals outside it, so the checks after settle see the
// values of the last frame. Widgets are found afterwards by their label or through the probe's
// records. Rectangles of windows and items have to be taken inside the lambda, while the toolkit
// still has them as the current window or last item.
void expect_at(ImVec2 got, float x, float y) {
    EXPECT_FLOAT_EQ(got.x, x);
    EXPECT_FLOAT_EQ(got.y, y);
}

TEST(Layout, PanelsCarveTheViewportInOrder) {
    HeadlessUi ui(10, ImVec2(1000, 700));
    ImRect top, left, bottom, central;
    ImVec2 central_cursor;
    ui.draw = [&] {
        // A new layout each frame starts from the whole viewport, and each panel takes its strip
        // from what the earlier ones left. The top ends at 38 and the bottom starts at 670, so the
        // left panel spans 38 to 670; begun before the bottom one, it would reach down to 700. The
        // central panel takes the rest and so comes last.
        PanelLayout p;
        p.begin_top("top", 38, Frame{palette::window_fill, 0, 0});
        top = ImGui::GetCurrentWindow()->Rect();
        PanelLayout::end_panel();
        p.begin_bottom("status", 30, Frame{palette::window_fill, 8, 4});
        bottom = ImGui::GetCurrentWindow()->Rect();
        PanelLayout::end_panel();
        p.begin_left("left", 280, Frame{palette::window_fill, 12, 12});
        left = ImGui::GetCurrentWindow()->Rect();
        PanelLayout::end_panel();
        p.begin_central("central", Frame{palette::deep_background, 16, 12});
        central = ImGui::GetCurrentWindow()->Rect();
        central_cursor = ImGui::GetCursorScreenPos();
        PanelLayout::end_panel();
    };
    ui.settle();
    expect_at(top.Min, 0, 0);
    expect_at(top.Max, 1000, 38);
    expect_at(bottom.Min, 0, 670);
    expect_at(bottom.Max, 1000, 700);
    expect_at(left.Min, 0, 38);
    expect_at(left.Max, 280, 670);
    expect_at(central.Min, 280, 38);
    expect_at(central.Max, 1000, 670);
    expect_at(central_cursor, 296, 50);  // inside the frame's margins
}

TEST(Layout, FramePaintsBehindItsContentWithItsMargins) {
    HeadlessUi ui;
    ImRect frame_rect;
    ImVec2 content_at;
    ImVec2 after;
    ui.draw = [&] {
        const ImVec2 start = ImGui::GetCursorScreenPos();
        {
            // The frame closes with this block and then counts as the last item, which is why its
            // far corner is read only after the brace.
            FrameScope f(theme_frame(ui_state().style, palette::running_row, 10, 6));
            content_at = ImGui::GetCursorScreenPos() - start;
            theme_button("안쪽", 32, false);
        }
        frame_rect = ImRect(start, ImGui::GetItemRectMax());
        after = ImGui::GetCursorScreenPos() - start;
    };
    ui.settle();
    expect_at(content_at, 10, 6);
    EXPECT_GT(ui.vertices_in(palette::running_row), 0);
    const ImRect button = ui.widget("안쪽").rect;
    EXPECT_FLOAT_EQ(frame_rect.Max.y - button.Max.y, 6);
    EXPECT_FLOAT_EQ(after.y, 6 + 32 + 6 + 4);  // the frame, then the item spacing
}

TEST(Layout, RightToLeftRowAndChildArea) {
    HeadlessUi ui;
    ImVec2 cursor_after;
    ImVec2 cursor_before;
    float left = 0;
    ui.draw = [&] {
        cursor_before = ImGui::GetCursorScreenPos();
        // The area is in screen coordinates, apart from the window's own cursor.
        const ImRect area(ImVec2(100, 200), ImVec2(600, 260));
        {
            ChildArea child(area);
            // Declared after the child area, the row ends before it, and closing the child puts
            // the window's cursor back.
            RightToLeft row(area, 8);
            // The width must be known before the button is drawn, since the row places it by its
            // right edge; the first one ends at 600.
            row.next(ImVec2(fitted_button_width("로그인"), 32));
            theme_button("로그인", 32, false);
            row.next(ImVec2(fitted_button_width("도움말"), 32));
            theme_button("도움말", 32, false);
            left = row.left();
        }
        cursor_after = ImGui::GetCursorScreenPos();
    };
    ui.settle();
    const ImRect login = ui.widget("로그인").rect;
    const ImRect help = ui.widget("도움말").rect;
    EXPECT_FLOAT_EQ(login.Max.x, 600);
    // (60 - 32) / 2 leaves 14 above the button, so it starts at 200 + 14.
    EXPECT_FLOAT_EQ(login.Min.y, 214);  // centred in the 60-high area
    EXPECT_FLOAT_EQ(help.Max.x, login.Min.x - 8);
    EXPECT_FLOAT_EQ(left, help.Min.x);
    expect_at(cursor_after, cursor_before.x, cursor_before.y);  // the area took no space in the window
}

TEST(Layout, WrapRowMovesToANewRowWhenFull) {
    HeadlessUi ui;
    ui.draw = [&] {
        ImGui::BeginChild("narrow", ImVec2(200, 300));
        WrapRow row;
        for (const char* chip : {"전체", "키 입력", "마우스", "대기", "창", "실행"}) {
            const std::string shown = chip;
            // The row decides whether to wrap before the chip exists, so it is told the chip's
            // width in advance: its text plus 16.
            row.next(ImGui::CalcTextSize(chip).x + 16);
            chip_button(shown, false);
        }
        ImGui::EndChild();
    };
    ui.settle();
    float rows = 0;
    float last_y = -1;
    for (const auto& r : ui.probe.records()) {
        // The first chip starts at the child's left edge, so its left side plus 200 is the limit
        // for every chip.
        EXPECT_LE(r.rect.Max.x, ui.probe.records().front().rect.Min.x + 200);
        // A change of top edge counts as a new row; starting from -1 makes the first chip count
        // too.
        if (r.rect.Min.y != last_y) {
            ++rows;
            last_y = r.rect.Min.y;
        }
    }
    // The exact number of rows depends on the font's text widths, so the test asks only that
    // wrapping happened.
    EXPECT_GE(rows, 2);
}

}  // namespace
}  // namespace tav::ui
