/*
 * Draws text panels, badges and the selection picture into straight-alpha RGBA buffers in memory,
 * and works out where they go on the screen. Text takes one path: a font family is picked, the
 * text is split into lines, each line is cut to the room and laid out, and its glyph coverage is
 * blended onto the panel. Measuring and drawing share the same layout, so a panel's width agrees
 * with what is drawn in it. The faces of a family are in order of preference, and the first one
 * also sets the baseline.
 */
#include "overlay/overlay_image.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "core/utf8.h"
#include "fonts/font_files.h"

namespace tav::overlay {

namespace {

// One character laid out: the face that draws it, its glyph, and what it adds
// to the pen (kerning against the previous character, then its advance).
struct Placed {
    // Indexes both the family's faces and Layout's scales_, which run in parallel.
    std::size_t face = 0;
    int glyph = 0;
    double kern = 0;
    double advance = 0;
};

// Font units to pixels, so that ascent to descent spans `pixels`. The descent is normally
// negative, hence the subtraction: ascent 1900, descent -500 and 18 pixels give 18 / 2400 =
// 0.0075. A font with no height gets scale 0 instead of a division by zero.
double face_scale(const ui::SystemFont& font, float pixels) {
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font.info, &ascent, &descent, &gap);
    const int span = ascent - descent;
    return span > 0 ? pixels / static_cast<double>(span) : 0.0;
}

// The first face that has the character wins. stb_truetype reports a character the font lacks as
// glyph 0, so 0 sends the search on to the next face.
std::pair<std::size_t, int> find_glyph(const FontFamilyFaces& family, char32_t cp) {
    for (std::size_t i = 0; i < family.faces.size(); ++i) {
        const int glyph = stbtt_FindGlyphIndex(&family.faces[i]->info, static_cast<int>(cp));
        if (glyph != 0) return {i, glyph};
    }
    return {0, 0};  // the first face's missing-glyph box
}

class Layout {
  public:
    // Only a reference to the family is kept, so the family must outlive the layout.
    Layout(const FontFamilyFaces& family, float pixels) : family_(family) {
        for (const auto& face : family.faces) scales_.push_back(face_scale(*face, pixels));
    }

    // The character as it follows `previous` (none at the start of a line).
    [[nodiscard]] Placed place(char32_t cp, const Placed* previous) const {
        Placed p;
        std::tie(p.face, p.glyph) = find_glyph(family_, cp);
        const ui::SystemFont& font = *family_.faces[p.face];
        const double s = scales_[p.face];
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&font.info, p.glyph, &advance, &bearing);
        p.advance = advance * s;
        // Glyph numbers mean something only within their own font, so a pair that crosses from one
        // face to another gets no kerning.
        if (previous && previous->face == p.face) {
            p.kern = stbtt_GetGlyphKernAdvance(&font.info, previous->glyph, p.glyph) * s;
        }
        return p;
    }

    [[nodiscard]] std::vector<Placed> line(std::string_view text) const {
        std::vector<Placed> out;
        std::size_t pos = 0;
        while (pos < text.size()) {
            const char32_t cp = utf8_next(text, pos).value_or(U'\uFFFD');
            // The pointer to the last element is used up before push_back can move the storage,
            // because place() returns its result by value.
            out.push_back(place(cp, out.empty() ? nullptr : &out.back()));
        }
        return out;
    }

    [[nodiscard]] double scale(std::size_t face) const { return scales_[face]; }

  private:
    const FontFamilyFaces& family_;
    std::vector<double> scales_;
};

double width_of(const std::vector<Placed>& placed) {
    double w = 0;
    for (const Placed& p : placed) w += p.kern + p.advance;
    return w;
}

// Never returns an empty list: empty text gives one empty line, and "a\n" gives "a" and an empty
// line.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

