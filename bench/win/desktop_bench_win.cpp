// Figures of the Windows desktop layer, run under Wine or on Windows:
//   desktop_bench.exe
// wait accuracy, SendInput throughput into a real EDIT control, the hook
// procedures' own time per event, full-screen capture time, and the clicks
// auto-fire at rate 50 gives a real window.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/precise_sleep.h"
#include "hooks/hook_thread.h"
#include "hooks/hook_thread_win.h"
#include "input/input_synthesis.h"
#include "input/turbo.h"
#include "runner/activation_win.h"
#include "runner/target_process_win.h"
#include "screen/screen_capture_win.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Stats {
    double median = 0, p95 = 0, p99 = 0, max = 0;
};

// The vector is taken by value, so sorting leaves the caller's samples in their order. It must not
// be empty: v.size() - 1 would wrap around and v.back() would have nothing to return.
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // The index is cut down to a whole number, with no interpolation between neighbours. With 8
    // samples the median is index 3 (0.5 * 7 = 3.5), the lower of the two middle values, and p95
    // is index 6 (6.65), the second largest. With 30 samples p95 is index 27, the third largest.
    const auto at = [&](double q) {
        return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
    };
    return {at(0.5), at(0.95), at(0.99), v.back()};
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void bench_waits() {
    // Wine's own ntdll exports this function and the one of Windows does not, so finding it tells
    // the two apart. The answer only picks the wording of the heading; the measurements below run
    // the same way on both.
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    std::printf(
        "== wait accuracy (error = slept - asked, ms); precise_sleep uses %s\n",
        wine ? "the host's sleep (Wine)"
             : (tav::precise_sleep_has_high_resolution_timer() ? "a high-resolution waitable timer"
                                                               : "a waitable timer and timeBeginPeriod(1)"));
    // The high-resolution waitable timer on its own, for comparison.
    const HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, 0x2, TIMER_MODIFY_STATE | SYNCHRONIZE);
    // A negative due time means an interval from now, in units of 100 ns: 10 ms becomes -100000.
    // If the timer could not be created or set, the lambda returns at once and its column shows
    // about minus the time asked, near -10 for the 10 ms case.
    const auto timer_sleep = [timer](std::chrono::milliseconds d) {
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(d.count()) * 10000;
        if (timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
            WaitForSingleObject(timer, INFINITE);
    };
    // Lives to the end of the function, so all three ways of waiting are measured under it, the
    // plain Sleep() included.
    const tav::TimerResolutionScope resolution;
    struct Case {
        std::chrono::milliseconds asked;
        int samples;
    };
    // Fewer samples for the longer waits keep the run bearable: each sample waits three times, so
    // the cases take about 6, 12 and 24 seconds.
    for (const Case c : {Case{10ms, 200}, Case{100ms, 40}, Case{1000ms, 8}}) {
        std::vector<double> precise, plain, timed;
        // The three waits take turns within each sample, so a change in the machine's load falls
        // on all of them alike. An error below zero means the wait ended early.
        for (int i = 0; i < c.samples; ++i) {
            auto start = Clock::now();
            timer_sleep(c.asked);
            timed.push_back(ms_since(start) - static_cast<double>(c.asked.count()));
            start = Clock::now();
            tav::precise_sleep(c.asked);
            precise.push_back(ms_since(start) - static_cast<double>(c.asked.count()));
            start = Clock::now();
            Sleep(static_cast<DWORD>(c.asked.count()));
            plain.push_back(ms_since(start) - static_cast<double>(c.asked.count()));
        }
        const Stats p = stats(precise), s = stats(plain), t = stats(timed);
        std::printf(
            "  %5lld ms x%-3d  precise_sleep: median %+.3f  p95 %+.3f  max %+.3f | Sleep(): median %+.3f  "
            "p95 %+.3f | high-res timer: median %+.3f  p95 %+.3f\n",
            static_cast<long long>(c.asked.count()), c.samples, p.median, p.p95, p.max, s.median, s.p95,
            t.median, t.p95);
    }
    if (timer) CloseHandle(timer);
}

