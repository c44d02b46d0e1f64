// Under Wine: a secondary window of the window shell. It is owned by and modal to its
// owner, drawn inside the owner's frame with its own GUI context, draws its text from
// the owner's font texture without another bake, follows the size commands, and goes
// with Close, with its close button, or when a frame no longer shows it.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "ui/shell/window_shell_win.h"
#include "ui/theme/context.h"
#include "ui_harness.h"

namespace tav::ui {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The id ties the calls together: the window opened under it by show_secondary is the one that
// secondary and send_to_secondary look up by it later.
constexpr char secondary_id[] = "test.secondary";

// A failed create is recorded as a non-fatal failure and null comes back, so each test asserts the
// pointer before using it. The error text is streamed only when the expectation fails, so error()
// is not read from a result that holds a shell.
std::unique_ptr<WindowShell> make_owner(const std::string& title) {
    test::use_fake_windir();
    ShellOptions options;
    options.title = title;
    options.width = 640;
    options.height = 420;
    options.position = POINT{40, 40};
    options.fonts = test::shared_fonts(10);
    auto shell = WindowShell::create(options);
    EXPECT_TRUE(shell) << shell.error().full_text();
    return shell ? std::move(*shell) : nullptr;
}

SecondaryWindowOptions secondary_options(const std::string& title) {
    SecondaryWindowOptions o;
    o.id = secondary_id;
    o.title = title;
    // The starting size equals the minimum, so a test that wants another size has to change both.
    o.inner_size = ImVec2(300, 160);
    o.min_inner_size = ImVec2(300, 160);
    return o;
}

// Counts the pixels of the window's client area on the screen that are not `fill`.
int pixels_other_than(HWND hwnd, COLORREF fill, RECT area) {
    // The device context of the whole screen shows what was really presented, so each client point
    // is converted to screen coordinates first. The right and bottom edges are exclusive: RECT{20,
    // 20, 140, 40} reads 120 x 20 = 2400 points. A point outside the screen gives CLR_INVALID,
    // which differs from any fill and is counted.
    HDC dc = GetDC(nullptr);
    int other = 0;
    for (LONG y = area.top; y < area.bottom; y += 1) {
        for (LONG x = area.left; x < area.right; x += 1) {
            POINT p{x, y};
            ClientToScreen(hwnd, &p);
            if (GetPixel(dc, p.x, p.y) != fill) ++other;
        }
    }
    ReleaseDC(nullptr, dc);
    return other;
}

TEST(SecondaryWindowOnWine, IsModalDrawsWithTheOwnersAtlasAndGoesWithClose) {
    auto owner = make_owner("tavrune owner modal");
    ASSERT_TRUE(owner);
    const std::uint64_t bakes = owner->ui().state().fonts->generation();
    int frame = 0;
    HWND child = nullptr;
    bool owner_disabled_while_open = false;
    // Starts true and is combined with each frame's result, so one frame that leaves the wrong
    // context current fails the test at the end.
    bool owner_context_back = true;
    // Both counts start at -1, which neither expectation accepts, so a run in which frame 8 never
    // measured anything fails.
    int text_pixels = -1;
    int fill_pixels = -1;
    int secondary_frames = 0;
    std::optional<ImVec2> grown;
    const auto start = Clock::now();
    owner->run([&](WindowShell& w) {
        ++frame;
        ImGui::Begin("owner");
        ImGui::TextUnformatted("owner");
        ImGui::End();
        // A time limit beside the frame count: if frames come too slowly to reach 34, the owner
        // still closes and run returns.
        if (Clock::now() - start > 10s) w.send(viewport_command::Close{});
        if (frame <= 30) {
            const bool shown = w.show_secondary(secondary_options("동작 추가"), [&](ViewportHost& host) {
                ++secondary_frames;
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
                // An opaque, known fill over the whole client area lets the pixel counts tell text
                // from background. The colour is popped right after Begin, which has already read
                // it.
                ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 255, 255));
                ImGui::Begin("secondary body", nullptr, ImGuiWindowFlags_NoDecoration);
                ImGui::PopStyleColor();
                ImGui::SetCursorPos(ImVec2(20, 20));
                ImGui::TextUnformatted("가나다라 글자");
                ImGui::End();
                // The minimum goes first and the size second, in one frame. Frame 12 comes after
                // the pixels were read at frame 8, so the sampled areas belong to the 300 x 160
                // window, and frame 20 leaves eight frames for the new size to arrive.
                if (frame == 12) host.send(viewport_command::MinInnerSize{ImVec2(300, 220)});
                if (frame == 12) host.send(viewport_command::InnerSize{ImVec2(300, 220)});
                if (frame == 20) grown = host.inner_size();
            });
            EXPECT_TRUE(shown);
            // The secondary draws with its own GUI context, so the owner's must be current again
            // once show_secondary returns; otherwise the owner's next widgets would go into the
            // wrong window.
            owner_context_back = owner_context_back && ImGui::GetCurrentContext() == w.ui().imgui();
            // The handle is stored only while the secondary is found, so the last one survives the
            // close and can be tested with IsWindow after run.
            if (WindowShell* s = w.secondary(secondary_id)) {
                child = s->hwnd();
                if (frame == 8) {
                    owner_disabled_while_open = IsWindowEnabled(w.hwnd()) == FALSE;
                    // Text in the body: the area holds pixels other than the blue fill;
                    // a blank texture would leave the glyph quads blue or black.
                    text_pixels = pixels_other_than(child, RGB(0, 0, 255), RECT{20, 20, 140, 40});
                    fill_pixels = pixels_other_than(child, RGB(0, 0, 255), RECT{200, 100, 260, 140});
                }
            }
            if (frame == 30) w.send_to_secondary(secondary_id, viewport_command::Close{});
        } else if (frame > 33) {
            w.send(viewport_command::Close{});
        }
        // Without input nothing else asks for frames here, and every step of the test hangs on the
        // frame counter.
        w.request_repaint_after(15ms);
    });
    // Checked first because IsWindow(nullptr) is false too: without a window, the later check that
    // it is gone would pass for nothing.
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(owner_context_back);
    EXPECT_GE(secondary_frames, 20);
    EXPECT_TRUE(owner_disabled_while_open);
    EXPECT_GT(text_pixels, 20);
    EXPECT_EQ(fill_pixels, 0);
    ASSERT_TRUE(grown);
    EXPECT_NEAR(grown->y, 220, 1);
    EXPECT_EQ(owner->ui().state().fonts->generation(), bakes);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_TRUE(IsWindowEnabled(owner->hwnd()));
}