// The line cut so that it fits `room`, with "…" after the part kept.
std::string fit_line(const Layout& layout, const std::string& line, double room) {
    const std::vector<Placed> placed = layout.line(line);
    if (width_of(placed) <= room) return line;
    const std::vector<Placed> dots = layout.line(kEllipsis);
    // Not even the ellipsis fits, so the line is left empty.
    if (width_of(dots) > room) return {};
    std::size_t pos = 0;
    std::size_t kept_bytes = 0;
    double kept_width = 0;
    // Keeps the longest run of characters that still leaves room for the ellipsis. With six
    // characters and an ellipsis of 10 pixels each, no kerning and a room of 45, three are kept
    // (30 + 10); a fourth would need 50. If the first one already fails, only the ellipsis
    // remains.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        // pos walks the bytes in step with `placed`, since line() made one entry for each
        // utf8_next call; the cut therefore lands between characters, never inside one.
        const std::size_t before = pos;
        (void)utf8_next(line, pos);
        const double with_char = kept_width + placed[i].kern + placed[i].advance;
        // "…" as it would follow this character.
        const Placed first_dot = layout.place(U'…', &placed[i]);
        // The first dot is placed anew each time because its kerning depends on the character
        // before it; the remaining entries of `dots` keep their measured widths.
        double with_dots = with_char + first_dot.kern + first_dot.advance;
        for (std::size_t d = 1; d < dots.size(); ++d) with_dots += dots[d].kern + dots[d].advance;
        if (with_dots > room) {
            pos = before;
            break;
        }
        kept_width = with_char;
        kept_bytes = pos;
    }
    return line.substr(0, kept_bytes) + std::string(kEllipsis);
}

// Overwrites the pixel without blending. There is no bounds check, so the caller must keep x and y
// inside the image.
void put(RgbaImage& image, std::uint32_t x, std::uint32_t y, Rgb c, std::uint8_t a) {
    std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = a;
}

// Source-over of a straight-alpha colour onto one straight-alpha pixel.
void blend_pixel(std::uint8_t* p, Rgb c, int a) {
    // Leaving early here also keeps `out` above zero for the division below.
    if (a <= 0) return;
    if (a >= 255) {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = 255;
        return;
    }
    const double alpha = a / 255.0;
    const double beta = p[3] / 255.0;
    // The coverage left after both layers. On a clear pixel beta is 0 and `out` equals alpha, so
    // the division gives back the source colour instead of one darkened towards black.
    const double out = alpha + beta * (1 - alpha);
    const std::uint8_t src[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i) {
        const double v = (src[i] * alpha + p[i] * beta * (1 - alpha)) / out;
        p[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    p[3] = static_cast<std::uint8_t>(std::clamp(out * 255.0, 0.0, 255.0));
}

// Tests a rounded rectangle of radius r, shrunk by k on each side. The point is compared with the
// nearest point of the inner rectangle that holds the corner centres, so one distance test covers
// corners and straight edges. With r = 8 and k = 1, (1, 8) is inside (49 <= 49) but (1, 1) is not
// (98 > 49).
bool inside_shape(int x, int y, int w, int h, int r, int k) {
    if (x < k || x > w - 1 - k || y < k || y > h - 1 - k) return false;
    const int cx = std::clamp(x, r, std::max(r, w - 1 - r));
    const int cy = std::clamp(y, r, std::max(r, h - 1 - r));
    const long long dx = x - cx, dy = y - cy, rk = r - k;
    return dx * dx + dy * dy <= rk * rk;
}

void draw_glyph(RgbaImage& image, const ui::SystemFont& font, int glyph, double scale, double pen,
                double baseline, Rgb colour) {
    // The whole part of the position picks the pixel and the fraction goes to the rasteriser, so
    // spacing is not rounded glyph by glyph: pen 12.3 means pixel 12 with a shift of 0.3. floor
    // keeps the fraction non-negative for negative positions too.
    const double ix = std::floor(pen);
    const double iy = std::floor(baseline);
    const auto shift_x = static_cast<float>(pen - ix);
    const auto shift_y = static_cast<float>(baseline - iy);
    const auto s = static_cast<float>(scale);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(&font.info, glyph, s, s, shift_x, shift_y, &x0, &y0, &x1, &y1);
    const int gw = x1 - x0, gh = y1 - y0;
    // Blank characters such as a space have an empty box; they only move the pen, which the caller
    // does.
    if (gw <= 0 || gh <= 0) return;
    std::vector<unsigned char> coverage(static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh));
    stbtt_MakeGlyphBitmapSubpixel(&font.info, coverage.data(), gw, gh, gw, s, s, shift_x, shift_y, glyph);
    const long long left = static_cast<long long>(ix) + x0;
    const long long top = static_cast<long long>(iy) + y0;
    for (int gy = 0; gy < gh; ++gy) {
        const long long y = top + gy;
        // Glyphs may reach past the image edge, so each row and column is clipped before the pixel
        // is addressed.
        if (y < 0 || y >= image.height) continue;
        for (int gx = 0; gx < gw; ++gx) {
            const long long x = left + gx;
            if (x < 0 || x >= image.width) continue;
            const int a = coverage[static_cast<std::size_t>(gy) * gw + gx];
            blend_pixel(&image.pixels[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4],
                        colour, a);
        }
    }
}

RgbaImage blank(int width, int height) {
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    // All zero means fully transparent, which is what the area outside a panel's rounded corners
    // stays.
    image.pixels.assign(std::size_t{image.width} * image.height * 4, 0);
    return image;
}

// `parsed` is shared between calls, so a font listed in several families is parsed once and its
// faces are shared. A null result is stored too: such a font is skipped and not tried again. An
// unknown family gives an empty list.
FontFamilyFaces family_faces(const ui::FontDefinitions& defs, ui::FontFamily family,
                             std::map<std::string, std::shared_ptr<const ui::SystemFont>>& parsed) {
    FontFamilyFaces out;
    const auto list = defs.families.find(family);
    if (list == defs.families.end()) return out;
    for (const std::string& name : list->second) {
        const auto data = defs.fonts.find(name);
        // The toolkit's built-in bitmap font has no file to draw from.
        if (data == defs.fonts.end() || !data->second.bytes) continue;
        auto it = parsed.find(name);
        if (it == parsed.end()) {
            it = parsed.emplace(name, ui::parse_system_font(*data->second.bytes, data->second.face)).first;
        }
        if (it->second) out.faces.push_back(it->second);
    }
    return out;
}

}  // namespace

