/*
 * Works out the timing of auto-fire and runs it on a thread of its own. A rate becomes a period, a
 * hold and a wait; one shared loop keeps that schedule and calls a mouse or key action at each
 * firing. The shared flag is the only link between the starter and the thread, and clearing it is
 * how the loop ends.
 */
#include "input/turbo.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/precise_sleep.h"
#include "core/thread.h"

namespace tav {

TurboFlag new_turbo_flag() {
    return std::make_shared<std::atomic<bool>>(true);
}

void clear_turbo_flag(TurboFlag& slot) {
    if (!slot) return;
    // The store must come before the reset: the firing thread holds its own reference, so dropping
    // this one alone would leave it firing.
    slot->store(false);
    slot.reset();
}

TurboTiming turbo_timing(std::int64_t rate, std::chrono::milliseconds hold_cap) {
    const std::int64_t r = std::clamp(rate, kTurboMinRate, kTurboMaxRate);
    const double seconds = 1.0 / static_cast<double>(r);
    TurboTiming t;
    // Rounded to the nearest nanosecond. Rate 30 gives a period of 33333333 ns, a hold of 16666666
    // ns and hold_ms 16; rate 10 with the 25 ms cap gives 100 ms, split into hold 25 and wait 75.
    t.period = std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9 + 0.5));
    t.hold = std::min<std::chrono::nanoseconds>(t.period / 2, hold_cap);
    t.wait = t.period - t.hold;
    t.hold_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t.hold).count());
    return t;
}

namespace {

// Fires on a fixed schedule: each firing is one period after the last, so the
// time a press takes to go through (a slow hook of another program, say)
// does not stretch the period. A firing that falls behind is not made up
// with a burst.
template <class Fire>
void fire_every_period(const InputDevices& devices, const TurboTiming& timing, const std::atomic<bool>& flag,
                       Fire fire) {
    auto next = devices.sink.now() + timing.wait;
    while (flag.load()) {
        devices.sink.sleep(next - devices.sink.now());
        // The flag may have been cleared during the sleep; without this second look one more press
        // would follow the stop.
        if (!flag.load()) break;
        fire();
        next += timing.period;
        const auto now = devices.sink.now();
        // If 100 ms was due and it is already 250 ms, the schedule restarts at 250: one firing at
        // once, the next a full period later.
        if (next < now) next = now;
    }
}

}  // namespace

void turbo_mouse_loop(const InputDevices& devices, const std::string& button, const TurboTiming& timing,
                      const std::atomic<bool>& flag) {
    fire_every_period(devices, timing, flag, [&] { click_button(devices, button, timing.hold_ms); });
}

void turbo_key_loop(const InputDevices& devices, const std::string& key, const TurboTiming& timing,
                    const std::atomic<bool>& flag) {
    fire_every_period(devices, timing, flag, [&] {
        send_key(devices, key, true);
        devices.sink.sleep_ms(timing.hold_ms);
        // Sent without looking at the flag, so a stop during the hold still lets the key go.
        send_key(devices, key, false);
    });
}

namespace {

template <class Loop>
void spawn_firing_thread(std::string target, TurboTiming timing, TurboFlag flag, Loop loop) {
    if (!flag) return;
    const auto started = system_thread_starter().start(
        "", [target = std::move(target), timing, flag = std::move(flag), loop]() mutable noexcept {
            try {
                const TimerResolutionScope resolution;
                loop(system_input_devices(), target, timing, *flag);
            } catch (...) {
                // Nothing here allocates after the start; the thread just ends.
            }
        });
    if (!started)
        std::fprintf(stderr, "연타 스레드를 시작할 수 없습니다: %s\n", started.error().message.c_str());
}

}  // namespace

void spawn_turbo_mouse_thread(std::string button, std::int64_t rate, TurboFlag flag) {
    spawn_firing_thread(std::move(button), turbo_timing(rate, kTurboMouseHoldCap), std::move(flag),
                        &turbo_mouse_loop);
}

void spawn_turbo_key_thread(std::string key, std::int64_t rate, TurboFlag flag) {
    spawn_firing_thread(std::move(key), turbo_timing(rate, kTurboKeyHoldCap), std::move(flag),
                        &turbo_key_loop);
}

}  // namespace tav
