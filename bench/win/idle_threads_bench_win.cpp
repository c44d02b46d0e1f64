// CPU time of the overlay and tray threads at rest, read with GetThreadTimes:
// both are started as the engine starts them, shown nothing, and left alone
// for SECONDS (default 30). Run under Wine or on Windows:
//
//   wine idle_threads_bench.exe [SECONDS]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/handshake.h"
#include "overlay/overlay_thread.h"
#include "tray/tray_thread.h"

namespace {

// The thread that owns a window of this process whose class starts with `prefix`.
DWORD owner_of_class(const std::wstring& prefix) {
    struct Search {
        std::wstring prefix;
        DWORD thread = 0;
    } search{prefix};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD pid = 0;
            const DWORD tid = GetWindowThreadProcessId(w, &pid);
            wchar_t name[128] = {};
            GetClassNameW(w, name, 128);
            if (pid == GetCurrentProcessId() && std::wstring(name).starts_with(s->prefix)) {
                s->thread = tid;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.thread;
}

double cpu_ms(HANDLE thread) {
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(thread, &created, &ended, &kernel, &user)) return -1;
    auto ms = [](FILETIME t) { return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4; };
    return ms(kernel) + ms(user);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tav;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;

    auto [overlay_tx, overlay_thread] = overlay::spawn_overlay_thread();
    // A toast of 50 ms makes the overlay's window, so its thread can be found; then nothing is shown.
    overlay_tx.send(overlay_msg::Toast{"잠시", 50});

    auto [commands_tx, commands_rx] = make_channel<TrayCommand>();
    auto [updates_tx, updates_rx] = make_channel<TrayUpdate>();
    auto [report_tx, report_rx] = make_handshake<TrayStartResult>();
    std::thread tray([c = std::move(commands_tx), r = std::move(report_tx), u = std::move(updates_rx)]() mutable {
        tray::tray_thread(std::move(c), std::move(r), std::move(u), {"매크로"});
    });
    const auto report = report_rx.wait();
    if (!report || !*report) std::printf("tray did not start\n");

    Sleep(1000);
    const DWORD overlay_id = owner_of_class(L"tavrune.Overlay.");
    const DWORD tray_id = owner_of_class(L"tavrune.Tray.");
    HANDLE overlay = OpenThread(THREAD_QUERY_INFORMATION, FALSE, overlay_id);
    HANDLE tray_handle = OpenThread(THREAD_QUERY_INFORMATION, FALSE, tray_id);
    const double o0 = cpu_ms(overlay), t0 = cpu_ms(tray_handle);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    const double o1 = cpu_ms(overlay), t1 = cpu_ms(tray_handle);
    std::printf("over %d s at rest:\n", seconds);
    std::printf("  overlay thread %lu: %.1f ms CPU, %.4f %% of one core\n", overlay_id, o1 - o0,
                (o1 - o0) / (seconds * 10.0));
    std::printf("  tray thread    %lu: %.1f ms CPU, %.4f %% of one core\n", tray_id, t1 - t0,
                (t1 - t0) / (seconds * 10.0));
    CloseHandle(overlay);
    CloseHandle(tray_handle);
    updates_tx.reset();
    tray.join();
    overlay_tx.reset();
    if (overlay_thread) (void)overlay_thread->join();
    return 0;
}