OverlayFonts load_overlay_fonts(const std::filesystem::path& fonts_folder) {
    const ui::FontDefinitions defs = ui::theme_font_definitions(fonts_folder);
    std::map<std::string, std::shared_ptr<const ui::SystemFont>> parsed;
    OverlayFonts fonts;
    fonts.regular = family_faces(defs, ui::FontFamily::Proportional, parsed);
    fonts.bold = family_faces(defs, ui::FontFamily::Bold, parsed);
    return fonts;
}

const OverlayFonts& system_overlay_fonts() {
    // Loaded on the first call and kept until the process ends; C++ makes this initialisation
    // happen once even when several threads arrive together.
    static const OverlayFonts fonts = load_overlay_fonts(ui::windows_fonts_folder());
    return fonts;
}

double measure_text_width(const FontFamilyFaces& family, float pixels, std::string_view text) {
    if (family.empty() || text.empty()) return 0;
    return width_of(Layout(family, pixels).line(text));
}

namespace {

// Bold text falls back to the regular faces when no bold face was loaded; the result can still be
// empty, which callers must check.
const FontFamilyFaces& panel_family(const OverlayFonts& fonts, bool bold) {
    return bold && !fonts.bold.empty() ? fonts.bold : fonts.regular;
}

// The margin shrinks on narrow areas so that at least one pixel is left between the two sides: a
// width of 5 allows at most 2 on each side, a width of 1 allows none.
int margin_x(int max_width) {
    return std::min((max_width - 1) / 2, kMarginX);
}

int margin_y(int max_height) {
    return std::min((max_height - 1) / 2, kMarginY);
}

std::vector<std::string> fitted_lines(const Layout& layout, std::string_view text, int max_width, int max_height) {
    const int h = margin_x(max_width);
    const int v = margin_y(max_height);
    std::vector<std::string> lines = split_lines(text);
    // At least one line is kept however low the area is. Lines beyond the limit are dropped whole,
    // with no ellipsis to show it.
    const std::size_t keep = static_cast<std::size_t>(std::max(1, (max_height - 2 * v) / kLinePitch));
    if (lines.size() > keep) lines.resize(keep);
    const double room = max_width - 2 * h;
    for (std::string& line : lines) line = fit_line(layout, line, room);
    return lines;
}

}  // namespace

std::vector<std::string> panel_lines(const OverlayFonts& fonts, std::string_view text, int max_width,
                                     int max_height, bool bold) {
    const FontFamilyFaces& family = panel_family(fonts, bold);
    if (family.empty()) return {};
    // Uses the same clamping, margins and cutting as render_overlay_image, so for equal arguments
    // these are the lines that get drawn.
    return fitted_lines(Layout(family, kGlyphPixels), text, std::max(max_width, 1), std::max(max_height, 1));
}

