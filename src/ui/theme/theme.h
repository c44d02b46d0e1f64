#pragma once
// The dark theme every window of the program shares: fonts from the Windows font
// folder, text styles, spacing and widget visuals, scaled by the font size setting and
// by the monitor. Applied on the UI thread while a window is created, outside frames.
#include "ui/theme/context.h"
#include "ui/theme/style.h"

namespace tav::ui {

// Applies the theme to the context: dark preference, separate native windows for
// windows the UI opens, the font families (system fonts read once here) and the style.
void install_theme(UiContext& context, int font_size);

// The same for a context that shares an atlas another window's install_theme baked at
// the same scale: neither reads font files nor bakes.
void install_theme_on_baked_atlas(UiContext& context, int font_size);

// The same theme for another monitor scale (pixels per point); rebakes the fonts when
// the scale changed. install_theme must have run.
void set_pixels_per_point(UiContext& context, float pixels_per_point);

// The font of a text at a design size: 12.5 is monospace, 16 is the bold family, any
// other size proportional, each scaled by the style's Body size over 14.
FontId theme_font(const Style& style, float design_size);

// The theme's style in the toolkit's own terms (pixels = points × pixels_per_point).
void apply_toolkit_style(ImGuiStyle& out, const Style& style, float pixels_per_point);

}  // namespace tav::ui
