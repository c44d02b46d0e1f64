#pragma once
// The macro record: a name, its steps (JSON key "scripts") and every other
// key kept as free-form properties that travel through unchanged, with the
// typed property readers. Pure; any thread (engine data under its lock).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "steps/step.h"

namespace tav {

struct Macro {
    std::string name;
    std::vector<Step> steps;
    Json properties = Json::object();  // always an object; keys in byte order
};

// The macros of a JSON array (the "macros" of a macro file). One element of
// the wrong shape fails the whole list; Error::detail then holds the JSON
// library's text ("invalid type: integer `1`, expected struct Macro").
Result<std::vector<Macro>> macro_from_value(Json value);

// The macro's JSON object: "name", "scripts" and each property under its key.
Json macro_to_value(const Macro& macro);

// A new macro with the properties "repeat" 1 and "infinite" false.
Macro new_macro(std::string name, std::vector<Step> steps);

// "repeat" when it is an integer that fits signed 64 bits (0 and negative
// included); 1 otherwise.
std::int64_t macro_repeat_count(const Json& properties);

// "repeat_gap" in seconds when present (0.0 when not a number), else "gap"
// by the same rule, else 0.0.
double macro_repeat_gap(const Json& properties);

// "infinite" when it is a boolean; false otherwise.
bool macro_infinite(const Json& properties);

// "on_error" when it is a text, whatever it says; "stop" otherwise.
std::string macro_on_error(const Json& properties);

// Inserts or replaces one property; nothing is checked.
void set_macro_property(Macro& macro, std::string_view key, Json value);

}  // namespace tav
