#include "core/precise_sleep.h"

#ifndef _WIN32

#include <thread>

namespace tav {

// Linux sleeps are already accurate to well under a millisecond.
void precise_sleep(std::chrono::nanoseconds duration) {
    if (duration > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(duration);
}

bool precise_sleep_has_high_resolution_timer() {
    return true;
}

TimerResolutionScope::TimerResolutionScope() = default;
TimerResolutionScope::~TimerResolutionScope() = default;

}  // namespace tav

#endif
