#pragma once
// The settings object: 29 built-in defaults under the stored values, unknown
// keys carried along, and the machine-local keys ("telemetry", "install_id")
// kept off everything that leaves this PC. Pure; the engine's copy is only
// touched under the engine lock.
#include <string_view>

#include "core/json.h"

namespace tav {

// One JSON object of setting key to value.
using Settings = Json;

inline constexpr std::string_view kMachineLocalSettingKeys[] = {"telemetry", "install_id"};

// A fresh object holding exactly the 29 defaults (integers unsigned).
Settings default_settings();

// The defaults with every stored entry copied over them, whatever its type;
// stored keys unknown here are kept. A stored value that is not an object
// counts as empty.
Settings settings_with_defaults(const Json& stored);

// The key's value when it is a boolean; false otherwise.
bool setting_is_true(const Settings& settings, std::string_view key);

// "turbo_on" when it is a boolean; false otherwise.
bool settings_turbo_on(const Settings& settings);

// A copy without the machine-local keys.
Settings portable_settings(const Settings& settings);

// The incoming settings over the defaults replace `current`, except that the
// machine-local keys stay this PC's: "telemetry" keeps its current boolean
// (false when it has none), "install_id" is dropped, and "macro_dir" keeps its
// current value (the default when it has none).
void replace_settings(Settings& current, const Json& incoming);

}  // namespace tav