RgbaImage render_overlay_image(const OverlayFonts& fonts, std::string_view text, int max_width, int max_height,
                               bool bold, bool accent) {
    max_width = std::max(max_width, 1);
    max_height = std::max(max_height, 1);
    const FontFamilyFaces& family = panel_family(fonts, bold);
    // Without a usable face nothing can be measured, so the result is a single opaque pixel;
    // callers still get an image of non-zero size.
    if (family.empty()) {
        RgbaImage dot = blank(1, 1);
        put(dot, 0, 0, kPanelFill, 255);
        return dot;
    }
    const Layout layout(family, kGlyphPixels);
    const int h = margin_x(max_width);
    const int v = margin_y(max_height);
    const std::vector<std::string> lines = fitted_lines(layout, text, max_width, max_height);
    double widest = 0;
    // Measured after the cutting, so the panel shrinks to the text actually shown.
    for (const std::string& line : lines) widest = std::max(widest, width_of(layout.line(line)));
    const int content = static_cast<int>(std::ceil(widest));
    const int W = std::max(1, std::min(max_width, content + 2 * h));
    const int H = std::max(1, std::min(max_height, 2 * v + kLinePitch * static_cast<int>(lines.size())));

    RgbaImage image = blank(W, H);
    // Limited to half of each side so that the corner centres cannot cross on a tiny panel.
    const int R = std::min({(W - 1) / 2, (H - 1) / 2, kCornerRadius});
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // The shape shrunk by one pixel is the fill; what only the full shape contains is the
            // one-pixel border. Other pixels stay transparent.
            if (inside_shape(x, y, W, H, R, 1)) {
                put(image, x, y, kPanelFill, 255);
            } else if (inside_shape(x, y, W, H, R, 0)) {
                put(image, x, y, kPanelBorder, 255);
            }
        }
    }

    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&family.faces[0]->info, &ascent, &descent, &gap);
    // Taken from the first face only, so glyphs from fallback faces sit on the same baseline as
    // the rest of the line.
    const double ascent_px = ascent * layout.scale(0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Rgb colour = accent && i == 0 ? kAccent : kTextColour;
        const double baseline = v + kLinePitch * static_cast<double>(i) + ascent_px;
        double pen = h;
        for (const Placed& p : layout.line(lines[i])) {
            // Kerning moves the pen before the glyph and the advance after it, in the same sums as
            // width_of, so the drawn line ends where it was measured to end.
            pen += p.kern;
            draw_glyph(image, *family.faces[p.face], p.glyph, layout.scale(p.face), pen, baseline, colour);
            pen += p.advance;
        }
    }
    return image;
}

RgbaImage badge_disc(int diameter, Rgb colour) {
    diameter = std::max(diameter, 0);
    RgbaImage image = blank(diameter, diameter);
    const double d = diameter;
    const double r2 = d * d / 4;
    // Sixteen sample points in each pixel, four by four, smooth the edge: the share that falls
    // inside the circle becomes the alpha, so 8 of 16 gives 127 and 16 gives 255.
    static constexpr double offsets[] = {0.125, 0.375, 0.625, 0.875};
    for (int y = 0; y < diameter; ++y) {
        for (int x = 0; x < diameter; ++x) {
            int n = 0;
            for (double p : offsets) {
                for (double q : offsets) {
                    const double dx = x + p - d / 2, dy = y + q - d / 2;
                    if (dx * dx + dy * dy <= r2) ++n;
                }
            }
            put(image, x, y, colour, static_cast<std::uint8_t>(n * 255 / 16));
        }
    }
    return image;
}

RgbaImage dim_image(const RgbaImage& image) {
    RgbaImage out = image;
    for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) {
            // The fraction is cut off, so 255 becomes 122. Alpha is left as it is.
            out.pixels[i + c] = static_cast<std::uint8_t>(out.pixels[i + c] * 0.48);
        }
    }
    return out;
}

