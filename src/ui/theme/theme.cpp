/*
 * Builds the theme's style from a font size and installs it in a GUI context. The style is kept in
 * points; pixels come in when it is copied to Dear ImGui's own style and when fonts are baked,
 * both multiplied by the context's pixels per point. An install makes the context current, bakes
 * the fonts if asked, rebuilds the style and applies it. A change of pixels per point repeats the
 * bake and the copy but keeps the style as it stands.
 */
#include "ui/theme/theme.h"

#include <algorithm>
#include <cmath>

namespace tav::ui {

namespace {

ImVec4 vec(Color c) {
    return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

// Sets the colours only; outline width 1, rounding 7 and the other measures stay at the struct's
// defaults, so they do not grow with the theme scale.
WidgetVisuals visuals(Color fill, Color outline, Color text) {
    WidgetVisuals v;
    v.fill = fill;
    v.outline = outline;
    v.text = text;
    return v;
}

void bake_fonts(UiState& state) {
    // Font size 14 at 1.5 pixels per point gives 1.4 * 1.5 = 2.1.
    const float k = theme_scale(state.font_size) * state.pixels_per_point;
    // Generation 0 selects definitions built from the Windows fonts folder; after that the atlas
    // gets its own definitions back with the new scale.
    state.fonts->rebuild(state.fonts->generation() == 0 ? theme_font_definitions(windows_fonts_folder())
                                                        : state.fonts->definitions(),
                         k);
}

// Writes to whichever Dear ImGui context is current, so the caller makes its own current first.
// When fonts are baked, that comes before this call, because the default font is picked from the
// atlas here.
void apply_to_context(UiState& state) {
    ImGuiStyle& st = ImGui::GetStyle();
    apply_toolkit_style(st, state.style, state.pixels_per_point);
    ImGuiIO& io = ImGui::GetIO();
    const FontId body = state.style.text_style(TextStyle::Body);
    io.FontDefault = state.fonts->pick(body.family, body.size * state.pixels_per_point);
}

}  // namespace

// Font size 10 gives scale 1 and 14 gives 1.4; 40 is held to 24 and gives 2.4.
float theme_scale(int font_size) {
    return static_cast<float>(std::clamp(font_size, 8, 24)) / 10.0f;
}

// 16 points at scale 0.8 are 12.8 and become 13; halves round away from zero.
float margin_points(float v) {
    return std::clamp(std::round(v), -128.0f, 127.0f);
}

// Body is 14 * s, so Style::design_unit() gives s back. Only the window and menu margins are
// rounded to whole points.
Style theme_style(float s) {
    Style style;
    style.text_style(TextStyle::Small) = {13 * s, FontFamily::Proportional};
    style.text_style(TextStyle::Body) = {14 * s, FontFamily::Proportional};
    style.text_style(TextStyle::Button) = {14 * s, FontFamily::Proportional};
    style.text_style(TextStyle::Monospace) = {12.5f * s, FontFamily::Monospace};
    style.text_style(TextStyle::Heading) = {16 * s, FontFamily::Bold};

    Spacing& sp = style.spacing;
    sp.item_x = 8 * s;
    sp.item_y = 4 * s;
    sp.button_padding_x = 8 * s;
    sp.button_padding_y = 4 * s;
    sp.interact_height = 32 * s;
    sp.window_margin = margin_points(16 * s);
    sp.menu_margin = margin_points(4 * s);

    Visuals& v = style.visuals;
    v.dark = true;
    v.noninteractive = visuals(palette::window_fill, palette::border, palette::text);
    v.inactive = visuals(palette::widget_fill, palette::border, palette::weak_text);
    v.hovered = visuals(palette::hovered_fill, palette::hover_border, palette::text);
    v.active = visuals(palette::selection, palette::accent, palette::text);
    v.open = visuals(palette::widget_fill, palette::accent, palette::text);
    v.override_text.reset();
    v.selection_fill = palette::selection;
    v.selection_outline = palette::accent;
    v.selection_outline_width = 1.5f;
    v.window_fill = palette::window_fill;
    v.panel_fill = palette::deep_background;
    v.extreme_background = palette::deep_background;
    return style;
}

// The scale is read from the style's Body size, so a style edited in a scope carries its own scale
// along. At font size 14 Body is 19.6 points, d is 1.4, and design size 16 becomes 22.4 bold.
FontId theme_font(const Style& style, float design_size) {
    const float d = style.text_style(TextStyle::Body).size / 14.0f;
    // The exact comparisons work because 12.5 and 16 have exact float values; a computed size that
    // is slightly off falls through to the proportional family.
    if (design_size == 12.5f) return {12.5f * d, FontFamily::Monospace};
    if (design_size == 16.0f) return {16.0f * d, FontFamily::Bold};
    return {design_size * d, FontFamily::Proportional};
}

void apply_toolkit_style(ImGuiStyle& out, const Style& style, float ppp) {
    // Start from the toolkit's dark style so everything the theme leaves alone keeps its
    // defaults (window rounding, shadows, ...), scaled to the monitor.
    out = ImGuiStyle();
    ImGui::StyleColorsDark(&out);
    // Must come before the assignments below, which already include ppp and would otherwise be
    // scaled twice. Starting from a fresh style keeps repeated calls from compounding the scale.
    out.ScaleAllSizes(ppp);

    const Spacing& sp = style.spacing;
    out.ItemSpacing = ImVec2(sp.item_x * ppp, sp.item_y * ppp);
    out.FramePadding = ImVec2(sp.button_padding_x * ppp, sp.button_padding_y * ppp);
    out.WindowPadding = ImVec2(sp.window_margin * ppp, sp.window_margin * ppp);
    out.FrameRounding = style.visuals.inactive.rounding * ppp;
    out.GrabRounding = out.FrameRounding;
    // Borders are set to one pixel whatever the monitor scale.
    out.FrameBorderSize = 1.0f;
    out.PopupBorderSize = 1.0f;

    const Visuals& v = style.visuals;
    ImVec4* c = out.Colors;
    c[ImGuiCol_Text] = vec(v.override_text.value_or(palette::text));
    c[ImGuiCol_TextDisabled] = vec(palette::dim_text);
    c[ImGuiCol_WindowBg] = vec(v.window_fill);
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = vec(v.window_fill);
    c[ImGuiCol_Border] = vec(v.noninteractive.outline);
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    // The three frame colours are equal, so the fill of a built-in field does not react to
    // hovering or editing.
    c[ImGuiCol_FrameBg] = vec(v.extreme_background);
    c[ImGuiCol_FrameBgHovered] = vec(v.extreme_background);
    c[ImGuiCol_FrameBgActive] = vec(v.extreme_background);
    c[ImGuiCol_TitleBg] = vec(v.window_fill);
    c[ImGuiCol_TitleBgActive] = vec(v.window_fill);
    c[ImGuiCol_TitleBgCollapsed] = vec(v.window_fill);
    c[ImGuiCol_MenuBarBg] = vec(v.window_fill);
    c[ImGuiCol_ScrollbarBg] = vec(v.extreme_background);
    c[ImGuiCol_ScrollbarGrab] = vec(palette::hover_border);
    c[ImGuiCol_ScrollbarGrabHovered] = vec(palette::dim_text);
    c[ImGuiCol_ScrollbarGrabActive] = vec(palette::dim_text);
    c[ImGuiCol_CheckMark] = vec(palette::accent);
    c[ImGuiCol_SliderGrab] = vec(palette::accent);
    c[ImGuiCol_SliderGrabActive] = vec(palette::accent);
    c[ImGuiCol_Button] = vec(v.inactive.fill);
    c[ImGuiCol_ButtonHovered] = vec(v.hovered.fill);
    c[ImGuiCol_ButtonActive] = vec(v.active.fill);
    c[ImGuiCol_Header] = vec(v.selection_fill);
    c[ImGuiCol_HeaderHovered] = vec(v.inactive.fill);
    c[ImGuiCol_HeaderActive] = vec(v.selection_fill);
    c[ImGuiCol_Separator] = vec(v.noninteractive.outline);
    c[ImGuiCol_SeparatorHovered] = vec(v.hovered.outline);
    c[ImGuiCol_SeparatorActive] = vec(palette::accent);
    // The grip is transparent until the pointer is on it.
    c[ImGuiCol_ResizeGrip] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ResizeGripHovered] = vec(v.hovered.outline);
    c[ImGuiCol_ResizeGripActive] = vec(palette::accent);
    c[ImGuiCol_Tab] = vec(v.inactive.fill);
    c[ImGuiCol_TabHovered] = vec(v.hovered.fill);
    c[ImGuiCol_TabActive] = vec(v.active.fill);
    c[ImGuiCol_TabUnfocused] = vec(v.inactive.fill);
    c[ImGuiCol_TabUnfocusedActive] = vec(v.active.fill);
    c[ImGuiCol_TableHeaderBg] = vec(v.inactive.fill);
    c[ImGuiCol_TableBorderStrong] = vec(v.noninteractive.outline);
    c[ImGuiCol_TableBorderLight] = vec(v.noninteractive.outline);
    c[ImGuiCol_TextSelectedBg] = vec(v.selection_fill);
    c[ImGuiCol_DragDropTarget] = vec(palette::accent);
    c[ImGuiCol_NavHighlight] = vec(palette::accent);
}

namespace {

void install_theme_fields(UiContext& context, int font_size, bool bake) {
    context.make_current();
    UiState& state = context.state();
    // The native window follows the dark theme; Dear ImGui 1.86 has one viewport per
    // context, so a window the UI opens is always a native window with its own context.
    state.preferences.dark_theme = true;
    state.preferences.embed_viewports = false;
    state.font_size = font_size;
    // Font files are read for the atlas's first bake only; windows that share it, and
    // a theme installed again, reuse what was read (an unchanged scale leaves the
    // baked atlas alone).
    if (bake) bake_fonts(state);
    state.style = theme_style(theme_scale(font_size));
    apply_to_context(state);
}

}  // namespace

void install_theme(UiContext& context, int font_size) {
    install_theme_fields(context, font_size, true);
}

// Skips the bake but still picks the default font from the atlas, so the atlas must have been
// baked before.
void install_theme_on_baked_atlas(UiContext& context, int font_size) {
    install_theme_fields(context, font_size, false);
}

void set_pixels_per_point(UiContext& context, float ppp) {
    context.make_current();
    UiState& state = context.state();
    // Zero, negative and unchanged values leave the state alone, though the context has been made
    // current by then.
    if (ppp <= 0 || ppp == state.pixels_per_point) return;
    // Stored first, because the bake and the style copy both read it from the state.
    state.pixels_per_point = ppp;
    bake_fonts(state);
    apply_to_context(state);
}

}  // namespace tav::ui
