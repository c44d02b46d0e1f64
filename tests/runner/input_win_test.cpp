// Real input under Wine: SendInput into input_target.exe's EDIT control and
// main window.
#include <gtest/gtest.h>

#include "input/input_synthesis.h"
#include "input/text_entry.h"
#include "runner/activation_win.h"
#include "runner/target_process_win.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using testing::TargetProcess;
using testing::wait_until;

class RealInput : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(target.ready());
        ASSERT_TRUE(activate_window_once(target.main()));
        target.clear_edit();
    }

    bool edit_becomes(const std::string& text) {
        return wait_until([&] { return target.edit_text() == text; }, 3000ms);
    }

    TargetProcess target;
};

TEST_F(RealInput, KeysByScanCodeTypeIntoTheEdit) {
    for (const char* k : {"a", "b", "c"}) tap_key(k, 0);
    EXPECT_TRUE(edit_becomes("abc")) << target.edit_text();
    // They went by scan code: the target saw the letters' hardware codes.
    const auto downs = target.events_named("keydown");
    ASSERT_GE(downs.size(), 3U);
    EXPECT_EQ(downs[0].a, 'A');
    EXPECT_EQ(downs[0].b, 0x1E);
    EXPECT_EQ(downs[2].b, 0x2E);
}

TEST_F(RealInput, UnicodeTypingEntersHangulAndSurrogatePairs) {
    type_or_paste_text("안녕하세요 😀!", 0, false);
    EXPECT_TRUE(edit_becomes("안녕하세요 😀!")) << target.edit_text();
    // An upper-case letter and a sign that need Shift go as Unicode characters.
    target.clear_edit();
    send_key("Q", true);
    send_key("Q", false);
    send_key("?", true);
    send_key("?", false);
    EXPECT_TRUE(edit_becomes("Q?")) << target.edit_text();
}

TEST_F(RealInput, CombinationsAndNamedKeysArrive) {
    type_or_paste_text("xyz", 0, false);
    ASSERT_TRUE(edit_becomes("xyz"));
    press_key_combo("shift+left", 0);  // select the z
    press_key_combo("shift+k", 0);     // replaces it with a capital K
    EXPECT_TRUE(edit_becomes("xyK")) << target.edit_text();
    tap_key("home", 0);
    tap_key("delete", 0);
    tap_key("enter", 0);
    EXPECT_TRUE(edit_becomes("\r\nyK")) << target.edit_text();
    // The arrow went by its scan code. (Wine drops the extended bit of
    // injected keys on the way to the window; the records carry it.)
    bool left_by_scan = false;
    for (const auto& e : target.events_named("keydown")) left_by_scan |= e.a == VK_LEFT && e.b == 0x4B;
    EXPECT_TRUE(left_by_scan);
}

TEST_F(RealInput, HoldsKeepTheKeyDownForTheirTime) {
    tap_key("f", 150);
    ASSERT_TRUE(wait_until([&] { return target.has_event("keyup"); }));
    // Timed by the input's own times (the window may take the two late and together
    // on a busy machine).
    const auto down = target.events_named("keydown").front();
    const auto up = target.events_named("keyup").front();
    EXPECT_GE(up.d - down.d, 140);
    EXPECT_LT(up.d - down.d, 400);
}

TEST_F(RealInput, MovesButtonsAndTheWheelArriveAsSent) {
    // A blank spot of the target's client area, right of the edit box.
    const POINT p = target.screen_point(450, 200);
    send_mouse_move_abs(p.x, p.y);
    POINT cursor{};
    ASSERT_TRUE(wait_until([&] { return GetCursorPos(&cursor) && cursor.x == p.x && cursor.y == p.y; }))
        << cursor.x << "," << cursor.y << " wanted " << p.x << "," << p.y;

    click_button("left", 20);
    click_button("right", 0);
    send_button("middle", true);
    send_button("middle", false);
    send_button("none", true);  // nothing
    ASSERT_TRUE(wait_until([&] { return target.has_event("mup"); }));
    std::vector<std::string> buttons;
    for (const auto& e : target.events()) {
        if (e.name.size() > 1 && (e.name.ends_with("down") || e.name.ends_with("up")) && e.name[0] != 'k') {
            buttons.push_back(e.name);
            EXPECT_EQ(e.a, p.x) << e.name;
            EXPECT_EQ(e.b, p.y) << e.name;
        }
    }
    EXPECT_EQ(buttons, (std::vector<std::string>{"ldown", "lup", "rdown", "rup", "mdown", "mup"}));

    // The wheel goes to the focused edit box.
    ASSERT_TRUE(activate_window_once(target.main()));
    send_wheel(2);
    send_wheel(-1);
    send_wheel(0);
    ASSERT_TRUE(wait_until([&] { return target.events_named("wheel").size() >= 2; }));
    const auto wheels = target.events_named("wheel");
    ASSERT_EQ(wheels.size(), 2U);
    EXPECT_EQ(wheels[0].a, 240);
    EXPECT_EQ(wheels[1].a, -120);
}

TEST_F(RealInput, MovesCoverTheVirtualDesktopAndClampToItsEdges) {
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    struct Case {
        int x, y, want_x, want_y;
    };
    const Case cases[] = {
        {left, top, left, top},
        {left + width - 1, top + height - 1, left + width - 1, top + height - 1},
        {left + 333, top + 777, left + 333, top + 777},
        {left - 500, top + 10, left, top + 10},
        {left + width + 500, top - 9, left + width - 1, top},
    };
    for (const auto& c : cases) {
        send_mouse_move_abs(c.x, c.y);
        POINT cursor{};
        EXPECT_TRUE(wait_until(
            [&] { return GetCursorPos(&cursor) && cursor.x == c.want_x && cursor.y == c.want_y; }, 2000ms))
            << c.x << "," << c.y << " gave " << cursor.x << "," << cursor.y;
    }
}

}  // namespace
}  // namespace tav
