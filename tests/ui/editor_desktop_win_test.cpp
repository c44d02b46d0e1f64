// Under Wine: the step editor's key capture row on the real desktop. With one of the UI
// thread's windows in front, a Right Ctrl pressed through SendInput is seen by
// GetAsyncKeyState polling and stored as "ctrl_r".
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "engine/engine_harness.h"
#include "fake_app_platform.h"
#include "settings/settings.h"
#include "ui/editors/step_editor_form.h"
#include "ui/main_app/main_app.h"
#include "ui_harness.h"

namespace tav::ui {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

LRESULT CALLBACK plain_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    return DefWindowProcW(hwnd, msg, w, l);
}

// Takes messages for any window of the calling thread and returns once the queue is empty, so it
// never blocks as a GetMessage loop would.
void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Polls `done` every 10 ms, pumping this thread's messages, until it holds or 5 s pass.
template <class F>
bool wait_for(F done) {
    const auto end = Clock::now() + 5s;
    while (Clock::now() < end) {
        pump();
        if (done()) return true;
        Sleep(10);
    }
    // One last check without pumping, so a condition that came true during the final Sleep still
    // counts.
    return done();
}

void send_right_ctrl(bool down) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = VK_RCONTROL;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_RCONTROL, MAPVK_VK_TO_VSC));
    // Both Ctrl keys share a scan code; the extended flag marks the right one. With `down` false,
    // KEYEVENTF_KEYUP is added and the same key is released.
    in.ki.dwFlags = KEYEVENTF_EXTENDEDKEY | (down ? 0 : KEYEVENTF_KEYUP);
    SendInput(1, &in, sizeof(INPUT));
}

TEST(EditorDesktopOnWine, RightCtrlIsCapturedWhileTheEditorsThreadIsInFront) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = plain_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"tavrune.EditorDesktopTest";
    RegisterClassW(&wc);
    HWND hwnd =
        CreateWindowExW(0, wc.lpszClassName, L"tavrune 키 캡처 시험", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60,
                        60, 300, 200, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    SetForegroundWindow(hwnd);
    const EditorDesktop desktop = system_editor_desktop();
    ASSERT_TRUE(desktop.window_focused && desktop.key_down && desktop.keyboard);
    // Coming to the front may take several messages, so this pumps and asks again instead of
    // checking once after SetForegroundWindow.
    ASSERT_TRUE(wait_for([&] { return desktop.window_focused(); }))
        << "the test window never came to the front";

    test::HeadlessUi ui;
    tav::test::EngineHarness harness;
    MainApp app;
    app.platform = std::make_shared<test::ScriptedAppPlatform>();
    app.settings = default_settings();
    app.engine = std::make_shared<Locked<Engine>>(std::move(harness.engine));
    StepEditor editor = build_step_editor(0, std::nullopt, std::nullopt, "key", nullptr);
    ui.draw = [&] { (void)step_editor_form(editor, app, desktop); };
    // Capture has to be running before the key goes down; the frames drawn here let the form set
    // `held_keys`, which the next line checks.
    ui.settle();
    ASSERT_TRUE(editor.held_keys) << "polling runs while the window is in front";

    send_right_ctrl(true);
    // The form runs only when a frame is drawn, so each check draws one before reading the stored
    // key.
    const bool stored = wait_for([&] {
        ui.frame();
        return json_get_str(editor.step_json, "key") == "ctrl_r";
    });
    // Released before the result is checked: SendInput changes the desktop's own key state, so a
    // failed capture must not leave Ctrl held.
    send_right_ctrl(false);
    EXPECT_TRUE(stored) << "stored: " << json_get_str(editor.step_json, "key");
    EXPECT_TRUE(wait_for([&] { return !desktop.key_down(VK_RCONTROL); }));

    DestroyWindow(hwnd);
    // Dispatches what is still queued for this thread after the window is destroyed.
    pump();
}

}  // namespace
}  // namespace tav::ui
