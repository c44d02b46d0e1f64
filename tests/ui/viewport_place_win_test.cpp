// Under Wine: the window shell tells where its window is (outer corner in screen pixels,
// client size in points), and the frame logic's geometry follows it until the window is
// maximised.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>

#include "ui/main_app/app_logic.h"
#include "ui/shell/window_shell_win.h"
#include "ui_harness.h"

namespace tav::ui {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The callback runs once per frame as a small sequence: frame 2 samples the normal geometry and
// asks for maximising, a later frame that finds the window maximised samples again and closes it.
// The expectations run only after the loop has ended.
TEST(ViewportPlaceOnWine, GeometryOfANormalWindowAndNoneWhenMaximised) {
    test::use_fake_windir();
    ShellOptions options;
    options.title = "tavrune viewport place";
    options.width = 820;
    options.height = 560;
    options.position = POINT{140, 90};
    auto shell = WindowShell::create(options);
    ASSERT_TRUE(shell) << shell.error().full_text();
    // The result owns the window, so shell has to outlive this reference.
    WindowShell& window = **shell;

    std::optional<ImVec2> outer;
    std::optional<ImVec2> inner;
    std::optional<WindowRect> normal;
    std::optional<WindowRect> maximised;
    bool saw_maximised = false;
    int frame = 0;
    const auto start = Clock::now();
    window.run([&](WindowShell& w) {
        ImGui::Begin("place");
        ImGui::End();
        ++frame;
        if (frame == 2) {
            outer = w.outer_top_left();
            inner = w.inner_size();
            normal = current_viewport_info();
            w.send(viewport_command::Maximized{true});
        } else if (frame > 2 && w.maximized()) {
            saw_maximised = true;
            maximised = current_viewport_info();
            w.send(viewport_command::Close{});
        } else if (Clock::now() - start > 5s) {
            // Gives up after five seconds, so a window that never maximises fails an assertion
            // below instead of hanging the run.
            w.send(viewport_command::Close{});
        }
        // Keeps frames coming without input; the maximised check and the timeout are both
        // evaluated only inside a frame.
        w.request_repaint_after(10ms);
    });

    ASSERT_TRUE(outer);
    ASSERT_TRUE(inner);
    const float ppp = window.pixels_per_point();
    EXPECT_NEAR(outer->x, 140, 1);
    EXPECT_NEAR(outer->y, 90, 1);
    // The client size is in points, so a slack of 1.5 pixels is divided by the scale: at 1.5
    // pixels per point it is 1 point.
    EXPECT_NEAR(inner->x, 820, 1.5 / ppp);
    EXPECT_NEAR(inner->y, 560, 1.5 / ppp);
    ASSERT_TRUE(normal);
    EXPECT_NEAR(normal->x, 140, 1);
    EXPECT_NEAR(normal->y, 90, 1);
    EXPECT_NEAR(normal->width, 820, 2);
    EXPECT_NEAR(normal->height, 560, 2);
    // Checked first because maximised starts out as nullopt and would pass the next line even if
    // that branch had never run.
    ASSERT_TRUE(saw_maximised) << "the window never reported itself maximised";
    EXPECT_EQ(maximised, std::nullopt);
}

}  // namespace
}  // namespace tav::ui
