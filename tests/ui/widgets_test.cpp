// The shared widgets in headless frames: switches, menu entries, buttons and their
// names, fitted widths, focus rings, wrapped and selectable text.
#include "ui/theme/widgets.h"

#include <gtest/gtest.h>

#include "ui_harness.h"

namespace tav::ui {
namespace {

using test::HeadlessUi;
namespace k = keys;

TEST(Switch, FlipsOncePerClickAndShowsTheNewStateAtOnce) {
    HeadlessUi ui;
    bool on = false;
    int changes = 0;
    std::optional<bool> drawn_with;
    ui.draw = [&] {
        // The widget flips the caller's variable itself and reports it through changed, so the
        // caller must not flip it again.
        const Response r = toggle_switch(on, "자동 저장", false);
        if (r.changed) {
            ++changes;
            // Taken in the very frame that reports the change, which proves the variable already
            // holds its new value when toggle_switch returns.
            drawn_with = on;
        }
    };
    ui.settle();
    const WidgetRecord& w = ui.widget("자동 저장");
    EXPECT_EQ(w.value, std::optional<bool>(false));
    EXPECT_FLOAT_EQ(w.rect.GetWidth(), 42);
    EXPECT_FLOAT_EQ(w.rect.GetHeight(), 24);
    EXPECT_EQ(w.hover_text, "자동 저장");

    ui.click("자동 저장");
    EXPECT_TRUE(on);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(drawn_with, std::optional<bool>(true));
    // The record is looked up again after the click, so this checks the state the switch was drawn
    // with, not just the variable behind it.
    EXPECT_EQ(ui.widget("자동 저장").value, std::optional<bool>(true));
    ui.click("자동 저장");
    EXPECT_FALSE(on);
    EXPECT_EQ(changes, 2);
}

TEST(Switch, CompactSize) {
    HeadlessUi ui;
    bool on = true;
    ui.draw = [&] { toggle_switch(on, "작게", true); };
    ui.settle();
    EXPECT_FLOAT_EQ(ui.widget("작게").rect.GetWidth(), 36);
    EXPECT_FLOAT_EQ(ui.widget("작게").rect.GetHeight(), 20);
}

TEST(Switch, KeyboardActivationFlipsExactlyOncePerPress) {
    HeadlessUi ui;
    bool on = false;
    int changes = 0;
    ui.draw = [&] {
        if (toggle_switch(on, "연타 모드", false).changed) ++changes;
    };
    ui.settle();
    ui.focus("연타 모드");
    // Space held for many frames: one flip.
    ui.key_down(k::space);
    ui.settle(30);
    ui.key_up(k::space);
    ui.settle();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(on);
    ui.tap(k::space);
    ui.settle();
    // A fresh press after the release counts again, so holding the key suppresses only the repeats
    // and not later presses.
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(on);
}

TEST(Switch, FocusRingOnlyWhileFocused) {
    HeadlessUi ui;
    bool off = false;  // an off switch has no accent of its own: any accent is the ring
    ui.draw = [&] { toggle_switch(off, "끔", false); };
    ui.settle();
    EXPECT_EQ(ui.vertices_in(palette::accent), 0);
    ui.focus("끔");
    ui.settle();
    EXPECT_GT(ui.vertices_in(palette::accent), 0);
}

TEST(MenuItem, DisabledNeverFiresEnabledFiresOnceAndClosesThePopup) {
    HeadlessUi ui;
    int opened = 0;
    int copied = 0;
    int deleted = 0;
    bool open_now = false;
    bool popup_visible = false;
    ui.draw = [&] {
        // The request is used up in one frame. Calling OpenPopup on every frame would open the
        // menu again right after an entry closed it, and the last visibility check could not hold.
        if (open_now) {
            ImGui::OpenPopup("menu");
            open_now = false;
            ++opened;
        }
        // Cleared on every frame, so after settling it tells whether the latest frame drew the
        // popup, not whether one was ever open.
        popup_visible = false;
        if (begin_menu_popup("menu")) {
            popup_visible = true;
            if (menu_item("복사", true)) ++copied;
            if (menu_item("삭제", false)) ++deleted;
            ImGui::EndPopup();
        }
    };
    open_now = true;
    ui.settle();
    ASSERT_TRUE(popup_visible);
    EXPECT_FALSE(ui.widget("삭제").enabled);
    ui.click("삭제");
    ui.click("삭제");
    EXPECT_EQ(deleted, 0);
    // Clicking a disabled entry counts as a click inside the menu: it neither fires nor dismisses
    // the popup, which is why the enabled entry can still be clicked next.
    EXPECT_TRUE(popup_visible);

    ui.click("복사");
    EXPECT_EQ(copied, 1);
    EXPECT_FALSE(popup_visible);
    EXPECT_EQ(deleted, 0);
}

TEST(MenuItem, TakesTheWholeWidthOfTheMenu) {
    HeadlessUi ui;
    ui.draw = [&] {
        // A child without a border has no window padding, so the full 300 points are there for the
        // entry to fill.
        ImGui::BeginChild("narrow", ImVec2(300, 200));
        menu_item("짧음", true);
        ImGui::EndChild();
    };
    ui.settle();
    EXPECT_FLOAT_EQ(ui.widget("짧음").rect.GetWidth(), 300);
    EXPECT_FLOAT_EQ(ui.widget("짧음").rect.GetHeight(), 32);
}

TEST(Buttons, HeightsAndNames) {
    HeadlessUi ui;
    ui.draw = [&] {
        theme_button("확인", 32, false);
        theme_button("실행 바", 36, true);
        theme_button("작은 버튼", 26, false);
        primary_button("실행", 120, 40, palette::accent);
        chip_button("전체", true);
        chip_button("키", false);
        // Shares its label with the primary button above, but the hint becomes part of its
        // recorded name, so the two lookups below find different widgets.
        command_button_with_hint("실행", "Ctrl+Alt+1", false, true, true);
        command_button_with_hint("녹화", "", false, false, false);
        command_button_with_hint("정지", "Esc", true, false, true);
    };
    ui.settle();
    EXPECT_FLOAT_EQ(ui.widget("확인").rect.GetHeight(), 32);
    EXPECT_FLOAT_EQ(ui.widget("실행 바").rect.GetHeight(), 36);
    // Interactive widgets are never lower than 32 points.
    EXPECT_FLOAT_EQ(ui.widget("작은 버튼").rect.GetHeight(), 32);
    const WidgetRecord& primary = ui.widget("실행");
    EXPECT_EQ(primary.kind, "primary_button");
    EXPECT_FLOAT_EQ(primary.rect.GetWidth(), 120);
    EXPECT_FLOAT_EQ(primary.rect.GetHeight(), 40);
    // A chip records its selected flag as its value, in the same way as a switch records on or
    // off.
    EXPECT_EQ(ui.widget("전체").value, std::optional<bool>(true));
    EXPECT_EQ(ui.widget("키").value, std::optional<bool>(false));

    // Run-bar buttons are named by label and hint; an empty hint leaves the label alone,
    // a hidden hint is still in the name and the hover text.
    const WidgetRecord& run = ui.widget("실행 (Ctrl+Alt+1)");
    EXPECT_EQ(run.kind, "command_button");
    EXPECT_FLOAT_EQ(run.rect.GetHeight(), 36);
    EXPECT_EQ(run.hover_text, "Ctrl+Alt+1");
    EXPECT_EQ(ui.widget("녹화").hover_text, "");
    const WidgetRecord& stop = ui.widget("정지 (Esc)");
    EXPECT_EQ(stop.hover_text, "Esc");
}

TEST(Buttons, HiddenHintDrawsNoKeyCap) {
    HeadlessUi ui;
    ui.draw = [&] {
        // The part after ## keeps the toolkit's IDs apart for three buttons with the same visible
        // text. It is not drawn and does not appear in the recorded label.
        command_button_with_hint("정지##a", "Ctrl+Shift+F12", false, false, false);
        command_button_with_hint("정지##b", "Ctrl+Shift+F12", true, false, false);
        command_button_with_hint("정지##c", "", false, false, false);
    };
    ui.settle();
    // Read by position in drawing order, because the first two buttons end up with the same name
    // and a lookup by name could not tell them apart.
    const auto& recs = ui.probe.records();
    ASSERT_EQ(recs.size(), 3u);
    // Only the first button shows its key cap. Hiding the hint must give exactly the width of
    // having none, so no empty space is left where the cap would be.
    EXPECT_GT(recs[0].rect.GetWidth(), recs[1].rect.GetWidth());
    EXPECT_FLOAT_EQ(recs[1].rect.GetWidth(), recs[2].rect.GetWidth());
    EXPECT_EQ(recs[1].label, "정지 (Ctrl+Shift+F12)");
    EXPECT_EQ(recs[2].label, "정지");
}

TEST(Buttons, ClickReportsOnceAndKeyboardFocusShowsTheRing) {
    HeadlessUi ui;
    int clicks = 0;
    ui.draw = [&] {
        if (theme_button("저장 안 함", 32, false).clicked) ++clicks;
    };
    ui.settle();
    ui.click("저장 안 함");
    EXPECT_EQ(clicks, 1);
    // A mouse click does not show the ring; keyboard focus does.
    EXPECT_EQ(ui.vertices_in(palette::accent), 0);
    ui.focus("저장 안 함");
    EXPECT_GT(ui.vertices_in(palette::accent), 0);
    ui.tap(k::space);
    ui.settle();
    // The ring marks real keyboard focus: Space activates the same button and brings the count
    // from 1 to 2.
    EXPECT_EQ(clicks, 2);
}

TEST(Buttons, FeatureActionButtonIsDisabledWithoutTheFeature) {
    HeadlessUi ui;
    int clicks = 0;
    ui.draw = [&] {
        if (feature_action_button(false, "설치").clicked) ++clicks;
        if (feature_action_button(true, "열기").clicked) ++clicks;
    };
    ui.settle();
    EXPECT_FALSE(ui.widget("설치").enabled);
    ui.click("설치");
    EXPECT_EQ(clicks, 0);
    ui.click("열기");
    EXPECT_EQ(clicks, 1);
}

TEST(FittedWidth, EmptyNarrowAndWide) {
    HeadlessUi ui;
    float empty = 0;
    float wide = 0;
    float narrow_avail = 0;
    float narrow = 0;
    float word = 0;
    ui.draw = [&] {
        // With no text, 24 points of width remain; a real word must come out wider than that.
        empty = fitted_button_width("");
        word = fitted_button_width("저장");
        ImGui::BeginChild("narrow", ImVec2(100, 50));
        // Measured inside the child before the call, as the limit that the long label is expected
        // to be cut down to.
        narrow_avail = ImGui::GetContentRegionAvail().x;
        wide = fitted_button_width("아주 길고 긴 버튼 글자가 여기에 있습니다");
        ImGui::EndChild();
        ImGui::BeginChild("none", ImVec2(1, 50));
        ImGui::Dummy(ImVec2(40, 1));
        // With one point of room the result is 1, less than the 24 that even an empty label takes,
        // so the available space wins over the button's own minimum.
        narrow = fitted_button_width("닫기");
        ImGui::EndChild();
    };
    ui.settle();
    EXPECT_FLOAT_EQ(empty, 24);
    EXPECT_GT(word, 24);
    EXPECT_FLOAT_EQ(wide, narrow_avail);
    EXPECT_FLOAT_EQ(narrow, 1);
}

TEST(Text, WrappedTextUsesTheLineHeightAndWraps) {
    HeadlessUi ui;
    ImRect one;
    ImRect many;
    ui.draw = [&] {
        one = wrapped_text("한 줄", 14, palette::text, false).rect;
        ImGui::BeginChild("narrow", ImVec2(120, 400));
        many =
            wrapped_text("여러 줄로 나뉘는 꽤 긴 설명 글입니다. 한 줄에 다 들어가지 않아서 여러 줄이 됩니다.",
                         13, palette::dim_text, false)
                .rect;
        ImGui::EndChild();
    };
    ui.settle();
    // Even a single line takes the full line height and not just the glyph height: 14 * 1.45 =
    // 20.3 points.
    EXPECT_FLOAT_EQ(one.GetHeight(), 14 * 1.45f);
    EXPECT_LE(many.GetWidth(), 120);
    // At least three lines of 13 * 1.45 = 18.85 points each, 56.55 in all; the 0.01 only absorbs
    // float rounding.
    EXPECT_GE(many.GetHeight(), 3 * 13 * 1.45f - 0.01f);
}

TEST(Text, SelectableTextCopiesTheDraggedPart) {
    HeadlessUi ui;
    ImRect rect;
    // The rectangle is stored on every frame, so the drag below uses the position of the text as
    // last drawn.
    ui.draw = [&] { rect = wrapped_text("12:00:01  완료: 매크로", 12.5f, palette::text, true).rect; };
    ui.settle();
    // Drag from the left edge to well past the end: everything is selected.
    ui.move(ImVec2(rect.Min.x + 1, rect.GetCenter().y));
    ui.press();
    ui.move(ImVec2(rect.Max.x + 50, rect.GetCenter().y));
    ui.release();
    ui.settle();
    // Control stays down around the tap of C, so the two arrive as the copy shortcut. The
    // selection has to survive the release of the mouse button for this to copy anything.
    ui.key_down(k::left_control);
    ui.tap('C');
    ui.key_up(k::left_control);
    ui.settle();
    EXPECT_EQ(ui.clipboard, "12:00:01  완료: 매크로");
}

TEST(Text, NonSelectableTextCopiesNothing) {
    HeadlessUi ui;
    ImRect rect;
    ui.draw = [&] { rect = wrapped_text("설명", 13, palette::text, false).rect; };
    ui.settle();
    // The same kind of drag and shortcut as in the selectable case, so the selectable flag is what
    // makes the difference.
    ui.move(rect.Min + ImVec2(1, 1));
    ui.press();
    ui.move(rect.Max + ImVec2(10, 0));
    ui.release();
    ui.key_down(k::left_control);
    ui.tap('C');
    ui.key_up(k::left_control);
    ui.settle();
    EXPECT_EQ(ui.clipboard, "");
}

TEST(Text, BodyLabelGapAndCenteredLabel) {
    HeadlessUi ui;
    float title_only = 0;
    float with_description = 0;
    float centered = 0;
    ui.draw = [&] {
        // Heights are measured as cursor movement, so each one includes the item spacing that
        // follows the last line.
        float y0 = ImGui::GetCursorPosY();
        body_label("제목", "");
        title_only = ImGui::GetCursorPosY() - y0;
        y0 = ImGui::GetCursorPosY();
        // The description should add 4 + 18.85 + 4 = 26.85 points to the title alone; the check
        // allows one point because the cursor is kept on whole pixels.
        body_label("제목", "설명");
        with_description = ImGui::GetCursorPosY() - y0;
        y0 = ImGui::GetCursorPosY();
        draw_centered_label(60, 20, "가운데", "");
        centered = ImGui::GetCursorPosY() - y0;
    };
    ui.settle();
    // Title, then item spacing, 4 design points and the description's 1.45 line.
    // (The layout keeps whole pixels for the cursor.)
    EXPECT_NEAR(with_description - title_only, 4 + 13 * 1.45f + 4, 1.0f);
    // Both measurements include one title line and its spacing, so subtracting them leaves just
    // the 20 passed as the second argument.
    EXPECT_FLOAT_EQ(centered - title_only, 20);
}

}  // namespace
}  // namespace tav::ui
