/*
 * Checks the program icon at two levels: the colour the design has at a single point, and the
 * pixels of the finished image. The point tests compare exactly, against gradients and colours
 * restated here, and fix the stacking order of the shapes. The image tests read rendered pixels
 * with a small tolerance, because filtering blends neighbouring points, and look at size, clear
 * corners, soft edges and the effect of the dot word.
 */
#include "icon/app_icon.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tav::icon {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// Takes the bytes from the top down and lets the casts drop the rest: 0x0F766E becomes 15, 118,
// 110.
Rgb rgb(std::uint32_t hex) {
    return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
            static_cast<std::uint8_t>(hex)};
}

// The gradient runs over the full 64 units of the design, not just the height of the face.
// Fractions are cut off, not rounded: at v = 30 the red is 102.375 and becomes 102.
Rgb face_at(float v) {
    const float t = v / 64.f;
    return {static_cast<std::uint8_t>(153 - 108 * t), static_cast<std::uint8_t>(246 - 34 * t),
            static_cast<std::uint8_t>(228 - 37 * t)};
}

// Works like face_at with its own end colours; at v = 52 it gives 33, 193, 174.
Rgb body_at(float v) {
    const float t = v / 64.f;
    return {static_cast<std::uint8_t>(94 - 74 * t), static_cast<std::uint8_t>(234 - 50 * t),
            static_cast<std::uint8_t>(212 - 46 * t)};
}

TEST(AppIcon, RoundedRectanglesIncludeTheirBoundsAndCutTheirCorners) {
    const RoundedRect r{4, 4, 60, 56, 13};
    struct Case {
        float x, y;
        bool inside;
    };
    // The top-left arc has its centre at (17, 17) and radius 13. The point (8, 8) is 12.7 away and
    // inside, (7, 7) is 14.1 away and outside, and points exactly on an edge count as inside.
    const std::vector<Case> cases = {
        {32, 30, true},    {4, 30, true},      {60, 30, true},     {32, 4, true},       {32, 56, true},
        {3.9f, 30, false}, {60.1f, 30, false}, {32, 56.1f, false}, {4.5f, 4.5f, false}, {59, 55, false},
        {17, 4, true},     {8, 8, true},       {7, 7, false},
    };
    for (const auto& c : cases) EXPECT_EQ(point_in_rounded_rect(c.x, c.y, r), c.inside) << c.x << "," << c.y;
}

