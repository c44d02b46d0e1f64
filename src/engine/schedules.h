#pragma once
// Macro schedules: the "schedule" property set from the schedule view, and
// the check of the engine tick that starts the first due macro and writes
// its bookkeeping. Engine lock held (UI jobs, the engine loop).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "steps/macro.h"

namespace tav {

struct Engine;

// Starts at most one macro whose schedule is due ("daily" at its minute,
// "interval" after its period), after writing "last" / "last_ts" into the
// schedule; a start that fails is reported in the run log only.
void run_due_schedule(Engine& engine);

// Stores the edited schedule (mode "off", "daily" or "interval") with one
// undo entry; the refusal text when a field does not fit, with nothing
// changed.
std::optional<std::string> apply_schedule_command(Engine& engine, std::size_t macro_index,
                                                  const Json& edited);

// A copy of the macro's schedule object; {"mode": "off"} when there is none.
Json macro_schedule(const std::vector<Macro>& macros, std::size_t index);

}  // namespace tav
