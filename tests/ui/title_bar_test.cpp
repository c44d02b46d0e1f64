// The title bar and the window edges: the hit-test rule, the window buttons and their
// commands, double click and drag on the empty strip, resize cursors and presses.
#include "ui/mod/title_bar.h"

#include <gtest/gtest.h>

#include "ui/shell/hit_test.h"
#include "ui/theme/layout.h"
#include "ui_harness.h"

namespace tav::ui {
namespace {

using test::HeadlessUi;
namespace vc = viewport_command;
using Dir = ResizeDirection;

// The points pin the band from both sides. At mid-height x = 0 counts as West while x = 6 gives
// nothing, and on the right of an 800-wide window 797 is East but 793.9 is still inside. Corners
// reach further along an edge than the band is thick: (10, 3) is NorthWest, (20, 3) plain North.
TEST(HitTest, ZonesOfTheEdges) {
    const EdgeRect w{0, 0, 800, 600};
    struct Case {
        float x, y;
        std::optional<Dir> dir;
    };
    const Case cases[] = {
        {3, 10, Dir::NorthWest},   {3, 20, Dir::West},          {10, 3, Dir::NorthWest},
        {20, 3, Dir::North},       {797, 3, Dir::NorthEast},    {790, 3, Dir::NorthEast},
        {780, 3, Dir::North},      {797, 20, Dir::East},        {3, 597, Dir::SouthWest},
        {10, 597, Dir::SouthWest}, {20, 597, Dir::South},       {797, 590, Dir::SouthEast},
        {400, 599, Dir::South},    {799, 300, Dir::East},       {0, 300, Dir::West},
        {400, 0, Dir::North},      {400, 300, std::nullopt},    {6, 300, std::nullopt},
        {400, 6, std::nullopt},    {793.9f, 300, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resize_direction(w, c.x, c.y, false), c.dir) << c.x << "," << c.y;
        // With the last argument true the same points give no direction, even those in a corner.
        EXPECT_EQ(resize_direction(w, c.x, c.y, true), std::nullopt) << c.x << "," << c.y;
    }
    // Edges are taken at 1/32 point.
    EXPECT_EQ(resize_direction(EdgeRect{0.01f, 0, 800, 600}, 5.995f, 300, false), Dir::West);
}

// Draws the bar and the resize edges in the harness's default 1000 x 700 display. The callbacks
// capture `this`, so a fixture must stay where it was built; copying or moving it would leave them
// pointing at the old object.
struct TitleBarFixture {
    HeadlessUi ui;
    TitleBarHost host;
    int close_requests = 0;
    int account_clicks = 0;

