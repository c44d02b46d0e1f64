#pragma once
// The step record: a JSON object whose "type" names one of 17 kinds, read by
// key wherever it is used, and the small value readers shared by the
// normaliser, the runner, the describer and the engine. Pure; any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace tav {

// A step is a JSON object; steps are never turned into typed records.
using Step = Json;

inline constexpr std::array<std::string_view, 17> kStepKinds = {
    "key",        "text",       "delay",      "mouse",    "run",     "call",
    "activate",   "wait_pixel", "find_image", "if_start", "else",    "if_end",
    "loop_start", "loop_end",   "data_start", "data_end", "divider",
};

// The step's "type" when it is a text, else the empty text.
std::string_view step_kind(const Step& step);

// Whole number of a value: signed integers as they are, unsigned ones up to
// the signed maximum, and texts that hold an optionally signed run of ASCII
// digits (Unicode white space around it is ignored). Floats are refused,
// even 5.0.
std::optional<std::int64_t> value_as_int(const Json& v);

// Four integers (signed or unsigned form, each within signed 32 bits) from
// an array of exactly four; the search area of image steps and the window
// geometry of the state file.
std::optional<std::array<std::int32_t, 4>> parse_region(const Json* v);

// Absent and null are false; a number is true when it is not zero; a text,
// array or object when it is not empty. The texts "false" and "0" are true.
bool value_truthy(const Json* v);
inline bool value_truthy(const Json& v) {
    return value_truthy(&v);
}

// "up" becomes "release" and "down" becomes "press"; anything else, in any
// case, is returned unchanged. Key and mouse actions share it.
std::string normalize_key_action(std::string_view action);

// The object held by a value that callers know to be an object.
const Json::object_t& expect_object(const Json& v);

}  // namespace tav
