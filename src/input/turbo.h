#pragma once
// Auto-fire: one detached thread per fired button or key that clicks or taps
// at a fixed rate while its shared flag stays set. The engine starts and
// stops them; each thread notices a cleared flag within one period and never
// leaves a button or key held down.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "input/input_synthesis.h"

namespace tav {

// Set: keep firing. Once cleared it is never set again. The engine holds one
// reference in an auto-fire slot, the firing thread the other.
using TurboFlag = std::shared_ptr<std::atomic<bool>>;

[[nodiscard]] TurboFlag new_turbo_flag();

// Empties the slot, clears its flag and lets go of the slot's reference; an
// empty slot stays as it is.
void clear_turbo_flag(TurboFlag& slot);

// The fastest and slowest rates a firing thread accepts: a stored file may
// hold any number, and a rate of zero or below, or a huge one, must not flood
// the input stream.
inline constexpr std::int64_t kTurboMinRate = 1;
inline constexpr std::int64_t kTurboMaxRate = 50;

struct TurboTiming {
    std::chrono::nanoseconds period{};  // from one firing to the next
    std::chrono::nanoseconds hold{};    // how long each press is held
    std::chrono::nanoseconds wait{};    // period - hold: the wait before each firing
    std::uint64_t hold_ms = 0;          // the hold as fired, in whole milliseconds
    friend bool operator==(const TurboTiming&, const TurboTiming&) = default;
};

// The rate clamped to 1..50; hold = the smaller of half the period and the
// cap (25 ms for buttons, 30 ms for keys).
[[nodiscard]] TurboTiming turbo_timing(std::int64_t rate, std::chrono::milliseconds hold_cap);
inline constexpr std::chrono::milliseconds kTurboMouseHoldCap{25};
inline constexpr std::chrono::milliseconds kTurboKeyHoldCap{30};

// The firing loops, on the calling thread, until the flag is cleared: a wait,
// then the press and its hold, each firing one period after the one before.
// The flag is read before each wait and after it, never during a press.
void turbo_mouse_loop(const InputDevices& devices, const std::string& button, const TurboTiming& timing,
                      const std::atomic<bool>& flag);
void turbo_key_loop(const InputDevices& devices, const std::string& key, const TurboTiming& timing,
                    const std::atomic<bool>& flag);

// Start a detached firing thread on the system's devices and return at once.
void spawn_turbo_mouse_thread(std::string button, std::int64_t rate, TurboFlag flag);
void spawn_turbo_key_thread(std::string key, std::int64_t rate, TurboFlag flag);

}  // namespace tav
