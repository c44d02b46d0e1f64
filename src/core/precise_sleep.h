#pragma once
// Sleeps of the calling thread with about a millisecond of accuracy: key
// holds, typing delays, auto-fire periods and run waits. On Windows a
// high-resolution waitable timer per thread (under Wine the host's own
// sleep); where the system has no such timer, a TimerResolutionScope raises
// the system timer to 1 ms while it lives.
#include <chrono>
#include <cstdint>

namespace tav {

// Sleeps `duration` (nothing for zero or less).
void precise_sleep(std::chrono::nanoseconds duration);

// True when waits are accurate to the millisecond by themselves (a
// high-resolution waitable timer, Windows 10 1803 and later, or Wine);
// false where they depend on the system timer's period.
[[nodiscard]] bool precise_sleep_has_high_resolution_timer();

// While any scope lives and the system has no high-resolution waitable timer,
// the system timer runs at 1 ms (timeBeginPeriod); otherwise it does nothing.
// A run and every auto-fire thread hold one.
class TimerResolutionScope {
  public:
    TimerResolutionScope();
    ~TimerResolutionScope();
    TimerResolutionScope(const TimerResolutionScope&) = delete;
    TimerResolutionScope& operator=(const TimerResolutionScope&) = delete;

  private:
    bool raised_ = false;
};

}  // namespace tav
