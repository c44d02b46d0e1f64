/*
 * Paints the icon by sampling shapes in a 64-unit square and shrinking the result. render_app_icon
 * asks shade for the colour at each canvas pixel's centre, filters the canvas down first
 * vertically and then horizontally with the weights from make_taps, and finally divides each
 * colour by its coverage. shade tests the shapes from front to back and the first hit wins, so the
 * order of its tests is the stacking order. Nothing is kept between calls.
 */
#include "icon/app_icon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace tav::icon {

namespace {

// Has no alpha: a covered point is fully opaque, and an uncovered one is an empty optional.
struct Rgb {
    std::uint8_t r, g, b;
};

constexpr RoundedRect kFace{9.5f, 9.f, 54.5f, 47.f, 9.f};
constexpr RoundedRect kBody{4.f, 4.f, 60.f, 56.f, 13.f};
// Reaches 4 units below kBody, so the base shows as a strip under it.
constexpr RoundedRect kBase{4.f, 10.f, 60.f, 60.f, 13.f};
constexpr Rgb kBaseColour{0x0F, 0x76, 0x6E};
constexpr Rgb kMonogramColour{0x06, 0x20, 0x1D};
constexpr Rgb kDotRimColour{0x0B, 0x0B, 0x0D};
constexpr float kDotX = 52.f;
constexpr float kDotY = 52.f;
constexpr float kDotRadius = 8.f;
// Leaves a ring 4 units wide around the dot. With the centre at 52 it ends exactly at the canvas
// edge, 52 + 12 = 64.
constexpr float kDotRimRadius = 12.f;
constexpr float kStrokeHalf = 2.3f;
constexpr int kOversample = 8;
constexpr int kLobes = 3;

struct Segment {
    float ax, ay, bx, by;
};
// A circular centre line from angle `from` to `to` (radians, y downwards, from < to).
struct Arc {
    float cx, cy, radius, from, to;
};

// "tv": the t's stem, cross bar and a foot curving right; the v's two strokes. All
// centre lines lie in the box (16, 16)-(49, 40).
constexpr std::array<Segment, 4> kMonogramSegments{{
    {21.f, 16.f, 21.f, 33.f},
    {16.f, 22.f, 28.f, 22.f},
    {31.f, 22.f, 39.f, 38.f},
    {39.f, 38.f, 47.f, 22.f},
}};
// With y downwards, π/2 is the lowest point (26, 38) and π the leftmost (21, 33), which is where
// the stem ends, so the two join.
constexpr Arc kMonogramFoot{26.f, 33.f, 5.f, std::numbers::pi_v<float> / 2, std::numbers::pi_v<float>};

// Projects the point on the line and clamps the position k to the segment's ends. For the stem
// (21, 16)-(21, 33) and the point (24, 40), k = 24/17 becomes 1 and the distance is hypot(3, 7),
// about 7.6. A segment of no length counts as a point.
float distance_to_segment(float px, float py, const Segment& s) {
    const float dx = s.bx - s.ax;
    const float dy = s.by - s.ay;
    const float length2 = dx * dx + dy * dy;
    float k = length2 > 0 ? ((px - s.ax) * dx + (py - s.ay) * dy) / length2 : 0.f;
    k = std::clamp(k, 0.f, 1.f);
    return std::hypot(px - (s.ax + k * dx), py - (s.ay + k * dy));
}

float distance_to_arc(float px, float py, const Arc& a) {
    float angle = std::atan2(py - a.cy, px - a.cx);
    // atan2 answers in -π to π, while arcs use angles from 0 up: -π/2, straight above the centre,
    // becomes 3π/2.
    if (angle < 0) angle += 2 * std::numbers::pi_v<float>;
    if (angle >= a.from && angle <= a.to) return std::fabs(std::hypot(px - a.cx, py - a.cy) - a.radius);
    // Beyond its ends the nearest point of the arc is one of them.
    const float d0 =
        std::hypot(px - (a.cx + a.radius * std::cos(a.from)), py - (a.cy + a.radius * std::sin(a.from)));
    const float d1 =
        std::hypot(px - (a.cx + a.radius * std::cos(a.to)), py - (a.cy + a.radius * std::sin(a.to)));
    return std::min(d0, d1);
}

// Taking every point within half a stroke of a centre line also gives the strokes round ends and
// joins.
bool on_monogram(float u, float v) {
    for (const Segment& s : kMonogramSegments) {
        if (distance_to_segment(u, v, s) <= kStrokeHalf) return true;
    }
    return distance_to_arc(u, v, kMonogramFoot) <= kStrokeHalf;
}

// Drops the fraction instead of rounding; the clamp keeps the conversion within a byte.
std::uint8_t channel(float value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.f, 255.f));
}