TEST(SecondaryWindowOnWine, OwnedCaptionedAndClosedByItsCloseButtonOrWhenNoLongerShown) {
    struct Case {
        const char* name;
        bool close_button;  // WM_CLOSE at frame 5; else the frames stop showing it
        bool hidden_first;  // hidden before it stops being shown: it stays
    };
    const Case cases[] = {
        {"close button", true, false},
        {"no longer shown", false, false},
        {"hidden and no longer shown", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = make_owner(std::string("tavrune owner ") + c.name);
        ASSERT_TRUE(owner);
        int frame = 0;
        HWND child = nullptr;
        bool saw_close_request = false;
        bool child_alive_after_unshown = false;
        owner->run([&](WindowShell& w) {
            ++frame;
            // A caller stops showing a window once it asked to close.
            const bool show =
                c.close_button ? !saw_close_request && frame < 20 : (c.hidden_first ? frame <= 5 : frame < 8);
            if (show) {
                w.show_secondary(secondary_options("창 " + std::string(c.name)), [&](ViewportHost& host) {
                    if (host.close_requested()) saw_close_request = true;
                    ImGui::Begin("body");
                    ImGui::End();
                });
            }
            if (WindowShell* s = w.secondary(secondary_id)) child = s->hwnd();
            if (frame == 5 && child != nullptr) {
                // Posted rather than sent, so the message waits in the queue and is handled by the
                // shell's own loop, not in the middle of this frame.
                if (c.close_button) PostMessageW(child, WM_CLOSE, 0, 0);
                // Sent in the last frame that shows the window, so from frame 6 on it is both
                // hidden and no longer asked for.
                if (c.hidden_first) w.send_to_secondary(secondary_id, viewport_command::Visible{false});
            }
            // At least six frames after the plain case stopped showing the window, and well before
            // the owner closes at frame 25, so the owner's end cannot be what destroyed it.
            if (frame == 14) child_alive_after_unshown = IsWindow(child) != FALSE;
            if (frame > 24) w.send(viewport_command::Close{});
            w.request_repaint_after(15ms);
        });
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(saw_close_request, c.close_button);
        EXPECT_EQ(child_alive_after_unshown, c.hidden_first);
    }
}

TEST(SecondaryWindowOnWine, HasTheSystemCaptionAndNoMaximiseButton) {
    auto owner = make_owner("tavrune owner caption");
    ASSERT_TRUE(owner);
    LONG_PTR style = 0;
    HWND owned_by = nullptr;
    wchar_t title[32] = {};
    int frame = 0;
    owner->run([&](WindowShell& w) {
        ++frame;
        w.show_secondary(secondary_options("동작 편집"), [](ViewportHost&) {});
        // The window is inspected at frame 3 while it is still shown; the owner is told to close
        // from frame 4 on.
        if (WindowShell* s = w.secondary(secondary_id); s != nullptr && frame == 3) {
            style = GetWindowLongPtrW(s->hwnd(), GWL_STYLE);
            owned_by = GetWindow(s->hwnd(), GW_OWNER);
            GetWindowTextW(s->hwnd(), title, 32);
        }
        if (frame > 3) w.send(viewport_command::Close{});
        w.request_repaint_after(10ms);
    });
    EXPECT_EQ(owned_by, owner->hwnd());
    EXPECT_NE(style & WS_CAPTION, 0);
    EXPECT_NE(style & WS_THICKFRAME, 0);
    EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
    EXPECT_EQ(std::wstring(title), L"동작 편집");
}

}  // namespace
}  // namespace tav::ui
