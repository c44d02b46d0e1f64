#pragma once
// The shared widgets every screen draws text and buttons with: styled and wrapped text,
// labels with a description, frames, plain, primary, chip and run-bar buttons, the
// on/off switch, menu entries and the separator. Sizes are design points (v × Body / 14
// points). UI thread, inside a frame, into the current window at its cursor.
#include <optional>
#include <string>
#include <string_view>

#include "ui/theme/palette.h"
#include "ui/theme/response.h"
#include "ui/theme/style.h"

namespace tav::ui {

// Text with the font it is shown in.
struct StyledText {
    std::string text;
    FontId font;
};

StyledText styled_text(std::string text, float design_size);
StyledText styled_text_copy(std::string_view text, float design_size);

// A one-line label of styled text in a colour (the toolkit's text colour by default).
Response label(const StyledText& text, Color colour = palette::text);

// A label wrapping at the available width with a line height of 1.45 × its size; with
// `selectable` the user can select it with the pointer and copy with Ctrl+C.
Response wrapped_text(std::string_view text, float design_size, Color colour, bool selectable);

// A title at 14 and, when the description is not empty, the description at 13 below it.
void body_label(std::string_view title, std::string_view description);

// body_label after a gap of max((a − b) / 2, 0) points: centres a title block of height b
// in a row of height a.
void draw_centered_label(float a, float b, std::string_view title, std::string_view description);

// A bar `design_height` points high, filled with the accent colour to `fraction`; without
// a fraction (a length not known yet) a segment runs along it.
void progress_bar(std::optional<float> fraction, float design_height = 12);

// The width a button needs for `text` with 12 design points on each side, at most the
// available width, never below 1.
float fitted_button_width(std::string_view text);

// A fill with an inner margin: no outline, rounding, shadow or outer margin. Margins
// are whole points.
struct Frame {
    Color fill;
    float margin_x = 0;
    float margin_y = 0;
};

Frame theme_frame(const Style& style, Color fill, float horizontal_margin, float vertical_margin);

// A button with the text at the Button size, at least `min_height` design points high;
// accented: accent text and outline.
Response theme_button(std::string_view text, float min_height, bool accented);

// A theme button no wider than the width still available: a longer text wraps onto
// more lines, left-aligned, and the button grows in height instead of running past the
// edge.
Response theme_button_wrapped(std::string_view text, float min_height);

// A filled button with bold text on the fill; sizes in design points.
Response primary_button(std::string_view text, float min_width, float min_height, Color fill);

// The pixel sizes those two buttons take, for placing them before they are drawn.
ImVec2 theme_button_size(std::string_view text, float min_height);
ImVec2 primary_button_size(std::string_view text, float min_width, float min_height);

// The outline of a primary button: the fill darkened to 82 %, alpha 209, premultiplied.
Color primary_outline_color(Color fill);

// A pill-shaped button with text at 12; its selected state shows in text and outline.
Response chip_button(std::string_view text, bool selected);

// The run-bar button: an optional status dot, the label and a key cap with the hint.
Response command_button_with_hint(std::string_view label, std::string_view hint, bool hide_hint, bool active,
                                  bool dot);

// An on/off switch of 42 × 24 design points (36 × 20 compact); a click or the keyboard
// activation flips `on`. The label is its hover text and accessible name.
Response toggle_switch(bool& on, std::string_view label, bool compact);

// An entry of a popup or context menu; true when clicked (never when disabled). A click
// closes the popup it is in.
bool menu_item(std::string_view text, bool enabled);

// A vertical line in an 8 × 24 design-point cell, between groups of a horizontal bar.
void draw_separator();

// The action button of a settings feature row, disabled when the feature is not there.
Response feature_action_button(bool available, std::string_view text);

namespace detail {
// Text broken into lines at the available width, each line `line_height` pixels high;
// optionally centred, optionally selectable.
Response text_lines(std::string_view text, FontId font, Color colour, float line_height, bool selectable,
                    bool centered);
}  // namespace detail

// Opens a context menu or popup with the theme's menu margin; pair with ImGui::EndPopup
// when it returns true.
bool begin_menu_popup(const char* str_id);
bool begin_context_menu(const char* str_id);

}  // namespace tav::ui