TEST(AppIcon, ShapesStackInTheirOrderWithTheirColours) {
    using Colour = std::optional<Rgb>;
    struct Case {
        std::string label;
        float u, v;
        std::uint32_t dot;
        Colour colour;
    };
    // A point takes the colour of the topmost shape over it, or none. Bit 0 of the dot word
    // switches the dot on and the bits above the low byte carry its colour, so 1 is a black dot
    // and the even 0x99D33400 is no dot.
    const std::vector<Case> cases = {
        {"outside every shape", 1, 1, 0, std::nullopt},
        {"base below the body", 32, 58, 0, rgb(0x0F766E)},
        {"base's own corner", 5, 59, 0, std::nullopt},
        {"body below the face", 32, 50, 0, body_at(50)},
        {"body top", 32, 5, 0, body_at(5)},
        {"face", 12, 30, 0, face_at(30)},
        {"monogram stem", 21, 25, 0, rgb(0x06201D)},
        {"monogram stroke edge", 21 + 2.3f, 25, 0, rgb(0x06201D)},
        {"beside the stroke", 21 + 2.4f, 30, 0, face_at(30)},
        {"no dot without bit 0", 52, 52, 0x99D33400, body_at(52)},
        {"running dot", 52, 52, kRunningDot, rgb(0x34D399)},
        {"auto-fire dot", 55, 49, kTurboDot, rgb(0xF06A6A)},
        {"dot word 1 is black", 52, 52, 1, rgb(0x000000)},
        {"rim", 62, 52, kRunningDot, rgb(0x0B0B0D)},
        {"rim reaches the right edge", 64, 52, kRunningDot, rgb(0x0B0B0D)},
        {"rim reaches the bottom edge", 52, 64, kRunningDot, rgb(0x0B0B0D)},
        {"rim covers the body's corner", 59, 58, kRunningDot, rgb(0x0B0B0D)},
        {"rim covers the face", 45, 46, kRunningDot, rgb(0x0B0B0D)},
        {"beyond the rim", 62, 62, kRunningDot, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(design_point_colour(c.u, c.v, c.dot), c.colour) << c.label;
}

struct Pixel {
    int r, g, b, a;
};

// Rows are stored one after another, so (2, 1) in an image 32 wide starts at byte (32 + 2) * 4 =
// 136. The caller must pass a position inside the image.
Pixel pixel(const PixelImage& image, int x, int y) {
    const std::uint8_t* p =
        &image.pixels[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Compares the colour only; alpha is left to the caller, because edge pixels are partly
// transparent.
void expect_near(Pixel p, Rgb want, int tolerance, const std::string& label) {
    EXPECT_NEAR(p.r, want[0], tolerance) << label;
    EXPECT_NEAR(p.g, want[1], tolerance) << label;
    EXPECT_NEAR(p.b, want[2], tolerance) << label;
}

TEST(AppIcon, PaintedImagesHaveTheirSizeAndClearCorners) {
    for (int size : {32, 64}) {
        const PixelImage image = render_app_icon(size, 0);
        ASSERT_EQ(image.width, static_cast<std::uint32_t>(size));
        ASSERT_EQ(image.height, static_cast<std::uint32_t>(size));
        ASSERT_TRUE(is_well_formed(image));
        for (auto [x, y] :
             std::vector<std::pair<int, int>>{{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}}) {
            EXPECT_EQ(pixel(image, x, y).a, 0) << size << ": " << x << "," << y;
        }
    }
}

TEST(AppIcon, InteriorPixelsCarryTheirShapesColours) {
    const PixelImage image = render_app_icon(64, kRunningDot);
    // At 64 pixels a pixel is one design unit; each sample sits clear of other shapes
    // by more than the filter's reach of three pixels.
    struct Case {
        std::string label;
        int x, y;
        Rgb colour;
    };
    // The gradient is sampled at the pixel's centre, hence 43.5 for row 43.
    const std::vector<Case> cases = {
        {"face below the monogram", 28, 43, face_at(43.5f)},
        {"body band", 28, 51, body_at(51.5f)},
        {"dot", 52, 52, rgb(0x34D399)},
    };
    for (const auto& c : cases) {
        const Pixel p = pixel(image, c.x, c.y);
        EXPECT_EQ(p.a, 255) << c.label;
        expect_near(p, c.colour, 2, c.label);
    }
}

TEST(AppIcon, EdgePixelsArePartlyTransparentButKeepTheirFullColour) {
    const PixelImage image = render_app_icon(64, 0);
    // Row 3 straddles the body's top edge at v = 4; row 59 the base's bottom at v = 60.
    int checked = 0;
    // These columns stay clear of the rounded corners, so the edges are straight here.
    for (int x = 20; x < 44; ++x) {
        for (auto [y, colour] : std::vector<std::pair<int, Rgb>>{{3, body_at(4)}, {60, rgb(0x0F766E)}}) {
            const Pixel p = pixel(image, x, y);
            if (p.a == 0 || p.a == 255) continue;
            ++checked;
            // Colour is not scaled by alpha: a half-covered pixel with scaled colour would have
            // about half these values, far beyond the tolerance of 8.
            expect_near(p, colour, 8, "x " + std::to_string(x) + " y " + std::to_string(y));
        }
    }
    // Clear and opaque pixels were skipped, so this makes sure that enough of the 48 samples were
    // really compared.
    EXPECT_GT(checked, 20);
}

TEST(AppIcon, DotWordsWithoutBitZeroPaintNoDot) {
    for (int size : {32, 64}) {
        const PixelImage plain = render_app_icon(size, 0);
        EXPECT_EQ(render_app_icon(size, 0x99D33400).pixels, plain.pixels);
        // Shows that the dot does paint; without this the equalities around it would hold for a
        // renderer that ignored the dot word.
        EXPECT_NE(render_app_icon(size, kRunningDot).pixels, plain.pixels);
        // Bits 1 to 7 are ignored.
        EXPECT_EQ(render_app_icon(size, kRunningDot | 0xFE).pixels,
                  render_app_icon(size, kRunningDot).pixels);
    }
}

}  // namespace
}  // namespace tav::icon
