#pragma once
// A low-level keyboard hook of the test's own, and the wait for a window's thread to have
// read its pending X events before a chord goes to it. Tests under Wine only.
#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "runner/target_process_win.h"

namespace tav::testing {

// When the low-level hooks last saw each key go down and up: a hook of the test's own on
// a thread of its own, so that a key's time is its arrival rather than the start of the
// program that sends it, and its arrival shows that the focused window's thread got it.
class KeysSeen {
  public:
    KeysSeen() {
        forget();
        std::atomic<bool> ready{false};
        thread_ = std::jthread([this, &ready] {
            thread_id_ = GetCurrentThreadId();
            HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, &KeysSeen::proc, GetModuleHandleW(nullptr), 0);
            hooked_ = hook != nullptr;
            ready = true;
            MSG msg{};
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            }
            if (hook != nullptr) UnhookWindowsHookEx(hook);
        });
        while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~KeysSeen() { PostThreadMessageW(thread_id_, WM_QUIT, 0, 0); }
    KeysSeen(const KeysSeen&) = delete;
    KeysSeen& operator=(const KeysSeen&) = delete;

    [[nodiscard]] bool hooked() const { return hooked_; }
    [[nodiscard]] static std::chrono::steady_clock::time_point down(DWORD vk) {
        return downs_.at(vk & 0xFFU).load();
    }
    [[nodiscard]] static std::chrono::steady_clock::time_point up(DWORD vk) {
        return ups_.at(vk & 0xFFU).load();
    }
    static void forget() {
        for (auto& t : downs_) t = std::chrono::steady_clock::time_point::max();
        for (auto& t : ups_) t = std::chrono::steady_clock::time_point::max();
    }

  private:
    static LRESULT CALLBACK proc(int code, WPARAM message, LPARAM data) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the hook's record comes as an LPARAM
        const auto* record = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        if (code == HC_ACTION) {
            const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
            (down ? downs_ : ups_).at(record->vkCode & 0xFFU) = std::chrono::steady_clock::now();
        }
        return CallNextHookEx(nullptr, code, message, data);
    }

    static inline std::array<std::atomic<std::chrono::steady_clock::time_point>, 256> downs_;
    static inline std::array<std::atomic<std::chrono::steady_clock::time_point>, 256> ups_;
    DWORD thread_id_ = 0;
    bool hooked_ = false;
    std::jthread thread_;
};

// Wine gives a window that takes the X focus the keyboard as it stood at that moment,
// and the window's thread applies it to every program's key state when it reads it: a
// thread that reads it late (a file dialog still filling its list) sets keys pressed
// since then up again, unseen by any hook, and a chord pressed meanwhile loses its
// modifiers. A key sent to the window and seen by the hooks means the thread has read
// everything before it. Empty when it has, else what went wrong.
inline std::string catch_up_with(HWND window, const KeysSeen& keys) {
    // Wine names a top-level window's X window in a property of its own.
    const auto x_window = reinterpret_cast<std::uintptr_t>(GetPropW(window, L"__wine_x11_whole_window"));
    if (x_window == 0) return "the window has no X window";
    KeysSeen::forget();
    if (run_unix_program(L"/usr/bin/xdotool windowfocus --sync " + std::to_wstring(x_window) +
                         L" key shift") != 0)
        return "xdotool could not press shift in the window";
    if (!wait_until([&] { return keys.up(VK_LSHIFT) != std::chrono::steady_clock::time_point::max(); },
                    std::chrono::seconds(30)))
        return "the hooks never saw shift come up";
    return {};
}

}  // namespace tav::testing
