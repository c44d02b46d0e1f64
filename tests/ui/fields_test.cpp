// Fields, list helpers and scroll areas in headless frames: exact field sizes and their
// outline colours, the code area's width, elision, list keyboard navigation with its
// focus lock, the empty-list message and the shrinking scroll area.
#include "ui/theme/fields.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "ui/theme/scroll_area.h"
#include "ui/theme/text.h"
#include "ui/theme/widgets.h"
#include "ui_harness.h"

namespace tav::ui {
namespace {

using test::HeadlessUi;
namespace k = keys;

TEST(Elide, PureRules) {
    // One unit per character, "…" included.
    auto width = [](std::string_view s) { return static_cast<float>(utf8_to_utf32(s).size()); };
    struct Case {
        const char* text;
        float width;
        const char* shown;
    };
    const Case cases[] = {
        {"abcdef", 10, "abcdef"},
        {"abcdef", 6, "abcdef"},
        {"abcdef", 5, "abcd…"},
        {"매크로 이름", 4, "매크로…"},
        {"abc", 1, "…"},
        {"abc", 0, "…"},
        {"abc", -5, "…"},
        {"첫 줄\n둘째 줄", 20, "첫 줄…"},
        {"", 5, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(elide_to_width(c.text, c.width, width), c.shown) << c.text << " @" << c.width;
    }
}

TEST(Elide, DrawnTextEndsWithEllipsisOnOneLine) {
    HeadlessUi ui;
    std::string last;
    ui.draw = [&] {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        elide_text_to_width(ImRect(p, p + ImVec2(80, 30)), "아주 긴 매크로 이름이 여기에 들어갑니다",
                            ui_state().style.text_style(TextStyle::Body), palette::weak_text);
        elide_text_to_width(ImRect(p, p + ImVec2(-10, 30)), "음수 폭",
                            ui_state().style.text_style(TextStyle::Body), palette::weak_text);
    };
    ui.settle();
    const FontId body = theme_style(1).text_style(TextStyle::Body);
    const std::string fitted = elide_to_width("아주 긴 매크로 이름이 여기에 들어갑니다", 80,
                                              [&](std::string_view s) { return measure_text(body, s).x; });
    EXPECT_TRUE(fitted.ends_with("…"));
    EXPECT_LE(measure_text(body, fitted).x, 80);
    EXPECT_GT(ui.vertices_in(palette::weak_text), 0);
}

TEST(Fields, TextFieldExactSizeAndOutlines) {
    HeadlessUi ui;
    std::string name = "내 매크로";
    ui.draw = [&] {
        themed_text_field(TextEdit{"이름", &name, "매크로 이름", 0}, 240);
        theme_button("옆 버튼", 32, false);
    };
    ui.settle();
    const WidgetRecord& field = ui.widget("이름");
    EXPECT_FLOAT_EQ(field.rect.GetWidth(), 240);
    EXPECT_FLOAT_EQ(field.rect.GetHeight(), 32);
    // At rest: the field outline; the button beside it keeps the theme's.
    EXPECT_GT(ui.vertices_in(palette::field_outline), 0);
    EXPECT_GT(ui.vertices_in(palette::border), 0);
    EXPECT_EQ(ui.vertices_in(palette::accent), 0);

    ui.move(field.rect.GetCenter());
    ui.settle();
    EXPECT_GT(ui.vertices_in(palette::field_outline), 0);
    EXPECT_EQ(ui.vertices_in(palette::accent), 0);

    ui.press();
    ui.release();
    ui.settle();
    EXPECT_EQ(ui.vertices_in(palette::field_outline), 0);
    EXPECT_GT(ui.vertices_in(palette::accent), 0);  // active outline and focus ring

    ui.key_down(k::end);
    ui.key_up(k::end);
    ui.type("2");
    ui.settle();
    EXPECT_EQ(name, "내 매크로2");
}

TEST(Fields, NumberFieldExactSize) {
    HeadlessUi ui;
    int repeat = 3;
    double delay = 0.5;
    ui.draw = [&] {
        themed_number_field(NumberField{"반복", &repeat, 1, 9999, 1, nullptr}, 90);
        themed_number_field(NumberField{"지연", &delay, 0, 0, 0.1f, "%.1f"}, 70);
    };
    ui.settle();
    EXPECT_FLOAT_EQ(ui.widget("반복").rect.GetWidth(), 90);
    EXPECT_FLOAT_EQ(ui.widget("반복").rect.GetHeight(), 32);
    EXPECT_FLOAT_EQ(ui.widget("지연").rect.GetWidth(), 70);
    // Dragging to the right raises the value, within its bounds.
    const ImVec2 c = ui.widget("반복").rect.GetCenter();
    ui.move(c);
    ui.press();
    ui.move(c + ImVec2(40, 0));
    ui.release();
    ui.settle();
    EXPECT_GT(repeat, 3);
}

TEST(Fields, CodeAreaTakesTheNarrowerOf560AndTheSpace) {
    HeadlessUi ui;
    std::string code = "a,b\n1,2";
    ui.draw = [&] {
        themed_code_area(code);
        ImGui::BeginChild("narrow", ImVec2(300, 300));
        themed_code_area(code);
        ImGui::EndChild();
    };
    ui.settle();
    const auto& recs = ui.probe.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_FLOAT_EQ(recs[0].rect.GetWidth(), 560);
    EXPECT_FLOAT_EQ(recs[0].rect.GetHeight(), 128);
    EXPECT_FLOAT_EQ(recs[1].rect.GetWidth(), 300);
}

// A list of rows with the navigation the macro and step lists use, and a button below
// that keyboard navigation would otherwise reach.
struct ListFixture {
    HeadlessUi ui;
    std::size_t selected = 0;
    std::size_t count = 5;
    std::vector<std::pair<std::size_t, bool>> moves;
    ImGuiID row0 = 0;

    ListFixture() {
        ui.draw = [this] {
            for (std::size_t i = 0; i < count; ++i) {
                ImGui::PushID(static_cast<int>(i));
                const bool clicked = ImGui::Selectable("행", selected == i);
                Response row = last_item_response(clicked);
                ImGui::PopID();
                if (i == 0) row0 = row.id;
                if (row.clicked) {
                    selected = i;
                    focus_list_row(row.id);
                }
                if (auto next = list_keyboard_navigation(row, i, count)) {
                    moves.push_back(*next);
                    selected = next->first;
                }
            }
            theme_button("목록 아래 버튼", 32, false);
        };
        ui.settle();
    }
    // Focus follows the selection as the lists do it: the row that is selected.
    void press(int key, bool shift = false, bool ctrl = false) {
        if (shift) ui.key_down(k::left_shift);
        if (ctrl) ui.key_down(k::left_control);
        ui.tap(key);
        if (ctrl) ui.key_up(k::left_control);
        if (shift) ui.key_up(k::left_shift);
        ui.settle();
    }
};

TEST(ListNavigation, KeysMoveWithinBoundsAndReportShift) {
    ListFixture f;
    // Click the first row: it takes the focus.
    f.ui.move(ImVec2(30, 12));
    f.ui.press();
    f.ui.release();
    f.ui.settle();
    ASSERT_EQ(f.selected, 0u);
    ASSERT_EQ(GImGui->NavId, f.row0);

    f.press(k::up);
    ASSERT_EQ(f.moves.size(), 1u);
    EXPECT_EQ(f.moves.back(), (std::pair<std::size_t, bool>{0, false}));
    EXPECT_EQ(GImGui->NavId, f.row0);  // the focus stayed on the row

    f.press(k::down);
    EXPECT_EQ(f.moves.back(), (std::pair<std::size_t, bool>{1, false}));
    EXPECT_EQ(GImGui->NavId, f.row0);  // the arrow moved the selection, not the focus

    f.press(k::end, true);
    EXPECT_EQ(f.moves.back(), (std::pair<std::size_t, bool>{4, true}));
    f.press(k::home);
    EXPECT_EQ(f.moves.back(), (std::pair<std::size_t, bool>{0, false}));

    const std::size_t before = f.moves.size();
    f.press(k::down, false, true);  // Ctrl+Down is left to others
    EXPECT_EQ(f.moves.size(), before);
    EXPECT_EQ(GImGui->NavId, f.row0);
}

TEST(ListNavigation, LastRowDownStaysAndUnfocusedRowsIgnoreKeys) {
    ListFixture f;
    f.ui.focus("목록 아래 버튼");
    f.press(k::down);
    f.press(k::up);
    EXPECT_TRUE(f.moves.empty());  // the focus is not on a row

    f.ui.move(ImVec2(30, 12));
    f.ui.press();
    f.ui.release();
    f.ui.settle();
    f.press(k::end);
    f.press(k::down);
    EXPECT_EQ(f.moves.back(), (std::pair<std::size_t, bool>{4, false}));
}

TEST(ListNavigation, NothingWhileAPopupIsOpen) {
    ListFixture f;
    bool open = false;
    auto list = f.ui.draw;
    f.ui.draw = [&] {
        list();
        if (open) ImGui::OpenPopup("팝업");
        open = false;
        if (begin_menu_popup("팝업")) {
            menu_item("항목", true);
            ImGui::EndPopup();
        }
    };
    f.ui.move(ImVec2(30, 12));
    f.ui.press();
    f.ui.release();
    f.ui.settle();
    open = true;
    f.ui.settle();
    f.press(k::down);
    EXPECT_TRUE(f.moves.empty());
}

TEST(EmptyState, CentredDimMessageAfterTheGap) {
    HeadlessUi ui;
    float top = 0;
    float y0 = 0;
    ui.draw = [&] {
        y0 = ImGui::GetCursorScreenPos().y;
        empty_state_message("매크로가 없습니다.", 12);
        top = ImGui::GetItemRectMin().y;
    };
    ui.settle();
    EXPECT_FLOAT_EQ(top - y0, 12);
    EXPECT_GT(ui.vertices_in(palette::dim_text), 0);
}

TEST(ScrollArea, ShrinksToItsContentAndReturnsTheContentsResult) {
    HeadlessUi ui;
    ImVec2 size;
    int result = 0;
    ui.draw = [&] {
        result = show_themed_scroll_area(ScrollArea{"목록"}, [&] {
            for (int i = 0; i < 3; ++i) theme_button(fmt("줄 {}", i), 32, false);
            return 7;
        });
        size = ImGui::GetItemRectSize();
    };
    ui.settle();
    EXPECT_EQ(result, 7);
    // Three buttons with two gaps between them.
    EXPECT_NEAR(size.y, 3 * 32 + 2 * 4, 0.5f);
    EXPECT_LT(size.x, 200);
}

TEST(ScrollArea, LongContentScrollsAndKeepsTheBarApart) {
    HeadlessUi ui;
    float content_right = 0;
    float area_right = 0;
    ui.draw = [&] {
        ScrollArea area{"긴 목록"};
        area.max_height = 200;
        area.auto_shrink_width = false;
        show_themed_scroll_area(area, [&] {
            for (int i = 0; i < 30; ++i) theme_button(fmt("줄 {}", i), 32, false);
            content_right = ImGui::GetContentRegionMaxAbs().x;
        });
        area_right = ImGui::GetItemRectMax().x;
    };
    ui.settle();
    // 4 design points of bar and 4 of margin between the content and the window's edge.
    EXPECT_FLOAT_EQ(area_right - content_right, 8);
}

}  // namespace
}  // namespace tav::ui

namespace tav::ui {
namespace {

// Side views and popup lists sit in windows that size themselves, and such a window
// draws only when something asks: the area must reach its height on its own, at once.
TEST(ScrollArea, InAWindowThatSizesItselfTheAreaTakesItsHeightWithinTwoFrames) {
    struct Case {
        const char* name;
        int rows;
        float max_height;
        float expected;
    };
    const Case cases[] = {
        {"short content", 5, 400, 5 * 32 + 4 * 4},
        {"long content stops at the area's limit", 20, 400, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HeadlessUi ui(10, ImVec2(1000, 900));
        float area_height = 0;
        float area_bottom = 0;
        float window_bottom = 0;
        std::vector<float> heights;
        ui.draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(100, 50));
            ImGui::Begin("sizes itself", nullptr,
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
            theme_button("위", 32, false);
            ScrollArea area{"목록"};
            area.max_height = c.max_height;
            show_themed_scroll_area(area, [&] {
                for (int i = 0; i < c.rows; ++i) theme_button(fmt("줄 {}", i), 32, false);
            });
            area_height = ImGui::GetItemRectSize().y;
            area_bottom = ImGui::GetItemRectMax().y;
            theme_button("닫기", 32, false);
            window_bottom = ImGui::GetWindowPos().y + ImGui::GetWindowSize().y;
            ImGui::End();
            heights.push_back(area_height);
        };
        // The window draws the first frame, then only the frames something asked for.
        ui.frame();
        for (int i = 0; i < 10; ++i) {
            const int asked = ui.viewport.repaints;
            ui.frame();
            if (ui.viewport.repaints == asked) break;
        }
        ASSERT_GE(heights.size(), 2u);
        EXPECT_NEAR(heights[1], c.expected, 0.5f);
        EXPECT_NEAR(area_height, c.expected, 0.5f);
        // The window has caught up with the area when the frames stop.
        EXPECT_LE(area_bottom, window_bottom);
        EXPECT_GT(window_bottom - area_bottom, 32);
    }
}

}  // namespace
}  // namespace tav::ui
