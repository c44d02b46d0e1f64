#pragma once
// Small drawing pieces the step editor's form, fields and capture panels share: labels
// centred on the 32-point row of the fields, and hint lines. UI thread, inside a frame.
#include <string_view>

#include "ui/theme/palette.h"
#include "ui/theme/response.h"

namespace tav::ui::editor_parts {

// Height of a field row in design points.
inline constexpr float kRowHeight = 32;

// A label at `design_size` in `colour`, centred vertically on a field row; recorded in
// the widget probe under its text.
Response row_label(std::string_view text, Color colour = palette::text, float design_size = 14);

// A plain label at the Body size, not centred on a row.
Response plain_label(std::string_view text, Color colour = palette::text, float design_size = 14);

// A dim hint at 12 points that wraps at the available width.
void hint_line(std::string_view text);

// The available width of the current row, or `fallback` pixels when it is unbounded.
float available_width(float fallback);

}  // namespace tav::ui::editor_parts