// `t` is the height over the whole design square, not over the face, which only spans t from about
// 0.14 to 0.73. At v = 32, t = 0.5 gives (99, 229, 209).
Rgb face_gradient(float t) {
    return {channel(153 - 108 * t), channel(246 - 34 * t), channel(228 - 37 * t)};
}

Rgb body_gradient(float t) {
    return {channel(94 - 74 * t), channel(234 - 50 * t), channel(212 - 46 * t)};
}

// The colour of one design point, or none (transparent) when no shape covers it.
std::optional<Rgb> shade(float u, float v, std::uint32_t dot) {
    // The dot and its rim cover everything else. For kRunningDot, 0x99D33401, bit 0 is set and the
    // shifts by 8, 16 and 24 leave 0x34, 0xD3 and 0x99 in the low byte.
    if (dot & 1u) {
        const float d = std::hypot(u - kDotX, v - kDotY);
        if (d <= kDotRadius) {
            return Rgb{static_cast<std::uint8_t>(dot >> 8), static_cast<std::uint8_t>(dot >> 16),
                       static_cast<std::uint8_t>(dot >> 24)};
        }
        if (d <= kDotRimRadius) return kDotRimColour;
    }
    if (on_monogram(u, v)) return kMonogramColour;
    const float t = v / 64.f;
    if (point_in_rounded_rect(u, v, kFace)) return face_gradient(t);
    if (point_in_rounded_rect(u, v, kBody)) return body_gradient(t);
    if (point_in_rounded_rect(u, v, kBase)) return kBaseColour;
    return std::nullopt;
}

// The kernel is 1 at 0 and negative between 1 and 2, for instance about -0.135 at 1.5, so filtered
// values can leave the range 0-255 and are clamped before being stored.
double lanczos3(double x) {
    if (std::fabs(x) >= kLobes) return 0;
    auto sinc = [](double y) {
        // The limit at 0, where the formula would divide 0 by 0.
        if (y == 0) return 1.0;
        const double p = std::numbers::pi * y;
        return std::sin(p) / p;
    };
    return sinc(x) * sinc(x / kLobes);
}

// The taps of one output index: the first source index and the normalised weights.
struct Taps {
    // weights[k] belongs to source index first + k.
    int first = 0;
    std::vector<float> weights;
};

// The kernel is stretched by `scale` so that it covers three output pixels on each side. From 128
// to 16 the scale is 8: output 8 has its centre at 68 and reads sources 44 to 91, while output 0
// has its centre at 4 and its window, -20 to 28, is cut to 0 to 28.
std::vector<Taps> make_taps(int source, int target) {
    const double scale = static_cast<double>(source) / target;
    std::vector<Taps> out(static_cast<std::size_t>(target));
    for (int o = 0; o < target; ++o) {
        const double centre = (o + 0.5) * scale;
        int lo = static_cast<int>(std::floor(centre - kLobes * scale));
        int hi = static_cast<int>(std::ceil(centre + kLobes * scale));
        lo = std::max(lo, 0);
        hi = std::min(hi, source);
        if (hi <= lo) hi = lo + 1;
        Taps& taps = out[static_cast<std::size_t>(o)];
        taps.first = lo;
        double sum = 0;
        std::vector<double> w;
        for (int i = lo; i < hi; ++i) {
            // i + 0.5 is the source pixel's centre; dividing by the scale gives the distance in
            // output pixels.
            w.push_back(lanczos3((i - centre + 0.5) / scale));
            sum += w.back();
        }
        // Weights that add up to 1 keep a flat colour unchanged, also at the borders where part of
        // the window is cut off.
        for (double x : w) taps.weights.push_back(static_cast<float>(sum != 0 ? x / sum : 0));
    }
    return out;
}

}  // namespace

std::optional<std::array<std::uint8_t, 3>> design_point_colour(float u, float v, std::uint32_t dot) {
    const auto c = shade(u, v, dot);
    if (!c) return std::nullopt;
    return std::array<std::uint8_t, 3>{c->r, c->g, c->b};
}

