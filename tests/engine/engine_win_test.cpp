// The real engine on Windows (under Wine in the test bed), headless: real
// hooks and key translator, the system clock and threads, no window. It must
// start, tick, hear injected input, and quit within a second of the request
// leaving no thread of its own behind.
#include <windows.h>
// windows.h first: tlhelp32.h needs its types.
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "engine/shutdown.h"
#include "engine/start.h"
#include "engine/system_platform.h"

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

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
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

TEST(EngineOnWindows, StartsHeadlessTicksHearsInputAndQuitsWithinASecondLeavingNoThread) {
    test::EngineTempFolder folder;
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
    // Hooks thread, key translator, engine loop and delayed update check.
    EXPECT_GE(thread_count(), threads_before + 4);
    EXPECT_TRUE(std::filesystem::exists(folder / "tavrune_state.json"));

    // The engine ticks: it takes the show flag a second instance would leave.
    test::write_file(folder / "tavrune_show.flag", "");
    EXPECT_TRUE(wait_for<app_event::ShowWindow>(app_rx, 2s));
    EXPECT_FALSE(std::filesystem::exists(folder / "tavrune_show.flag"));

    // Injected input travels hooks thread → key translator → engine loop.
    press_f24();
    EXPECT_TRUE(eventually([&] { return seen->f24_down.load() == 1; }, 3s));

    // The delayed update check asks 3 s after the start; after it the worker
    // list holds nothing that could hold the quit up.
    EXPECT_TRUE(eventually([&] { return seen->auto_checks.load() == 1; }, 6s));

    const auto quit_asked = Clock::now();
    shutdown(*engine->lock(), ShutdownMode::Discard, std::nullopt);
    EXPECT_TRUE(wait_for<app_event::Quit>(app_rx, 1s));
    EXPECT_LT(Clock::now() - quit_asked, 1s);

    engine.reset();  // the window closes
    EXPECT_TRUE(eventually([&] { return thread_count() <= threads_before; }, 1s))
        << thread_count() << " threads left, " << threads_before << " before the start";
}

}  // namespace
}  // namespace tav
