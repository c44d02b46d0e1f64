#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>

#include <algorithm>

#include "core/precise_sleep.h"

namespace tav {

namespace {

// Not in MinGW's headers yet.
constexpr DWORD kHighResolutionTimerFlag = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

// One waitable timer per thread, made on the thread's first sleep and closed
// when the thread ends.
struct ThreadTimer {
    HANDLE handle = nullptr;

    ThreadTimer() {
        handle = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimerFlag,
                                        TIMER_MODIFY_STATE | SYNCHRONIZE);
        if (!handle) {
            handle = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_MODIFY_STATE | SYNCHRONIZE);
        }
    }
    ~ThreadTimer() {
        if (handle) CloseHandle(handle);
    }
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;
};

ThreadTimer& thread_timer() {
    thread_local ThreadTimer timer;
    return timer;
}

bool probe_high_resolution() {
    const HANDLE h =
        CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimerFlag, TIMER_MODIFY_STATE | SYNCHRONIZE);
    if (!h) return false;
    CloseHandle(h);
    return true;
}

// Wine's Sleep is a plain sleep of the host, accurate to the millisecond,
// while its waitable timers go through the Wine server and wake late on a
// busy machine; there Sleep serves better.
bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

enum class SleepMethod { HighResolutionTimer, Timer, HostSleep };

SleepMethod sleep_method() {
    static const SleepMethod method = running_under_wine()      ? SleepMethod::HostSleep
                                      : probe_high_resolution() ? SleepMethod::HighResolutionTimer
                                                                : SleepMethod::Timer;
    return method;
}

}  // namespace

bool precise_sleep_has_high_resolution_timer() {
    return sleep_method() != SleepMethod::Timer;
}

void precise_sleep(std::chrono::nanoseconds duration) {
    if (duration <= std::chrono::nanoseconds::zero()) return;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + duration;
    const bool use_timer = sleep_method() != SleepMethod::HostSleep;
    ThreadTimer* timer = use_timer ? &thread_timer() : nullptr;
    // A wait may end a little early; the rest is waited again.
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= std::chrono::nanoseconds::zero()) return;
        if (timer != nullptr && timer->handle != nullptr) {
            const long long units =
                (std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() + 99) / 100;
            LARGE_INTEGER due;
            due.QuadPart = -units;  // relative, in 100 ns units
            if (SetWaitableTimer(timer->handle, &due, 0, nullptr, nullptr, FALSE)) {
                WaitForSingleObject(timer->handle, INFINITE);
                continue;
            }
        }
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        Sleep(static_cast<DWORD>(std::clamp<long long>(ms, 1, 0x7FFFFFFE)));
    }
}

TimerResolutionScope::TimerResolutionScope() {
    if (!precise_sleep_has_high_resolution_timer()) raised_ = timeBeginPeriod(1) == TIMERR_NOERROR;
}

TimerResolutionScope::~TimerResolutionScope() {
    if (raised_) timeEndPeriod(1);
}

}  // namespace tav
