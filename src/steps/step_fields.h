#pragma once
// Lenient readers of step keys (a missing key or a wrong type falls back to
// a default) and the display text of any JSON value, as the describer, the
// runner's log lines and the pixel readers show them. Pure; any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "steps/step.h"

namespace tav {

// The key's value is truthy; false when absent.
bool step_flag(const Step& step, std::string_view key);

// "amount" read as a whole number (floats truncated, saturating); 0 when
// absent or not a number.
std::int64_t step_amount(const Step& step);

// "hold" as a number; 0.0 when absent or not a number.
double step_hold(const Step& step);

// "tol" read as a whole number and clamped to 0..255; 10 when absent or not
// a number.
std::uint8_t step_tol(const Step& step);

// "name" when it is a text (even an empty one), else "이미지".
std::string step_image_label(const Step& step);

// value_display_text of the key's value when present (null included), else
// the default text.
std::string step_field_text(const Step& step, std::string_view key, std::string_view default_text);

// None, True/False, integers in decimal, floats with a point or a signed
// two-digit exponent, strings as they are, arrays "[1, 'a', None]", objects
// "{'a': 'x', 'b': 2}".
std::string value_display_text(const Json& v);

// Strings in quotes with backslash escapes, other values as
// value_display_text shows them.
std::string quote_for_display(const Json& v);

}  // namespace tav