void bench_send_input(bool with_hooks) {
    tav::testing::TargetProcess target;
    // SendInput delivers keys to whichever window has the focus, so the target must be in front
    // before the first tap; otherwise the letters would go to another program.
    if (!target.ready() || !tav::activate_window_once(target.main())) {
        std::printf("  target window not ready\n");
        return;
    }
    target.clear_edit();
    std::optional<tav::HookThread> hooks;
    std::thread translator;
    std::atomic<long> hook_events{0};
    if (with_hooks) {
        auto [tx, rx] = tav::make_channel<tav::HookEvent>();
        // The receiver moves into the thread, which counts until recv() gives nothing. The counter
        // is a local of this function held by reference, so the thread has to be joined before
        // returning.
        translator = std::thread([rx = std::move(rx), &hook_events]() mutable {
            while (rx.recv()) ++hook_events;
        });
        hooks.emplace(tav::start_hook_thread(std::move(tx)));
    }
    constexpr int kTaps = 1000;
    std::string expected;
    const auto start = Clock::now();
    for (int i = 0; i < kTaps; ++i) {
        // The letters cycle through a to z, so a dropped or swapped tap shifts the text and shows
        // up in the comparison, which a run of one letter would hide.
        const char c = static_cast<char>('a' + i % 26);
        expected.push_back(c);
        tav::tap_key(std::string(1, c), 0);
    }
    // Covers the sending calls alone. The arrival time below counts from the same start, so it
    // includes the sending.
    const double send_ms = ms_since(start);
    // Until everything is there, or nothing more arrives for 5 s.
    std::string got;
    auto last_change = Clock::now();
    double arrive_ms = 0;
    // The loop waits on length only; the content is compared afterwards. The arrival time moves
    // only when the length changes, so it is good to about one 20 ms poll, and the 5 s of silence
    // that end a lossy run are not counted in it.
    while (got.size() < expected.size() && Clock::now() - last_change < 5s) {
        std::this_thread::sleep_for(20ms);
        std::string now = target.edit_text();
        if (now.size() != got.size()) {
            last_change = Clock::now();
            arrive_ms = ms_since(start);
        }
        got = std::move(now);
    }
    // The min keeps the unsigned subtraction from wrapping when the EDIT holds more text than was
    // sent.
    std::size_t lost = expected.size() - std::min(expected.size(), got.size());
    if (got != expected && lost == 0) lost = 1;  // wrong or reordered text counts as a loss
    if (got != expected) {
        std::size_t i = 0;
        while (i < got.size() && got[i] == expected[i]) ++i;
        std::printf("    first difference at %zu of %zu received\n", i, got.size());
    }
    std::printf(
        "  %s: %d taps (2 SendInput calls each) sent in %.1f ms (%.0f taps/s), all in the EDIT after %.1f "
        "ms; "
        "lost %zu%s\n",
        with_hooks ? "with our hooks installed" : "without hooks          ", kTaps, send_ms,
        kTaps * 1000.0 / send_ms, arrive_ms, lost, got == expected ? ", text exact" : ", TEXT DIFFERS");
    if (hooks) {
        // The hook thread stops first so that the receiver can run dry and the join can return.
        // After the join the count is final.
        tav::stop_hook_thread(*hooks);
        translator.join();
        std::printf("    the hooks saw %ld events\n", hook_events.load());
    }
}

void bench_hook_procedures() {
    std::printf("== hook procedure time per event (direct calls, a translator-side receiver draining)\n");
    auto [tx, rx] = tav::make_channel<tav::HookEvent>();
    std::thread drain([rx = std::move(rx)]() mutable {
        while (rx.recv()) {
        }
    });
    // Has to come before the runs below, so that the procedures called directly have a channel to
    // send into, as they would with hooks installed.
    tav::set_hook_sender(std::move(tx));
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    const auto run = [&](const char* name, auto call) {
        constexpr int kCalls = 200000;
        std::vector<double> us;
        us.reserve(kCalls);
        for (int i = 0; i < kCalls; ++i) {
            LARGE_INTEGER a, b;
            QueryPerformanceCounter(&a);
            call(i);
            QueryPerformanceCounter(&b);
            // Ticks to microseconds: at a frequency of 10,000,000 per second, 25 ticks are 2.5 us.
            // Storing the sample falls outside the timed span.
            us.push_back(static_cast<double>(b.QuadPart - a.QuadPart) * 1e6 /
                         static_cast<double>(freq.QuadPart));
        }
        const Stats s = stats(us);
        std::printf("  %-30s median %.2f us  p99 %.2f us  max %.1f us  (%d calls)\n", name, s.median, s.p99,
                    s.max, kCalls);
    };
    run("keyboard, named key", [](int i) {
        KBDLLHOOKSTRUCT k{};
        k.vkCode = 'A';
        k.scanCode = 0x1E;
        // Even calls are presses and odd ones releases. The message stays WM_KEYDOWN throughout,
        // so the flag alone marks the difference.
        k.flags = (i & 1) ? LLKHF_UP : 0;
        tav::keyboard_hook_proc(HC_ACTION, WM_KEYDOWN, reinterpret_cast<LPARAM>(&k));
    });
    run("keyboard, layout key (3 reads)", [](int i) {
        KBDLLHOOKSTRUCT k{};
        k.vkCode = VK_OEM_2;
        k.scanCode = 0x35;
        k.flags = (i & 1) ? LLKHF_UP : 0;
        tav::keyboard_hook_proc(HC_ACTION, WM_KEYDOWN, reinterpret_cast<LPARAM>(&k));
    });
    // This row and the next time parts of the work on their own, to set against the full keyboard
    // rows.
    run("event copy and send alone", [](int i) {
        tav::send_hook_event(tav::hook::RawKey{65, 0x1E, false, (i & 1) == 0, false, 0});
    });
    run("CallNextHookEx alone", [](int) {
        // CallNextHookEx ignores its hook handle, so null will do here although no hook is
        // installed.
        KBDLLHOOKSTRUCT k{};
        CallNextHookEx(nullptr, HC_ACTION, WM_KEYDOWN, reinterpret_cast<LPARAM>(&k));
    });
    run("mouse move", [](int i) {
        MSLLHOOKSTRUCT m{};
        // The point changes with every call, so no two moves in a row carry the same position.
        m.pt = {i % 1280, i % 1024};
        tav::mouse_hook_proc(HC_ACTION, WM_MOUSEMOVE, reinterpret_cast<LPARAM>(&m));
    });
    run("mouse button", [](int i) {
        MSLLHOOKSTRUCT m{};
        m.pt = {10, 10};
        tav::mouse_hook_proc(HC_ACTION, (i & 1) ? WM_LBUTTONUP : WM_LBUTTONDOWN,
                             reinterpret_cast<LPARAM>(&m));
    });
    // An empty sender replaces the one set above, which lets the draining thread's recv() end.
    // Joining before this would wait forever.
    tav::set_hook_sender({});
    drain.join();
}

