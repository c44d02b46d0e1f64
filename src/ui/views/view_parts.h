#pragma once
// Small drawing pieces the side view bodies share: body labels that tests can find,
// a row label centred beside a 32-high field, selectable list entries, a clamped whole
// number field and the one-line or memo text field. Main thread, inside the frame.
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/theme/palette.h"
#include "ui/theme/response.h"

namespace tav::ui {

// The body style's label (14) in a colour.
Response view_label(std::string_view text, Color colour = palette::text);

// A label for a left-to-right row whose other items are 32 design points high: centred
// vertically against them; the next item follows on the same line.
void row_label(std::string_view text);

// A selectable entry of a list, shown selected when `selected`; the tooltip when not empty.
Response selectable_entry(std::string_view id, std::string_view text, bool selected, std::string_view tooltip);

// A whole-number field kept within [lo, hi], 72.8 design points wide.
Response bounded_number_field(std::string_view id, std::int64_t& value, std::int64_t lo, std::int64_t hi);

// A text field min(560, available) wide: one line with the hint, or several lines
// (four high at first) where Enter adds a line break.
Response view_text_field(std::string_view id, std::string& text, std::string_view hint, bool multi_line);

// The field was left with Enter in this frame (a one-line field's confirm).
bool confirmed_with_enter(const Response& field);

}  // namespace tav::ui
