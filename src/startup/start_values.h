#pragma once
// What start-up reads from the command line, the environment and the settings: the
// flags, the macro file argument, the hidden start and the font sizes. Pure; main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace tav::startup {

inline constexpr std::string_view kTrayFlag = "--tray";
inline constexpr std::string_view kSkipUpdateFlag = "--skip-update";
inline constexpr std::string_view kWaitPidFlag = "--wait-pid";

// Flags are whole arguments, compared exactly.
bool has_flag(const std::vector<std::string>& args, std::string_view flag);

// The first argument that does not begin with "-", is not a tavrune: link and whose
// lower-cased text ends with ".tvr" or ".json", as given (not lower-cased).
std::optional<std::string> macro_file_argument(const std::vector<std::string>& args);

// "--tray" among the arguments, or the setting "start_in_tray" is the JSON value true.
bool hidden_start(const std::vector<std::string>& args, const Json& settings);

// The setting "font_size" as a whole number: whole numbers unchanged, fractions cut
// toward zero, out-of-range values saturated; 0 when absent or not a number.
std::int64_t font_size_setting(const Json& settings);

// The preview's font size from its environment value: an optional "+" or "-" and
// decimal digits that fit 64 bits; 10 for anything else (also when absent).
std::int64_t preview_font_size(const std::optional<std::string>& value);

}  // namespace tav::startup