// The value picks the column and the key the palette; the "auto_" prefix swaps in the third
// palette for either key. "rec" with "auto_on" gives autos[1]. An unknown key or value gives none.
std::optional<Rgb> badge_colour(std::string_view key, std::string_view value) {
    const bool automatic = value.starts_with("auto_");
    if (automatic) value.remove_prefix(5);
    int column = -1;
    if (value == "idle") column = 0;
    if (value == "on") column = 1;
    if (value == "fire") column = 2;
    if (column < 0) return std::nullopt;
    static constexpr Rgb rec[] = {{0xf0, 0xaa, 0xaa}, {0xff, 0x1f, 0x1f}, {0xff, 0x1f, 0x1f}};
    static constexpr Rgb turbo[] = {{0xa8, 0xc8, 0xee}, {0x1c, 0x6f, 0xd6}, {0x2f, 0x8b, 0xff}};
    static constexpr Rgb autos[] = {{0xa8, 0xe6, 0xc0}, {0x16, 0xa3, 0x4a}, {0x22, 0xc5, 0x5e}};
    if (key != "rec" && key != "turbo") return std::nullopt;
    if (automatic) return autos[column];
    return key == "rec" ? rec[column] : turbo[column];
}

void blend_over(RgbaImage& base, const RgbaImage& top, int x, int y) {
    // The pixel addressing below relies on the buffers matching their stated sizes, so an
    // ill-formed image leaves the base unchanged.
    if (!is_well_formed(base) || !is_well_formed(top)) return;
    for (std::uint32_t ty = 0; ty < top.height; ++ty) {
        // Computed in 64 bits so that a negative or very large offset is clipped instead of
        // wrapping round.
        const long long by = static_cast<long long>(y) + ty;
        if (by < 0 || by >= base.height) continue;
        for (std::uint32_t tx = 0; tx < top.width; ++tx) {
            const long long bx = static_cast<long long>(x) + tx;
            if (bx < 0 || bx >= base.width) continue;
            const std::uint8_t* s = &top.pixels[(std::size_t{ty} * top.width + tx) * 4];
            std::uint8_t* d =
                &base.pixels[(static_cast<std::size_t>(by) * base.width + static_cast<std::size_t>(bx)) * 4];
            blend_pixel(d, Rgb{s[0], s[1], s[2]}, s[3]);
        }
    }
}

ScreenPos panel_limit(const ScreenRect& work) {
    return {std::max(1, work.width()), std::max(1, work.height())};
}

// Bottom right corner with a gap of 16. In a work area from 0, 0 to 1920, 1040, a 300 by 60 toast
// goes to 1604, 964. One too large for the area starts at its left or top edge.
ScreenPos place_toast(const ScreenRect& work, int width, int height) {
    return {std::max(work.right - width - 16, work.left), std::max(work.bottom - height - 16, work.top)};
}

ScreenPos place_run_text(const ScreenRect& work, ScreenPos pointer, int width, int height) {
    int x = std::min(pointer.x - width / 2, work.right - width);
    x = std::max(x, work.left);
    int y = pointer.y - height - 24;
    // No room above the pointer, so the text goes below it: with the top at 0, pointer y 50 and
    // height 40, the first try is -14 and the result 74.
    if (y < work.top) y = pointer.y + 24;
    // The maximum is applied last, so text taller than the work area keeps its top visible.
    y = std::max(std::min(y, work.bottom - height), work.top);
    return {x, y};
}

int badge_diameter(const ScreenRect& work) {
    // An empty work area gives zero or less; badge_disc turns a negative diameter into an empty
    // image.
    return std::min({work.width(), work.height(), 13});
}

ScreenPos place_badge(const ScreenRect& work, ScreenPos pointer, int diameter, int k) {
    int x = std::min(pointer.x - diameter / 2, work.right - diameter);
    x = std::max(x, work.left);
    // Badges stack away from the pointer as k grows. With diameter 13 and pointer y 100, k = 0
    // gives 122 and k = 1 gives 139; when flipped above, they give 65 and 48. Each badge decides
    // on its own whether to flip.
    int y = pointer.y + 22 + k * (diameter + 4);
    if (y + diameter > work.bottom) y = pointer.y - 22 - diameter - k * (diameter + 4);
    y = std::max(std::min(y, work.bottom - diameter), work.top);
    return {x, y};
}

ScreenPos place_selection_hint(const ScreenRect& work, int width, int height, ScreenPos origin) {
    const int x = (work.left + work.right - width) / 2;
    const int y = std::min(work.bottom - height, work.top + 24);
    // Made relative to the origin because the picture is addressed from its own top left corner,
    // while the work area is in screen coordinates, which can be negative.
    return {x - origin.x, y - origin.y};
}