void bench_capture() {
    const tav::CaptureRect screen = tav::virtual_screen_rect();
    std::vector<double> ms;
    for (int i = 0; i < 30; ++i) {
        const auto start = Clock::now();
        const auto image = tav::capture_screen_region(screen);
        // Taken before the result is checked, so only the capture itself is timed; one failure
        // abandons the whole part without figures.
        ms.push_back(ms_since(start));
        if (!image) {
            std::printf("  capture failed: %s\n", image.error().message.c_str());
            return;
        }
    }
    const Stats s = stats(ms);
    // The virtual screen can begin at negative coordinates when a monitor lies left of or above
    // the primary one, so the size comes from differences.
    std::printf("== full-screen capture %dx%d: median %.2f ms  p95 %.2f ms  max %.2f ms (30 captures)\n",
                screen.right - screen.left, screen.bottom - screen.top, s.median, s.p95, s.max);
}

// Auto-fire's left clicks at rate 50 (every 20 ms, 10 ms held) for two seconds over the
// target window, with the program's hooks installed as they are while it runs: the
// gaps between the presses as the window stamped them.
void bench_auto_fire() {
    tav::testing::TargetProcess target;
    if (!target.ready()) {
        std::printf("  target window not ready\n");
        return;
    }
    auto [tx, rx] = tav::make_channel<tav::HookEvent>();
    std::thread translator([rx = std::move(rx)]() mutable {
        while (rx.recv()) {
        }
    });
    tav::HookThread hooks = tav::start_hook_thread(std::move(tx));
    // The clicks land wherever the cursor is, so a point of the target window is turned into
    // screen coordinates and the cursor put there before auto-fire starts.
    const POINT p = target.screen_point(460, 220);
    SetCursorPos(p.x, p.y);
    // Presses the window had already recorded are left out of both the count and the gaps.
    const std::size_t before = target.events_named("ldown").size();
    tav::TurboFlag slot = tav::new_turbo_flag();
    tav::spawn_turbo_mouse_thread("left", 50, slot);
    std::this_thread::sleep_for(2s);
    tav::clear_turbo_flag(slot);
    // Gives the last clicks time to reach the window and be recorded before its list is read, with
    // the hooks still in place.
    std::this_thread::sleep_for(500ms);
    tav::stop_hook_thread(hooks);
    translator.join();
    const auto downs = target.events_named("ldown");
    std::vector<double> gaps;
    // Starts one past the first new press, so each gap lies between two presses of this run: 100
    // presses give 99 gaps. Fewer than two leave the list empty, which stats() cannot take, hence
    // the check below.
    for (std::size_t i = before + 1; i < downs.size(); ++i)
        gaps.push_back(static_cast<double>(downs[i].c - downs[i - 1].c));
    if (gaps.empty()) {
        std::printf("== auto-fire at rate 50: no clicks arrived\n");
        return;
    }
    const Stats s = stats(gaps);
    std::printf(
        "== auto-fire at rate 50 for 2 s: %zu presses; gap between presses median %.0f ms  p95 %.0f ms  max "
        "%.0f ms (20 asked)\n",
        downs.size() - before, s.median, s.p95, s.max);
}

}  // namespace

// With no argument every part runs; otherwise the parts named: waits, input,
// hooks, capture, autofire.
int main(int argc, char** argv) {
    // Names must match exactly. An unknown one selects nothing and prints no message.
    const auto wanted = [&](const char* part) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == part) return true;
        }
        return false;
    };
    if (wanted("waits")) bench_waits();
    if (wanted("input")) {
        std::printf("== SendInput throughput: 1000 key taps by scan code into the target's EDIT\n");
        bench_send_input(false);
        bench_send_input(true);
    }
    if (wanted("hooks")) bench_hook_procedures();
    if (wanted("capture")) bench_capture();
    if (wanted("autofire")) bench_auto_fire();
    // Reached whatever the parts report: a target that is not ready or a failed capture shows only
    // in the printed text, not in the exit code.
    return 0;
}
