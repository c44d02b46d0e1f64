// Under Wine: how the window shell treats the window's show state and held keys. Bringing
// the window up (engine questions, show requests, update states) returns a minimised
// window to its last size and leaves a maximised one maximised; each auto-repeat of a
// held key is a frame, so the toolkit's repeats reach fields and lists.
#include "ui/shell/window_shell_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/win_util_win.h"
#include "runner/target_process_win.h"
#include "ui/main_app/app_logic.h"
#include "ui/shell/key_codes.h"
#include "ui_harness.h"

namespace tav::ui {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::unique_ptr<WindowShell> make_window(const std::string& title) {
    test::use_fake_windir();
    ShellOptions options;
    options.title = title;
    options.width = 500;
    options.height = 320;
    options.position = POINT{60, 60};
    auto shell = WindowShell::create(options);
    EXPECT_TRUE(shell) << shell.error().full_text();
    return shell ? std::move(*shell) : nullptr;
}

TEST(WindowShellOnWine, BringingTheWindowUpRestoresOnlyAMinimisedWindow) {
    struct Case {
        const char* name;
        int before;  // ShowWindow command that sets the state first
        bool maximised_after;
    };
    const Case cases[] = {
        {"maximised stays maximised", SW_MAXIMIZE, true},
        {"minimised comes back at its normal size", SW_MINIMIZE, false},
        {"normal stays normal", SW_SHOWNORMAL, false},
    };
    for (const Case& c : cases) {
        auto window = make_window(std::string("tavrune show state ") + c.name);
        ASSERT_TRUE(window);
        const HWND hwnd = window->hwnd();
        ShowWindow(hwnd, c.before);
        MainApp app;
        int frame = 0;
        const auto start = Clock::now();
        window->run([&](WindowShell& w) {
            ImGui::Begin("show state");
            ImGui::End();
            ++frame;
            if (frame == 2) {
                bring_window_up(app);
            } else if (frame > 4 || Clock::now() - start > 5s) {
                w.send(viewport_command::Close{});
            }
            w.request_repaint_after(10ms);
        });
        EXPECT_GT(frame, 4) << c.name;
        EXPECT_EQ(IsZoomed(hwnd) != FALSE, c.maximised_after) << c.name;
        EXPECT_FALSE(IsIconic(hwnd)) << c.name;
        EXPECT_TRUE(IsWindowVisible(hwnd)) << c.name;
    }
}

TEST(WindowShellOnWine, HidingToTheTrayHidesOnlyWhileATrayIconCanBringTheWindowBack) {
    struct Case {
        const char* name;
        bool tray_icon;
        bool visible_after;
        bool minimised_after;
    };
    const Case cases[] = {
        {"with a tray icon the window hides", true, false, false},
        {"without one it is minimised, never lost", false, true, true},
    };
    for (const Case& c : cases) {
        auto window = make_window(std::string("tavrune hide to tray ") + c.name);
        ASSERT_TRUE(window);
        const HWND hwnd = window->hwnd();
        MainApp app;
        app.snapshot.tray_icon = c.tray_icon;
        bool asked = false;
        bool visible = true;
        bool minimised = false;
        const auto start = Clock::now();
        window->run([&](WindowShell& w) {
            ImGui::Begin("hide");
            ImGui::End();
            if (!asked) {
                hide_to_tray(app);
                asked = true;
            } else {
                visible = IsWindowVisible(hwnd) != FALSE;
                minimised = IsIconic(hwnd) != FALSE;
                if ((visible == c.visible_after && minimised == c.minimised_after) ||
                    Clock::now() - start > 5s) {
                    w.send(viewport_command::Close{});
                }
            }
            w.request_repaint_after(10ms);
        });
        EXPECT_EQ(visible, c.visible_after) << c.name;
        EXPECT_EQ(minimised, c.minimised_after) << c.name;
    }
}

TEST(WindowShellOnWine, ARepaintAskedForDuringAFrameIsAnotherFrame) {
    // A frame that finds its layout still moving (a scroll area whose height changed, a
    // dialog that sizes itself) asks for one more; without input the window must draw it
    // rather than sleep with the layout half settled.
    auto window = make_window("tavrune repaint");
    ASSERT_TRUE(window);
    const HWND hwnd = window->hwnd();
    std::jthread closer([hwnd] {
        std::this_thread::sleep_for(1500ms);
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
    constexpr int kAsking = 40;
    int frames = 0;
    window->run([&](WindowShell& w) {
        ImGui::Begin("repaint");
        ImGui::End();
        if (++frames <= kAsking) w.request_repaint();
    });
    EXPECT_GT(frames, kAsking);
}

TEST(WindowShellOnWine, EachAutoRepeatOfAHeldKeyIsAFrame) {
    auto window = make_window("tavrune key repeat");
    ASSERT_TRUE(window);
    const HWND hwnd = window->hwnd();

    // The keyboard's messages for Backspace held about a second: the press, then repeats
    // 30 ms apart with the previous-state bit set, then the release. Only the messages
    // wake the window; the frames never ask for more frames.
    std::atomic<bool> released{false};
    std::jthread keyboard([hwnd, &released] {
        std::this_thread::sleep_for(300ms);
        const LPARAM press = 1 | (0x0E << 16);
        PostMessageW(hwnd, WM_KEYDOWN, VK_BACK, press);
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(30ms);
            PostMessageW(hwnd, WM_KEYDOWN, VK_BACK, press | (LPARAM{1} << 30));
        }
        PostMessageW(hwnd, WM_KEYUP, VK_BACK, press | (LPARAM{1} << 30) | (LPARAM{1} << 31));
        std::this_thread::sleep_for(200ms);
        released = true;
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });

    int presses = 0;
    int frames_while_held = 0;
    window->run([&](WindowShell&) {
        ImGui::Begin("repeat");
        ImGui::End();
        if (ImGui::IsKeyDown(keys::backspace)) ++frames_while_held;
        if (ImGui::IsKeyPressed(keys::backspace, true)) ++presses;
    });
    keyboard.join();
    ASSERT_TRUE(released);
    // 900 ms held: the toolkit's first repeat comes after 275 ms, then one every 50 ms.
    EXPECT_GE(frames_while_held, 20);
    EXPECT_GE(presses, 8);
}

TEST(WindowShellOnWine, AClickKeepsItsShiftOrCtrlWhenTheKeyIsLetGoBeforeTheNextFrame) {
    // A busy machine: the key goes down, the button is pressed and released and the key
    // comes up, all before the window draws again. The click still carries the modifier.
    struct Case {
        const char* name;
        WPARAM vk;
        WPARAM mk;
        bool shift, ctrl;
    };
    const Case cases[] = {
        {"shift", VK_SHIFT, MK_SHIFT, true, false},
        {"ctrl", VK_CONTROL, MK_CONTROL, false, true},
    };
    for (const Case& c : cases) {
        auto window = make_window(std::string("tavrune modifier click ") + c.name);
        ASSERT_TRUE(window);
        const HWND hwnd = window->hwnd();
        std::optional<std::pair<bool, bool>> seen;  // Shift and Ctrl of the click
        std::optional<ImVec2> button_centre;
        bool posted = false;
        int frames_after = 0;
        const auto start = Clock::now();
        window->run([&](WindowShell& w) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::Begin("modifier click", nullptr, ImGuiWindowFlags_NoDecoration);
            if (ImGui::Button("click me", ImVec2(120, 40))) {
                seen = std::pair{ImGui::GetIO().KeyShift, ImGui::GetIO().KeyCtrl};
            }
            button_centre = ImGui::GetItemRectMin() + ImVec2(60, 20);
            ImGui::End();
            if (!posted && button_centre) {
                const LPARAM at =
                    MAKELPARAM(static_cast<int>(button_centre->x), static_cast<int>(button_centre->y));
                const LPARAM key =
                    1 | (LPARAM{MapVirtualKeyW(static_cast<UINT>(c.vk), MAPVK_VK_TO_VSC)} << 16);
                PostMessageW(hwnd, WM_MOUSEMOVE, 0, at);
                PostMessageW(hwnd, WM_KEYDOWN, c.vk, key);
                PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON | c.mk, at);
                PostMessageW(hwnd, WM_LBUTTONUP, c.mk, at);
                PostMessageW(hwnd, WM_KEYUP, c.vk, key | (LPARAM{1} << 30) | (LPARAM{1} << 31));
                posted = true;
            } else if (posted && (seen || ++frames_after > 20 || Clock::now() - start > 10s)) {
                w.send(viewport_command::Close{});
            }
            w.request_repaint_after(10ms);
        });
        ASSERT_TRUE(seen) << c.name << ": no click";
        EXPECT_EQ(seen->first, c.shift) << c.name;
        EXPECT_EQ(seen->second, c.ctrl) << c.name;
    }
}

