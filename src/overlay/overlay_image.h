#pragma once
// Every picture the overlay shows, composed in memory: text panels (toast, run
// status, selection hint and size label), badge discs, the dimmed selection
// picture, and where each panel goes on its monitor. Pure; the overlay thread
// calls it, tests render with a font of their own.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/system_font.h"
#include "screen/pixel_image.h"

namespace tav::overlay {

// Straight-alpha RGBA pixels, rows top to bottom.
using RgbaImage = PixelImage;

// The faces of one family in look-up order: a character missing from the
// first face is drawn with the first later face that has it.
struct FontFamilyFaces {
    std::vector<std::shared_ptr<const ui::SystemFont>> faces;
    [[nodiscard]] bool empty() const { return faces.empty(); }
};

struct OverlayFonts {
    FontFamilyFaces regular;
    FontFamilyFaces bold;
};

// The window's own families (the same files and fallbacks), loaded once per
// process on first use; families without any font file stay empty.
const OverlayFonts& system_overlay_fonts();

// The families from the theme's fonts in `fonts_folder`.
OverlayFonts load_overlay_fonts(const std::filesystem::path& fonts_folder);

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(Rgb, Rgb) = default;
};

inline constexpr Rgb kPanelFill{0x16, 0x16, 0x18};
inline constexpr Rgb kPanelBorder{0x26, 0x26, 0x2a};
inline constexpr Rgb kTextColour{0xe4, 0xe4, 0xe7};
inline constexpr Rgb kAccent{0x2d, 0xd4, 0xbf};

inline constexpr float kGlyphPixels = 15.0f;
inline constexpr int kLinePitch = 19;
inline constexpr int kMarginX = 14;
inline constexpr int kMarginY = 8;
inline constexpr int kCornerRadius = 9;
inline constexpr std::string_view kEllipsis = "…";

// Width of the text on one line at `pixels`: advances plus kerning between
// neighbours of the same face; 0 for an empty text or an empty family.
double measure_text_width(const FontFamilyFaces& family, float pixels, std::string_view text);

// The lines a panel shows: the text's lines up to the number that fit the
// height, each cut with "…" to fit the width (empty when not even "…" fits).
std::vector<std::string> panel_lines(const OverlayFonts& fonts, std::string_view text, int max_width,
                                     int max_height, bool bold);

// A rounded panel holding the text's lines, cut to fit max_width × max_height
// (each at least 1). Without any font: one opaque pixel of the panel fill.
RgbaImage render_overlay_image(const OverlayFonts& fonts, std::string_view text, int max_width, int max_height,
                               bool bold, bool accent);

// A d × d disc in the colour, its edge smoothed by 16 samples a pixel.
RgbaImage badge_disc(int diameter, Rgb colour);

// Red, green and blue of every pixel times 0.48, alpha kept.
RgbaImage dim_image(const RgbaImage& image);

// The colour of a badge for its key ("rec", "turbo") and state ("idle", "on",
// "fire", optionally behind "auto_"); none when the badge is not shown.
std::optional<Rgb> badge_colour(std::string_view key, std::string_view value);

// Lays `top` over `base` at (x, y) by the source-over rule, clipped to `base`.
void blend_over(RgbaImage& base, const RgbaImage& top, int x, int y);

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    [[nodiscard]] int width() const { return right - left; }
    [[nodiscard]] int height() const { return bottom - top; }
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct ScreenPos {
    int x = 0, y = 0;
    friend bool operator==(const ScreenPos&, const ScreenPos&) = default;
};

// Where each window goes, in screen pixels, for a panel of width × height.
ScreenPos place_toast(const ScreenRect& work, int width, int height);
ScreenPos place_run_text(const ScreenRect& work, ScreenPos pointer, int width, int height);
// The k-th shown badge (k from 0, "rec" before "turbo").
ScreenPos place_badge(const ScreenRect& work, ScreenPos pointer, int diameter, int k);
int badge_diameter(const ScreenRect& work);
// Both relative to `origin` (the virtual desktop's top-left corner).
ScreenPos place_selection_hint(const ScreenRect& work, int width, int height, ScreenPos origin);
ScreenPos place_size_label(const ScreenRect& work, ScreenPos current, int width, int height, ScreenPos origin);

// The largest size a panel may take on a work area: its size, at least 1 each way.
ScreenPos panel_limit(const ScreenRect& work);

// What the selection picture is made of.
struct SelectionPicture {
    const RgbaImage* screenshot = nullptr;  // alpha 255
    const RgbaImage* dimmed = nullptr;
    ScreenRect desktop;  // the virtual desktop
    bool dragging = false;
    ScreenPos anchor, current;
    const RgbaImage* hint = nullptr;
    ScreenPos hint_at;  // relative to the desktop's corner
    // The work area of the monitor nearest to the current point (size label).
    ScreenRect label_work;
};

// "{w} × {h} px" for a drag from anchor to current.
std::string size_label_text(ScreenPos anchor, ScreenPos current);

RgbaImage compose_selection_picture(const OverlayFonts& fonts, const SelectionPicture& picture);

// Whether `screen` still holds some of a layer that showed `layer` over `under` (three
// pictures of one size): a pixel where the layer's colour differed from what lay under
// it and the screen shows the layer's colour. Alpha is ignored; pictures of different
// sizes hold nothing of each other.
bool layer_left_on_screen(const RgbaImage& screen, const RgbaImage& layer, const RgbaImage& under);

}  // namespace tav::overlay