// Clamps the point to the rectangle shrunk by the radius and measures the distance to it, which
// rounds only the corners. In kBody, (5, 5) clamps to (17, 17), about 16.97 away and beyond 13, so
// it is outside; (4, 30) clamps to (17, 30), exactly 13 away, and is inside. A radius too large
// for the rectangle would give std::clamp reversed bounds.
bool point_in_rounded_rect(float x, float y, const RoundedRect& r) {
    if (y > r.y1 || y < r.y0 || x < r.x0 || x > r.x1) return false;
    const float cx = std::clamp(x, r.x0 + r.radius, r.x1 - r.radius);
    const float cy = std::clamp(y, r.y0 + r.radius, r.y1 - r.radius);
    return std::hypot(x - cx, y - cy) <= r.radius;
}

PixelImage render_app_icon(int size, std::uint32_t dot) {
    PixelImage out;
    if (size <= 0) return out;
    const int n = kOversample * size;
    const auto un = static_cast<std::size_t>(n);
    const auto us = static_cast<std::size_t>(size);

    // Zero in all four bytes, so pixels that no shape covers stay transparent black.
    std::vector<std::uint8_t> canvas(un * un * 4, 0);
    for (int r = 0; r < n; ++r) {
        // Samples at pixel centres: at size 16 the canvas has 128 rows and row 0 lies at v = 0.25.
        const float v = (static_cast<float>(r) + 0.5f) * 64.f / static_cast<float>(n);
        for (int c = 0; c < n; ++c) {
            const float u = (static_cast<float>(c) + 0.5f) * 64.f / static_cast<float>(n);
            const auto colour = shade(u, v, dot);
            if (!colour) continue;
            std::uint8_t* px = &canvas[(static_cast<std::size_t>(r) * un + static_cast<std::size_t>(c)) * 4];
            px[0] = colour->r;
            px[1] = colour->g;
            px[2] = colour->b;
            px[3] = 255;
        }
    }

    // Canvas and icon are both square, so one set of taps serves both passes.
    const std::vector<Taps> taps = make_taps(n, size);
    // Along the columns first: n rows become `size` rows, n columns each.
    std::vector<float> tall(us * un * 4, 0.f);
    // The intermediate stays in float, so overshoot and fractions reach the second pass and
    // rounding happens once.
    for (std::size_t o = 0; o < us; ++o) {
        const Taps& t = taps[o];
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const float w = t.weights[k];
            const std::uint8_t* src = &canvas[(static_cast<std::size_t>(t.first) + k) * un * 4];
            float* dst = &tall[o * un * 4];
            for (std::size_t i = 0; i < un * 4; ++i) dst[i] += w * static_cast<float>(src[i]);
        }
    }
    // Then along the rows: n columns become `size`.
    out.width = static_cast<std::uint32_t>(size);
    out.height = static_cast<std::uint32_t>(size);
    out.pixels.assign(us * us * 4, 0);
    for (std::size_t row = 0; row < us; ++row) {
        for (std::size_t o = 0; o < us; ++o) {
            const Taps& t = taps[o];
            std::array<float, 4> acc{};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const float* src = &tall[(row * un + static_cast<std::size_t>(t.first) + k) * 4];
                for (int ch = 0; ch < 4; ++ch) acc[static_cast<std::size_t>(ch)] += t.weights[k] * src[ch];
            }
            std::uint8_t* px = &out.pixels[(row * us + o) * 4];
            for (std::size_t ch = 0; ch < 4; ++ch)
                px[ch] = static_cast<std::uint8_t>(std::round(std::clamp(acc[ch], 0.f, 255.f)));
            // The transparent canvas is black, so the filter darkened every edge:
            // bring the colour back to its full strength.
            const int a = px[3];
            // Alpha went through the same weights, so colour and alpha shrank alike. A channel of
            // 118 at alpha 128 was stored as 59, and 59 * 255 / 128 gives 117. The cap at 255
            // catches rounding and filter overshoot; alpha 0 is skipped, as it cannot be divided
            // by.
            if (a != 0) {
                for (int ch = 0; ch < 3; ++ch)
                    px[ch] = static_cast<std::uint8_t>(std::min(px[ch] * 255 / a, 255));
            }
        }
    }
    return out;
}

}  // namespace tav::icon