TEST(WindowShellOnWine, TheSessionEndRunsTheQuitBeforeTheSystemGoesOn) {
    struct Case {
        const char* name;
        WPARAM ending;  // WM_ENDSESSION's wParam: whether the session really ends
        bool runs;
    };
    const Case cases[] = {
        {"the session ends", TRUE, true},
        {"the end was called off", FALSE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = make_window(std::string("tavrune session end ") + c.name);
        ASSERT_TRUE(window);
        const HWND hwnd = window->hwnd();
        const DWORD window_thread = GetCurrentThreadId();
        std::atomic<bool> saved{false};
        DWORD ran_on = 0;
        bool context_current = false;
        window->on_session_end([&] {
            ran_on = GetCurrentThreadId();
            context_current = ImGui::GetCurrentContext() == window->ui().imgui();
            // Saving takes a while; the system must not go on before it is done.
            std::this_thread::sleep_for(200ms);
            saved = true;
        });

        // The system asks every top-level window, then tells it; both are sent, so each
        // returns only when the window has handled it.
        LRESULT may_end = 0;
        bool saved_when_told = false;
        std::jthread system([&] {
            may_end = SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
            SendMessageW(hwnd, WM_ENDSESSION, c.ending, ENDSESSION_LOGOFF);
            saved_when_told = saved;
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
        });
        window->run([](WindowShell&) {
            ImGui::Begin("session");
            ImGui::End();
        });
        system.join();
        EXPECT_EQ(may_end, TRUE) << "the program never holds the session up";
        EXPECT_EQ(saved_when_told, c.runs);
        if (c.runs) {
            EXPECT_EQ(ran_on, window_thread);
            EXPECT_TRUE(context_current);
        }
    }
}

// A window the system did not make says what the window procedure saw of it: Wine without
// a display driver returns no window and no error after WM_NCCREATE and WM_CREATE. A CBT
// hook that refuses the shell's windows gives no window and no error before either.
bool g_refuse_shell_windows = false;

LRESULT CALLBACK refusing_cbt(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_CREATEWND && g_refuse_shell_windows) {
        wchar_t name[64] = {};
        GetClassNameW(reinterpret_cast<HWND>(wp), name, 64);
        if (std::wstring(name) == L"tavrune.Window") return 1;
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

TEST(WindowShellOnWine, AWindowTheSystemDidNotMakeSaysWhatTheWindowProcedureSaw) {
    test::use_fake_windir();
    g_refuse_shell_windows = true;
    HHOOK hook = SetWindowsHookExW(WH_CBT, refusing_cbt, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    ShellOptions options;
    options.title = "refused";
    options.width = 300;
    options.height = 200;
    auto shell = WindowShell::create(options);
    UnhookWindowsHookEx(hook);
    g_refuse_shell_windows = false;
    ASSERT_FALSE(shell);
    EXPECT_EQ(shell.error().message, "창을 만들지 못했습니다.");
    EXPECT_NE(shell.error().detail.find("WM_NCCREATE never came, WM_CREATE never came"), std::string::npos)
        << shell.error().detail;
    // The next window is made as usual.
    auto next = make_window("made after a refusal");
    ASSERT_TRUE(next);
    EXPECT_TRUE(IsWindow(next->hwnd()));
}

// The main window is made while the program's own start runs beside it: the start decides
// the window's size, place, showing and font size, and the window stays hidden until the
// start has returned.
HWND wait_for_window_titled(const std::string& title) {
    const std::wstring wide = to_wide(title);
    HWND found = nullptr;
    testing::wait_until([&] { return (found = FindWindowW(L"tavrune.Window", wide.c_str())) != nullptr; },
                        10s);
    return found;
}

TEST(WindowShellOnWine, APreparationBesideTheMakingDecidesHowTheWindowShows) {
    test::use_fake_windir();
    struct Case {
        const char* name;
        bool visible;
        bool minimized;
        int font_size;
    };
    const Case cases[] = {
        {"shown at font size 12", true, false, 12},
        {"kept hidden", false, false, 10},
        {"shown minimised", true, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = std::string("tavrune prepared ") + c.name;
        ShellOptions options;
        options.title = title;
        options.width = 300;
        options.height = 200;
        DWORD prepared_on = 0;
        bool made_unshown = false;
        options.prepare = [&](ShellOptions& o) -> Result<void> {
            prepared_on = GetCurrentThreadId();
            const HWND made = wait_for_window_titled(title);
            made_unshown = made != nullptr && IsWindowVisible(made) == FALSE;
            // Above the shell's smallest size, which the system would keep to.
            o.width = 760;
            o.height = 520;
            o.position = POINT{70, 90};
            o.visible = c.visible;
            o.minimized = c.minimized;
            o.font_size = c.font_size;
            return {};
        };
        auto shell = WindowShell::create(options);
        ASSERT_TRUE(shell) << shell.error().full_text();
        const HWND hwnd = (*shell)->hwnd();
        EXPECT_NE(prepared_on, GetCurrentThreadId());
        EXPECT_TRUE(made_unshown) << "the window was made while the preparation ran, and not shown";
        EXPECT_EQ(IsWindowVisible(hwnd) != FALSE, c.visible);
        EXPECT_EQ(IsIconic(hwnd) != FALSE, c.minimized);
        EXPECT_EQ((*shell)->ui().state().font_size, c.font_size);
        if (!c.minimized) {
            const float ppp = (*shell)->pixels_per_point();
            RECT outer{};
            RECT inner{};
            GetWindowRect(hwnd, &outer);
            GetClientRect(hwnd, &inner);
            EXPECT_EQ(outer.left, 70);
            EXPECT_EQ(outer.top, 90);
            EXPECT_EQ(inner.right, std::lround(760 * ppp));
            EXPECT_EQ(inner.bottom, std::lround(520 * ppp));
        }
    }
}

TEST(WindowShellOnWine, AWindowThatFailsWaitsForItsPreparationAndNeverShows) {
    test::use_fake_windir();
    struct Case {
        const char* name;
        bool refuse_window;
        bool prepare_fails;
        const char* message;
    };
    const Case cases[] = {
        {"the preparation fails", false, true, "작업을 시작하지 못했습니다."},
        {"the system makes no window", true, false, "창을 만들지 못했습니다."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = std::string("tavrune failing ") + c.name;
        ShellOptions options;
        options.title = title;
        options.width = 300;
        options.height = 200;
        std::atomic<bool> ever_visible{false};
        std::atomic<bool> returned{false};
        options.prepare = [&](ShellOptions&) -> Result<void> {
            // Long enough for the window to be made and, were it shown early, seen.
            const auto until = Clock::now() + 500ms;
            while (Clock::now() < until) {
                const HWND made = FindWindowW(L"tavrune.Window", to_wide(title).c_str());
                if (made != nullptr && IsWindowVisible(made)) ever_visible = true;
                std::this_thread::sleep_for(10ms);
            }
            returned = true;
            if (c.prepare_fails) return fail("작업을 시작하지 못했습니다.", "test");
            return {};
        };
        g_refuse_shell_windows = c.refuse_window;
        HHOOK hook = SetWindowsHookExW(WH_CBT, refusing_cbt, nullptr, GetCurrentThreadId());
        ASSERT_NE(hook, nullptr);
        auto shell = WindowShell::create(options);
        UnhookWindowsHookEx(hook);
        g_refuse_shell_windows = false;
        ASSERT_FALSE(shell);
        EXPECT_EQ(shell.error().message, c.message);
        EXPECT_TRUE(returned) << "the making ended before its preparation";
        EXPECT_FALSE(ever_visible);
        EXPECT_EQ(FindWindowW(L"tavrune.Window", to_wide(title).c_str()), nullptr);
    }
}

}  // namespace
}  // namespace tav::ui