// Offset by 12 from the pointer and pushed back inside the work area at its edges; the result is
// relative to `origin`.
ScreenPos place_size_label(const ScreenRect& work, ScreenPos current, int width, int height, ScreenPos origin) {
    const int x = std::max(std::min(current.x + 12, work.right - width), work.left);
    const int y = std::max(std::min(current.y + 12, work.bottom - height), work.top);
    return {x - origin.x, y - origin.y};
}

std::string size_label_text(ScreenPos anchor, ScreenPos current) {
    const int w = std::abs(current.x - anchor.x);
    const int h = std::abs(current.y - anchor.y);
    return std::to_string(w) + " × " + std::to_string(h) + " px";
}

// Layers go on in a fixed order: the dimmed desktop, the selection, the size label, then the hint,
// which therefore covers the others. `dimmed` must be set, and `screenshot` as well while
// dragging; the hint is optional.
RgbaImage compose_selection_picture(const OverlayFonts& fonts, const SelectionPicture& picture) {
    RgbaImage out = *picture.dimmed;
    const ScreenPos origin{picture.desktop.left, picture.desktop.top};
    if (picture.dragging) {
        // Taking the smaller and larger coordinate lets the drag run in any direction from the
        // anchor.
        const int l = std::min(picture.anchor.x, picture.current.x) - origin.x;
        const int r = std::max(picture.anchor.x, picture.current.x) - origin.x;
        const int t = std::min(picture.anchor.y, picture.current.y) - origin.y;
        const int b = std::max(picture.anchor.y, picture.current.y) - origin.y;
        const RgbaImage& shot = *picture.screenshot;
        // A drag with no area draws no frame, but its size label still appears.
        if (r > l && b > t) {
            for (int y = std::max(t, 0); y < std::min<long long>(b, out.height); ++y) {
                for (int x = std::max(l, 0); x < std::min<long long>(r, out.width); ++x) {
                    const std::size_t i = (static_cast<std::size_t>(y) * out.width + static_cast<std::size_t>(x)) * 4;
                    // The accent frame is two pixels wide and lies inside the selection, so a
                    // selection up to 4 pixels wide or high is all accent.
                    const bool inner = x >= l + 2 && x < r - 2 && y >= t + 2 && y < b - 2;
                    // The index is valid in the screenshot only if both buffers are equally large;
                    // otherwise the selection is filled with the accent colour.
                    if (inner && shot.pixels.size() == out.pixels.size()) {
                        std::copy_n(&shot.pixels[i], 4, &out.pixels[i]);
                    } else {
                        out.pixels[i] = kAccent.r;
                        out.pixels[i + 1] = kAccent.g;
                        out.pixels[i + 2] = kAccent.b;
                        out.pixels[i + 3] = 255;
                    }
                }
            }
        }
        const ScreenPos limit = panel_limit(picture.label_work);
        const RgbaImage label = render_overlay_image(fonts, size_label_text(picture.anchor, picture.current),
                                                     limit.x, limit.y, true, true);
        const ScreenPos at = place_size_label(picture.label_work, picture.current, static_cast<int>(label.width),
                                              static_cast<int>(label.height), origin);
        blend_over(out, label, at.x, at.y);
    }
    if (picture.hint) blend_over(out, *picture.hint, picture.hint_at.x, picture.hint_at.y);
    return out;
}

// Looks for a trace of `layer` in a screen capture. A pixel counts only where the layer differs
// from what lies under it, since elsewhere a match proves nothing; one such pixel equal to the
// capture is enough. Alpha is ignored, and buffers of different sizes give false.
bool layer_left_on_screen(const RgbaImage& screen, const RgbaImage& layer, const RgbaImage& under) {
    if (screen.pixels.size() != layer.pixels.size() || under.pixels.size() != layer.pixels.size())
        return false;
    const auto same = [](const std::uint8_t* a, const std::uint8_t* b) {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    };
    for (std::size_t i = 0; i + 3 < layer.pixels.size(); i += 4) {
        if (!same(&layer.pixels[i], &under.pixels[i]) && same(&layer.pixels[i], &screen.pixels[i]))
            return true;
    }
    return false;
}

}  // namespace tav::overlay
