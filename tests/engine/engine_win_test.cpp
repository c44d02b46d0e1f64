// The real engine on Windows (under Wine in the test bed), headless: real
// hooks and key translator, the tray icon, the system clock and threads, no
// main window. It must start, tick, hear injected input, and quit within a
// second of the request leaving no thread of its own behind.
#include <windows.h>
// windows.h first: tlhelp32.h and shellapi.h need its types.
#include <gtest/gtest.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "engine/shutdown.h"
#include "engine/start.h"
#include "runner/target_process_win.h"
#include "startup/engine_operations.h"
#include "startup/system_platform.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int thread_count() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

template <class E>
bool wait_for(Receiver<AppEvent>& events, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        auto got = events.recv_until(deadline);
        if (!got) return false;
        if (std::holds_alternative<E>(*got)) return true;
    }
}

void press_f24() {
    INPUT keys[2] = {};
    for (auto& k : keys) {
        k.type = INPUT_KEYBOARD;
        k.ki.wVk = VK_F24;
    }
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
}

// Another program's icon in the notification area, as a desktop always has. Wine on a
// display without a window manager shows its icons in a window of their own, which it
// hides when the last icon goes, and that hide waits 2 s for a window manager that never
// answers; with a neighbour the program's icon goes at once, as on Windows.
class NeighbourIcon {
  public:
    NeighbourIcon() {
        window_ = CreateWindowExW(0, L"STATIC", L"tavrune test neighbour", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, nullptr, nullptr);
        NOTIFYICONDATAW nid = data();
        nid.uFlags = NIF_ICON;
        nid.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        Shell_NotifyIconW(NIM_ADD, &nid);
    }
    NeighbourIcon(const NeighbourIcon&) = delete;
    NeighbourIcon& operator=(const NeighbourIcon&) = delete;
    ~NeighbourIcon() {
        NOTIFYICONDATAW nid = data();
        Shell_NotifyIconW(NIM_DELETE, &nid);
        DestroyWindow(window_);
    }

  private:
    [[nodiscard]] NOTIFYICONDATAW data() const {
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = window_;
        nid.uID = 7;
        return nid;
    }
    HWND window_ = nullptr;
};

// The tray thread's hidden window, found by its class.
HWND tray_window() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND w, LPARAM param) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            wchar_t name[128] = {};
            GetClassNameW(w, name, 128);
            if (pid == GetCurrentProcessId() && std::wstring(name).starts_with(L"tavrune.Tray.")) {
                *reinterpret_cast<HWND*>(param) = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

TEST(EngineOnWindows, StartsHeadlessTicksHearsInputAndQuitsWithinASecondLeavingNoThread) {
    test::EngineTempFolder folder;
    const NeighbourIcon neighbour;
    const int threads_before = thread_count();
    ASSERT_GT(threads_before, 0);

    struct Seen {
        std::atomic<int> f24_down{0};
        std::atomic<int> auto_checks{0};
    };
    auto seen = std::make_shared<Seen>();
    EngineOperations ops = default_engine_operations();
    ops.handle_hook_event = [seen](Engine&, const HookEvent& event) {
        if (const auto* key = std::get_if<hook::Key>(&event); key && key->name == "f24" && key->down) {
            seen->f24_down++;
        }
    };
    ops.start_update_check = [seen](Engine&, bool manual) {
        if (!manual) seen->auto_checks++;
    };

    auto [app_tx, app_rx] = make_channel<AppEvent>();
    auto started = engine_start(std::move(app_tx), make_system_platform({folder.path()}), std::move(ops));
    ASSERT_TRUE(started) << started.error().full_text();
    SharedEngine engine = *started;
    {
        auto e = engine->lock();
        ASSERT_TRUE(e->hooks_thread);
        EXPECT_NE(e->hooks_thread->thread_id(), 0u) << "the hooks are installed";
    }
    // The start does not wait for the tray's report; the engine's tick takes it.
    EXPECT_TRUE(testing::wait_until([&] { return !engine->lock()->tray_start; }, 5s));
    {
        auto e = engine->lock();
        ASSERT_TRUE(e->tray && e->tray->running()) << "the tray icon is up";
    }
    EXPECT_NE(tray_window(), nullptr);
    // Hooks thread, key translator, tray, engine loop and delayed update check.
    EXPECT_GE(thread_count(), threads_before + 5);
    EXPECT_TRUE(std::filesystem::exists(folder / "tavrune_state.json"));

    // The engine ticks: it takes the show flag a second instance would leave.
    test::write_file(folder / "tavrune_show.flag", "");
    EXPECT_TRUE(wait_for<app_event::ShowWindow>(app_rx, 2s));
    EXPECT_FALSE(std::filesystem::exists(folder / "tavrune_show.flag"));

    // Injected input travels hooks thread → key translator → engine loop.
    press_f24();
    EXPECT_TRUE(testing::wait_until([&] { return seen->f24_down.load() == 1; }, 3s));

    // The delayed update check asks 3 s after the start; after it the worker
    // list holds nothing that could hold the quit up.
    EXPECT_TRUE(testing::wait_until([&] { return seen->auto_checks.load() == 1; }, 6s));

    const auto quit_asked = Clock::now();
    shutdown(*engine->lock(), ShutdownMode::Discard, std::nullopt);
    EXPECT_TRUE(wait_for<app_event::Quit>(app_rx, 1s));
    EXPECT_LT(Clock::now() - quit_asked, 1s);

    engine.reset();  // the window closes
    EXPECT_TRUE(testing::wait_until([&] { return thread_count() <= threads_before; }, 1s))
        << thread_count() << " threads left, " << threads_before << " before the start";
    EXPECT_EQ(tray_window(), nullptr) << "the icon and its window are gone";
}

}  // namespace
}  // namespace tav