    explicit TitleBarFixture(bool engine) {
        host.engine_attached = engine;
        host.version = "14.1.2";
        host.close_request = [this] { ++close_requests; };
        host.account_area = [this](const ImRect& area) {
            RightToLeft row(area, 8);
            row.next(ImVec2(fitted_button_width("로그인"), 32));
            if (theme_button("로그인", 32, false).clicked) ++account_clicks;
        };
        // Runs once per harness frame, so a change to `host` or to the fake viewport shows in the
        // next frame drawn.
        ui.draw = [this] {
            // The top panel as the main window makes it: exact height, no inner margin.
            ImGui::SetCursorPos(ImVec2(0, 0));
            ImGui::BeginChild("top", ImVec2(1000, 38), false, ImGuiWindowFlags_NoScrollbar);
            title_bar(host);
            ImGui::EndChild();
            // Called after EndChild, so the edges belong to the outer window and not to the
            // 38-point panel.
            window_resize_edges();
        };
        // Has to follow the construction of `ui`, which installs the theme, and come before the
        // first frame, which reads the style.
        ImGui::GetStyle().WindowPadding = ImVec2(0, 0);
        // The probe is empty until something is drawn; these first frames let a test look up
        // widgets straight away.
        ui.settle();
    }
    ImVec2 empty_strip() const { return ImVec2(500, 19); }
};

// Four buttons of 44 take 176 points, so their left sides are expected at 824, 868, 912 and 956,
// and the drag region ends where the first begins.
TEST(TitleBar, ButtonsSitAtTheRightInTableOrder) {
    TitleBarFixture f(false);
    const char* labels[] = {tray_button_label.data(), minimize_button_label.data(),
                            maximize_button_label.data(), close_button_label.data()};
    float x = 1000 - 4 * 44;
    for (const char* l : labels) {
        const WidgetRecord& b = f.ui.widget(l);
        EXPECT_FLOAT_EQ(b.rect.Min.x, x) << l;
        EXPECT_FLOAT_EQ(b.rect.GetWidth(), 44) << l;
        EXPECT_FLOAT_EQ(b.rect.GetHeight(), 38) << l;
        x += 44;
    }
    const WidgetRecord& drag = f.ui.widget(drag_region_label);
    EXPECT_FLOAT_EQ(drag.rect.Min.x, 0);
    EXPECT_FLOAT_EQ(drag.rect.Max.x, 1000 - 4 * 44);
    EXPECT_EQ(f.ui.viewport.textures, 1);  // the icon, uploaded once
}

// The engine is attached here because the tray button hides the window just in that case; the
// preview test below shows it sending nothing otherwise.
TEST(TitleBar, WindowButtonCommands) {
    TitleBarFixture f(true);
    f.ui.click(minimize_button_label);
    EXPECT_EQ(f.ui.viewport.sent<vc::Minimized>().size(), 1u);
    f.ui.click(maximize_button_label);
    ASSERT_EQ(f.ui.viewport.sent<vc::Maximized>().size(), 1u);
    EXPECT_TRUE(f.ui.viewport.sent<vc::Maximized>()[0].value);
    // The fake viewport records commands without acting on them, so the test flips the state
    // itself. Sent commands pile up, which is why the second one is read at index 1.
    f.ui.viewport.is_maximized = true;
    f.ui.settle();
    f.ui.click(maximize_button_label);
    ASSERT_EQ(f.ui.viewport.sent<vc::Maximized>().size(), 2u);
    EXPECT_FALSE(f.ui.viewport.sent<vc::Maximized>()[1].value);
    f.ui.click(close_button_label);
    EXPECT_EQ(f.close_requests, 1);
    f.ui.click(tray_button_label);
    ASSERT_EQ(f.ui.viewport.sent<vc::Visible>().size(), 1u);
    EXPECT_FALSE(f.ui.viewport.sent<vc::Visible>()[0].value);
    EXPECT_EQ(f.ui.viewport.textures, 1);
}

TEST(TitleBar, PreviewTrayButtonShowsItsTooltipButDoesNothing) {
    TitleBarFixture f(false);
    const ImVec2 c = f.ui.widget(tray_button_label).rect.GetCenter();
    f.ui.move(c);
    f.ui.settle();
    EXPECT_TRUE(f.ui.widget(tray_button_label).hovered);
    // Dear ImGui's own name for its first tooltip window; it changes if a tooltip is overridden
    // within a frame.
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->Active || tooltip->WasActive);
    f.ui.click(tray_button_label);
    EXPECT_TRUE(f.ui.viewport.commands.empty());
}

TEST(TitleBar, MaximizeGlyphFollowsTheState) {
    // The glyph is drawn, not named; the probe shows the same button in both states and
    // the command flips with the state.
    TitleBarFixture f(false);
    f.ui.viewport.is_maximized = false;
    f.ui.click(maximize_button_label);
    // No settle is needed before the click: the button's place comes from the last frame, and the
    // frames drawn by click() read the new state.
    f.ui.viewport.is_maximized = true;
    f.ui.click(maximize_button_label);
    const auto m = f.ui.viewport.sent<vc::Maximized>();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_TRUE(m[0].value);
    EXPECT_FALSE(m[1].value);
}

TEST(TitleBar, DoubleClickOnEmptySpaceToggles) {
    TitleBarFixture f(false);
    f.ui.double_click_at(f.empty_strip());
    ASSERT_EQ(f.ui.viewport.sent<vc::Maximized>().size(), 1u);
    EXPECT_TRUE(f.ui.viewport.sent<vc::Maximized>()[0].value);
    f.ui.viewport.is_maximized = true;
    // At least 31 frames of 1/60 s pass, about 0.52 s, which is longer than Dear ImGui's default
    // double-click time of 0.30 s.
    f.ui.settle(30);  // a quick third click would count as a triple click
    f.ui.double_click_at(f.empty_strip());
    ASSERT_EQ(f.ui.viewport.sent<vc::Maximized>().size(), 2u);
    EXPECT_FALSE(f.ui.viewport.sent<vc::Maximized>()[1].value);
    EXPECT_TRUE(f.ui.viewport.sent<vc::StartDrag>().empty());
}

TEST(TitleBar, DoubleClickOnButtonsDoesNotMaximize) {
    TitleBarFixture f(false);
    f.ui.double_click_at(f.ui.widget(tray_button_label).rect.GetCenter());
    f.ui.double_click_at(f.ui.widget("로그인").rect.GetCenter());
    EXPECT_TRUE(f.ui.viewport.sent<vc::Maximized>().empty());
    // A double click on a button counts as two ordinary clicks, one for each release.
    EXPECT_EQ(f.account_clicks, 2);
}

TEST(TitleBar, DraggingTheStripStartsOneSystemMove) {
    TitleBarFixture f(false);
    f.ui.move(f.empty_strip());
    f.ui.press();
    // The button stays down over ten moves, from x = 505 to 550, and still one StartDrag must come
    // out.
    for (int i = 1; i <= 10; ++i) f.ui.move(f.empty_strip() + ImVec2(static_cast<float>(i * 5), 0));
    f.ui.settle();
    f.ui.release();
    f.ui.settle();
    EXPECT_EQ(f.ui.viewport.sent<vc::StartDrag>().size(), 1u);
    EXPECT_TRUE(f.ui.viewport.sent<vc::Maximized>().empty());
    // Dragging a button does not move the window.
    const ImVec2 b = f.ui.widget(minimize_button_label).rect.GetCenter();
    f.ui.move(b);
    f.ui.press();
    // The minimize button's centre is x = 890, so the pointer ends at 850, over the tray button.
    // The count checked below still includes the strip's drag, hence 1 and not 0.
    f.ui.move(b + ImVec2(-40, 0));
    f.ui.release();
    f.ui.settle();
    EXPECT_EQ(f.ui.viewport.sent<vc::StartDrag>().size(), 1u);
}

TEST(Edges, CursorAndPressStartAResize) {
    TitleBarFixture f(false);
    struct Case {
        ImVec2 p;
        Dir dir;
    };
    // In a 1000 x 700 window (990, 2) also lies over the close button and (960, 2) at its left
    // side; the resize must win over the button there.
    for (const Case c :
         {Case{{3, 10}, Dir::NorthWest}, Case{{3, 200}, Dir::West}, Case{{500, 698}, Dir::South},
          Case{{990, 2}, Dir::NorthEast}, Case{{960, 2}, Dir::North}}) {
        // Dropping the earlier commands lets each case expect exactly one StartResize.
        f.ui.viewport.commands.clear();
        f.ui.move(c.p);
        f.ui.settle();
        // The harness clears the cursor at the start of a frame, so this value was set by the last
        // one drawn.
        EXPECT_EQ(f.ui.viewport.cursor, std::optional<Dir>(c.dir));
        f.ui.press();
        f.ui.settle();
        const auto starts = f.ui.viewport.sent<vc::StartResize>();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].direction, c.dir);
        f.ui.release();
        f.ui.settle();
    }
}

// Uses a point that gives NorthWest in the test above; a maximized window must show no resize
// cursor there and ignore the press.
TEST(Edges, NothingWhenMaximized) {
    TitleBarFixture f(false);
    f.ui.viewport.is_maximized = true;
    f.ui.move(ImVec2(3, 10));
    f.ui.press();
    f.ui.settle();
    EXPECT_FALSE(f.ui.viewport.cursor.has_value());
    EXPECT_TRUE(f.ui.viewport.sent<vc::StartResize>().empty());
}

}  // namespace
}  // namespace tav::ui
