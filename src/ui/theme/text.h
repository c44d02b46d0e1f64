#pragma once
// Fonts and text for the shared widgets: pushing a theme font at any size, measuring,
// wrapping into lines and eliding to a width. UI thread, inside a frame (the pure
// elision works anywhere).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/imgui_inc.h"
#include "ui/theme/style.h"

namespace tav::ui {

// The toolkit draws `font` for the scope; sizes between the baked ones are drawn from
// the next larger baked size.
class FontScope {
  public:
    explicit FontScope(FontId font);
    ~FontScope();
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};

// Size of a font in the toolkit's pixels.
float font_pixels(FontId font);

// One line of text (no wrapping) in a font, in pixels.
ImVec2 measure_text(FontId font, std::string_view text);

// Draws one line of text in a font at `pos` (its top left corner), in pixels.
void draw_text(ImDrawList* list, FontId font, ImVec2 pos, ImU32 colour, std::string_view text);

// A line of wrapped text: a byte range of the original.
struct TextLine {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Breaks at spaces where it can and anywhere inside a word wider than the width;
// explicit line breaks always break. Never returns zero lines.
std::vector<TextLine> wrap_text_lines(FontId font, std::string_view text, float wrap_width);

inline constexpr std::string_view ellipsis = "\u2026";

// The longest start of the first line that fits `max_width` together with "…", or the
// whole text when it fits on one line. Never more than one line; a width of zero or
// less gives "…" alone. `width_of` measures a text in the units of max_width.
std::string elide_to_width(std::string_view text, float max_width,
                           const std::function<float(std::string_view)>& width_of);

// Rounded to 1/32, as the toolkit's layout keeps gaps.
float round_to_32th(float v);

}  // namespace tav::ui
