// Under Wine: the window shell keeps the program's own synthesised keys and clicks (a
// macro running while the window has the focus) away from the toolkit, and lets the
// same input from anyone else through.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "input/input_synthesis.h"
#include "ui/shell/key_codes.h"
#include "ui/shell/window_shell_win.h"
#include "ui_harness.h"

namespace tav::ui {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Drives a real window through a focus, own-input, foreign-input and close sequence from inside
// its frame callback. Presses, characters and clicks show up in the toolkit for a single frame, so
// each frame adds what it sees to one record that outlives the run. The program's own helpers type
// a and the bare system call types b, which tells the two sources apart by letter. Their clicks
// look alike, so those are told apart by when they arrive and how many there are.
struct Seen {
    bool key_a = false;
    bool key_b = false;
    bool char_a = false;
    bool char_b = false;
    int clicks = 0;
};

// The click goes to the middle of the window so that it lands inside: edges at 50 and 450 give x =
// 250. Fields not set here stay zero, dwExtraInfo included, so the events carry no tag.
void send_foreign_input(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    const int x = (r.left + r.right) / 2;
    const int y = (r.top + r.bottom) / 2;
    SetCursorPos(x, y);
    INPUT in[4] = {};
    in[0].type = INPUT_KEYBOARD;
    // Letter key codes are the capital ASCII values; with Shift up this still types a small b.
    in[0].ki.wVk = 'B';
    in[1] = in[0];
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    in[2].type = INPUT_MOUSE;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[3] = in[2];
    in[3].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(4, in, sizeof(INPUT));
}

void send_own_input(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    send_mouse_move_abs((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    tap_key("a", 0);
    click_button("left", 0);
}

TEST(OwnInputOnWine, TheWindowIgnoresMarkedInputAndTakesTheRest) {
    test::use_fake_windir();
    ShellOptions options;
    options.title = "tavrune own input";
    options.width = 400;
    options.height = 300;
    options.position = POINT{50, 50};
    auto shell = WindowShell::create(options);
    ASSERT_TRUE(shell) << shell.error().full_text();
    WindowShell& window = **shell;
    const HWND hwnd = window.hwnd();

    Seen seen;
    enum class Phase { Focus, Own, Foreign, Done } phase = Phase::Focus;
    Clock::time_point phase_start = Clock::now();
    bool focused = false;
    // Stays false if the run ends before the waiting period is over.
    bool own_ignored_long_enough = false;
    window.run([&](WindowShell& w) {
        ImGuiIO& io = ImGui::GetIO();
        // The toolkit empties this queue at the end of a frame, so it has to be read in each one.
        for (int i = 0; i < io.InputQueueCharacters.Size; ++i) {
            if (io.InputQueueCharacters[i] == 'a') seen.char_a = true;
            if (io.InputQueueCharacters[i] == 'b') seen.char_b = true;
        }
        if (ImGui::IsKeyPressed(keys::letter('a'), false)) seen.key_a = true;
        if (ImGui::IsKeyPressed(keys::letter('b'), false)) seen.key_b = true;
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) ++seen.clicks;
        ImGui::Begin("own-input");
        ImGui::End();

        const auto now = Clock::now();
        switch (phase) {
            case Phase::Focus:
                SetForegroundWindow(hwnd);
                SetFocus(hwnd);
                // Injected keys go to the focused window in the foreground, so nothing is sent
                // until both checks hold.
                if (GetForegroundWindow() == hwnd && GetFocus() == hwnd) {
                    focused = true;
                    send_own_input(hwnd);
                    phase = Phase::Own;
                    phase_start = now;
                } else if (now - phase_start > 5s) {
                    phase = Phase::Done;
                }
                break;
            case Phase::Own:
                // Long enough for the input to have arrived had it been let through.
                if (now - phase_start > 800ms) {
                    // Judged before the foreign click is sent, since afterwards a click no longer
                    // shows its source.
                    own_ignored_long_enough = !seen.key_a && !seen.char_a && seen.clicks == 0;
                    send_foreign_input(hwnd);
                    phase = Phase::Foreign;
                    phase_start = now;
                }
                break;
            case Phase::Foreign:
                if ((seen.key_b && seen.char_b && seen.clicks > 0) || now - phase_start > 5s)
                    phase = Phase::Done;
                break;
            case Phase::Done:
                w.send(viewport_command::Close{});
                break;
        }
        // Keeps frames coming without input; the phase timeouts are tested only inside a frame.
        w.request_repaint_after(10ms);
    });

    ASSERT_TRUE(focused) << "the window never got the keyboard focus";
    EXPECT_TRUE(own_ignored_long_enough)
        << "key " << seen.key_a << ", char " << seen.char_a << ", clicks " << seen.clicks;
    EXPECT_FALSE(seen.key_a);
    EXPECT_FALSE(seen.char_a);
    EXPECT_TRUE(seen.key_b) << "a key from elsewhere reaches the toolkit";
    EXPECT_TRUE(seen.char_b);
    // A late click from the own input would make this 2.
    EXPECT_EQ(seen.clicks, 1) << "only the click from elsewhere";
}

}  // namespace
}  // namespace tav::ui
