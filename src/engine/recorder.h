#pragma once
// The recording in progress: live input turned into steps until the
// recording stops. Held in the Engine (none while not recording) and changed
// only under the engine lock.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "steps/step.h"

namespace tav {

struct Recorder {
    using Instant = std::chrono::steady_clock::time_point;

    std::vector<std::string> ignored_keys;  // record, pause and stop keys at the start
    std::vector<Step> steps;
    Instant last_event{};
    std::optional<Instant> last_move;
    std::optional<Instant> last_click;
    std::set<std::string> held_modifiers;
    std::set<std::string> held_buttons;
    std::set<std::string> pressed_keys;  // keys whose press this recording recorded, not yet released
    std::int32_t wheel_remainder = 0;
    bool relative = false;
};

}  // namespace tav
