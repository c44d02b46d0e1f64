#pragma once
// The theme's style record: text styles, spacing and widget visuals per interaction
// state, all in points. Plain data; the UI thread edits the live copy
// of each GUI context in scopes.
#include <array>
#include <optional>

#include "ui/theme/fonts.h"
#include "ui/theme/palette.h"

namespace tav::ui {

enum class TextStyle { Small, Body, Button, Monospace, Heading };

// A font as the theme names it: a size in points and a family.
struct FontId {
    float size = 14;
    FontFamily family = FontFamily::Proportional;
    friend bool operator==(const FontId&, const FontId&) = default;
};

struct WidgetVisuals {
    Color fill;     // also the weak fill
    Color outline;  // 1.0 wide unless changed in a scope
    Color text;
    float outline_width = 1;
    float text_width = 1;
    float rounding = 7;
    float expansion = 0;
};

struct Visuals {
    bool dark = true;
    WidgetVisuals noninteractive;
    WidgetVisuals inactive;
    WidgetVisuals hovered;
    WidgetVisuals active;
    WidgetVisuals open;
    std::optional<Color> override_text;
    Color selection_fill;
    Color selection_outline;
    float selection_outline_width = 1.5f;
    Color window_fill;
    Color panel_fill;
    Color extreme_background;
};

struct Spacing {
    float item_x = 8, item_y = 4;
    float button_padding_x = 8, button_padding_y = 4;
    float interact_height = 32;  // minimum height of interactive widgets
    float window_margin = 16;    // whole points
    float menu_margin = 4;       // whole points
};

struct Style {
    std::array<FontId, 5> text_styles{};
    Spacing spacing;
    Visuals visuals;

    [[nodiscard]] const FontId& text_style(TextStyle s) const {
        return text_styles[static_cast<std::size_t>(s)];
    }
    [[nodiscard]] FontId& text_style(TextStyle s) { return text_styles[static_cast<std::size_t>(s)]; }
    // Points per design point: the Body size over 14.
    [[nodiscard]] float design_unit() const { return text_style(TextStyle::Body).size / 14.0f; }
};

// The theme's scale for a font size setting: clamp(font size, 8, 24) / 10.
float theme_scale(int font_size);

// The theme's style at scale s (sizes in points).
Style theme_style(float s);

// A whole number of points saturated to -128..127, as the toolkit keeps margins.
float margin_points(float v);

}  // namespace tav::ui
