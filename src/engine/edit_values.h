#pragma once
// Lenient readers of values typed into the macro header and the schedule
// view. Pure; any thread.
#include <optional>
#include <string_view>

#include "core/json.h"

namespace tav {

// A decimal number written as text, white space around it ignored: optional
// sign, digits with an optional fraction and exponent. Infinities and NaN
// read as such; callers that need finite values check.
std::optional<double> decimal_text_value(std::string_view text);

// A JSON number of any form, or a text read by decimal_text_value.
std::optional<double> number_or_decimal_text(const Json& value);

// The values a form leaves when a field was not filled in: absent, null,
// false, a zero number, an empty text, an empty array or object.
bool value_left_empty(const Json* value);

}  // namespace tav
