/*
 * Checks a search that looks for a small picture inside a larger one by comparing probe points and
 * a regular grid of samples, each colour channel within a tolerance. The helpers build pictures in
 * memory, cut templates out of them and paste marks in, so the place where a match must lie is
 * known beforehand. The tests climb in layers: sample positions, the bare search, the search in a
 * screen region through a fake screen that records its capture requests, then decoding from base64
 * PNG text and the template cache. A plain, slow search serves as the yardstick for random
 * pictures. The pictures come from fixed seeds, so a failing case comes back on the next run.
 */
#include "image_find/image_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/base64.h"
#include "runner/png_maker.h"
#include "support/fake_screen.h"

namespace tav {
namespace {

using test::FakeScreen;

// Every pixel gets the same four bytes in the order red, green, blue, alpha. A uniform picture
// matches itself at many places, so tests that need one definite position first put a mark or a
// differing pixel on it.
PixelImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                 std::uint8_t a = 255) {
    // The pixels start empty and are appended, so the reserved size and the loop both have to
    // count width × height pixels of four bytes.
    PixelImage img{w, h, {}};
    img.pixels.reserve(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) img.pixels.insert(img.pixels.end(), {r, g, b, a});
    return img;
}

// The same size and seed give the same picture. A cut-out of more than a few pixels practically
// never recurs in it, which is why tests can expect one exact position.
PixelImage noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    PixelImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    // Alpha bytes are set to 255 without drawing a number, so each pixel uses up three draws.
    for (std::size_t i = 0; i < img.pixels.size(); ++i)
        img.pixels[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(rng());
    return img;
}

// Points at the red byte; [1] is green, [2] blue and [3] alpha. Column 1 of row 2 in a picture 40
// wide is pixel 81, byte 324. Nothing is checked: x and y must lie inside the picture, and the
// pointer ends with the next change of size of the pixel vector.
std::uint8_t* pixel(PixelImage& img, std::uint32_t x, std::uint32_t y) {
    return img.pixels.data() + (std::size_t{y} * img.width + x) * 4;
}

// The rectangle must lie inside the source. A row that is too long would silently continue in the
// next row of the source, and a rectangle too low would read past its end.
PixelImage crop(const PixelImage& src, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h) {
    PixelImage out{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y) {
        const auto* row = src.pixels.data() + (std::size_t{y0 + y} * src.width + x0) * 4;
        out.pixels.insert(out.pixels.end(), row, row + std::size_t{w} * 4);
    }
    return out;
}

// Overwrites all four bytes, alpha included, so a later paste wins where two overlap. The source
// must fit into the target at the given place, as nothing is clipped.
void paste(PixelImage& dst, const PixelImage& src, std::uint32_t x0, std::uint32_t y0) {
    for (std::uint32_t y = 0; y < src.height; ++y) {
        for (std::uint32_t x = 0; x < src.width; ++x) {
            std::copy_n(src.pixels.data() + (std::size_t{y} * src.width + x) * 4, 4,
                        pixel(dst, x0 + x, y0 + y));
        }
    }
}

TEST(ImageSearchSamples, ProbesStartAtTheCentreAndKeepRowOrderOnTies) {
    // Columns and rows 2, 6, 10 and 14 lie 2 or 6 from the centre 8, so the sums of both distances
    // are 4, 8 or 12: four inner points, eight at the sides, four corners.
    const std::vector<PixelPos> square_16 = {{6, 6}, {10, 6}, {6, 10}, {10, 10}, {6, 2},  {10, 2},
                                             {2, 6}, {14, 6}, {2, 10}, {14, 10}, {6, 14}, {10, 14},
                                             {2, 2}, {14, 2}, {2, 14}, {14, 14}};
    // Probes at 12, 37, 62 and 87 around the centre 50: the spread is not
    // symmetric, so the distances 25, 49, 50, 51 and 75 each tie points of
    // different rows.
    const std::vector<PixelPos> square_100 = {{62, 62}, {62, 37}, {37, 62}, {37, 37}, {87, 62}, {62, 87},
                                              {62, 12}, {87, 37}, {12, 62}, {37, 87}, {37, 12}, {12, 37},
                                              {87, 87}, {87, 12}, {12, 87}, {12, 12}};
    // A flat template repeats its first probe row; equal points stay where
    // their rows put them.
    const std::vector<PixelPos> flat_7_by_3 = {{3, 1}, {3, 0}, {3, 0}, {3, 2}, {1, 1}, {5, 1},
                                               {1, 0}, {5, 0}, {1, 0}, {5, 0}, {0, 1}, {1, 2},
                                               {5, 2}, {0, 0}, {0, 0}, {0, 2}};
    struct Case {
        std::uint32_t w, h;
        // Only a reference: the lists above have to outlive the cases.
        const std::vector<PixelPos>& want;
    };
    // All three lists follow i × size / 4 + size / 8 for i from 0 to 3, each division rounded
    // down. Width 7 gives columns 0, 1, 3 and 5, and height 3 gives rows 0, 0, 1 and 2, hence the
    // repeated points of the flat template.
    for (const Case& c : {Case{16, 16, square_16}, Case{100, 100, square_100}, Case{7, 3, flat_7_by_3}}) {
        const auto probes = probe_positions(c.w, c.h);
        EXPECT_EQ(std::vector<PixelPos>(probes.begin(), probes.end()), c.want) << c.w << "x" << c.h;
    }
}

// A step of 0 would keep a loop that advances by it from ever ending, so even the smallest
// template needs a step of 1.
TEST(ImageSearchSamples, OnePixelTemplateHasOneProbePlaceAndOneGridPoint) {
    for (const PixelPos p : probe_positions(1, 1)) EXPECT_EQ(p, (PixelPos{0, 0}));
    EXPECT_EQ(grid_step(1, 1), 1U);
}

TEST(ImageSearchSamples, GridStepFollowsTheTemplateArea) {
    struct Case {
        std::uint32_t w, h, step;
    };
    // The expected steps are the square root of area / 240, rounded down: 960 / 240 = 4 gives 2,
    // one pixel less still gives 1, and 10000 / 240, about 41.7, gives 6. Only the area counts, so
    // the flat 960 × 1 has the same step as 31 × 31.
    for (const Case c : {Case{100, 100, 6}, Case{30, 20, 1}, Case{31, 31, 2}, Case{960, 1, 2},
                         Case{959, 1, 1}, Case{8192, 8192, 528}}) {
        EXPECT_EQ(grid_step(c.w, c.h), c.step) << c.w << "x" << c.h;
    }
}

// The search as the rules state it, with nothing clever: every position in
// order, every probe and grid sample, every channel.
std::optional<PixelPos> reference_search(const PixelImage& tpl, const PixelImage& cap, int tol) {
    const std::uint32_t tw = tpl.width, th = tpl.height, cw = cap.width, ch = cap.height;
    // An empty template has to leave here, because the probes would otherwise read a pixel from an
    // empty buffer.
    if (tw == 0 || th == 0 || tw > cw || th > ch) return std::nullopt;
    // Probes and grid may name the same point twice. That costs time but changes nothing, since a
    // position counts only when all points agree.
    std::vector<PixelPos> points;
    for (const PixelPos p : probe_positions(tw, th)) points.push_back(p);
    const std::uint32_t t = grid_step(tw, th);
    for (std::uint32_t y = 0; y < th; y += t) {
        for (std::uint32_t x = 0; x < tw; x += t) points.push_back({x, y});
    }
    // Rows on the outside and columns on the inside make the first hit the topmost one and, within
    // its row, the leftmost. Adding the template size instead of subtracting it keeps the unsigned
    // numbers from wrapping.
    for (std::uint32_t y = 0; y + th <= ch; ++y) {
        for (std::uint32_t x = 0; x + tw <= cw; ++x) {
            bool ok = true;
            for (const PixelPos p : points) {
                const auto* a = tpl.pixels.data() + (std::size_t{p.y} * tw + p.x) * 4;
                const auto* b = cap.pixels.data() + (std::size_t{y + p.y} * cw + x + p.x) * 4;
                // Stops before alpha at c = 3. The bytes are widened to int first, so 3 against
                // 255 is a distance of 252 and not a small wrapped number; a distance equal to the
                // tolerance still matches.
                for (int c = 0; c < 3 && ok; ++c) ok = std::abs(int{a[c]} - int{b[c]}) <= tol;
                if (!ok) break;
            }
            if (ok) return PixelPos{x, y};
        }
    }
    return std::nullopt;
}

TEST(LocateTemplate, AgreesWithTheStraightforwardSearch) {
    // Few colours make partial matches common, which exercises the order in
    // which samples are tried.
    std::mt19937 rng(42);
    // Widths up to 80 give rows of several runs of neighbouring candidates and
    // a remainder that is tried one by one.
    for (int round = 0; round < 400; ++round) {
        // Widths run from 8 to 80 and heights from 8 to 37.
        const std::uint32_t cw = 8 + rng() % 73, ch = 8 + rng() % 30;
        PixelImage cap{cw, ch, std::vector<std::uint8_t>(std::size_t{cw} * ch * 4)};
        const int levels = 2 + static_cast<int>(rng() % 3);
        for (std::size_t i = 0; i < cap.pixels.size(); ++i) {
            // Two to four levels, 40 apart: 0, 40, 80 and 120 at most. A tolerance of 40 or more
            // makes neighbouring levels equal, a smaller one keeps them apart.
            cap.pixels[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>((rng() % levels) * 40);
        }
        // Capping the size at the capture's own keeps each template placeable, and the offsets
        // below then stop at the last position where it fits.
        const std::uint32_t tw = 1 + rng() % std::min(12U, cw), th = 1 + rng() % std::min(10U, ch);
        const std::uint32_t tx = rng() % (cw - tw + 1), ty = rng() % (ch - th + 1);
        PixelImage tpl = crop(cap, tx, ty, tw, th);
        if (rng() % 2) {  // disturb one pixel a little, so tolerance decides
            auto* p = pixel(tpl, rng() % tw, rng() % th);
            p[rng() % 3] = static_cast<std::uint8_t>(p[0] + 15);
        }
        // At least a third of the rounds ask for equality; the others draw 0 to 49, on both sides
        // of the colour step of 40.
        const auto tol = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : rng() % 50);
        // The cut position is not what is expected: with few colours an equal place may come
        // earlier, and a disturbed template may be nowhere. Both searches must give the same
        // answer, including none.
        EXPECT_EQ(locate_template(tpl, cap, tol), reference_search(tpl, cap, tol))
            << "round " << round << " template " << tw << "x" << th << " at " << tx << "," << ty;
    }
}

TEST(LocateTemplate, EveryPixelOfASmallTemplateIsTested) {
    // Below 960 pixels every pixel is a grid sample: one pixel off by more
    // than the tolerance, wherever it is, hides the template.
    const PixelImage base = noise(40, 30, 12);
    // 20 × 12 is 240 pixels, so the grid step is 1.
    const PixelImage tpl = crop(base, 8, 6, 20, 12);
    // Without this match to begin with, the misses below would prove nothing.
    ASSERT_EQ(locate_template(tpl, base, 3), (PixelPos{8, 6}));
    for (std::uint32_t y = 0; y < tpl.height; ++y) {
        for (std::uint32_t x = 0; x < tpl.width; ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                // A fresh copy each time, so exactly one byte differs from the picture that
                // matched.
                PixelImage screen = base;
                std::uint8_t& v = pixel(screen, 8 + x, 6 + y)[channel];
                // Moves the byte by 4, just one more than the tolerance of 3, and always towards
                // the middle of the range: 127 becomes 131 and 128 becomes 124, so it never wraps.
                v = static_cast<std::uint8_t>(v < 128 ? v + 4 : v - 4);
                EXPECT_EQ(locate_template(tpl, screen, 3), std::nullopt)
                    << x << "," << y << " channel " << channel;
            }
        }
    }
}

TEST(LocateTemplate, FindsTheTemplateAtOddAndEvenOffsets) {
    // A 64 × 48 screen leaves 45 × 29 positions for a 20 × 20 template: the
    // last column and row, 44 and 28, are the right and bottom edges.
    const PixelImage screen = noise(64, 48, 1);
    const PixelPos cases[] = {{10, 20}, {11, 20}, {10, 21}, {11, 21}, {0, 0},   {1, 0},   {0, 1},
                              {1, 1},   {43, 27}, {44, 27}, {43, 28}, {44, 28}, {44, 0},  {0, 28},
                              {15, 3},  {16, 3},  {17, 5},  {31, 9},  {32, 9},  {33, 11}, {29, 13}};
    for (const PixelPos c : cases) {
        const PixelImage tpl = crop(screen, c.x, c.y, 20, 20);
        EXPECT_EQ(locate_template(tpl, screen, 0), c) << c.x << "," << c.y;
        // A looser tolerance must not let an earlier place in the noise pass for the template.
        EXPECT_EQ(locate_template(tpl, screen, 18), c) << c.x << "," << c.y << " tolerance 18";
    }
}

TEST(LocateTemplate, FindsAMarkAtEveryPositionOfAPlainScreen) {
    // Rows of 70 pixels give 66 positions for a 5-pixel mark: four runs of
    // neighbouring candidates and two tried one by one.
    const PixelImage mark = noise(5, 3, 13);
    for (std::uint32_t y = 0; y + mark.height <= 9; ++y) {
        for (std::uint32_t x = 0; x + mark.width <= 70; ++x) {
            // Built anew for each position, since a mark left from the previous one would lie
            // further up or left and be found first.
            PixelImage screen = solid(70, 9, 128, 128, 128);
            paste(screen, mark, x, y);
            EXPECT_EQ(locate_template(mark, screen, 0), (PixelPos{x, y})) << x << "," << y;
        }
    }
}

TEST(LocateTemplate, NoPositionReachesPastTheRightEdge) {
    // The template is the end of the first row followed by the start of the
    // second: it would match one column past the last position if a row ran
    // on into the next. Widths 20 to 60 put that column at every place in a
    // run of neighbouring candidates.
    for (std::uint32_t width = 20; width <= 60; ++width) {
        const PixelImage screen = noise(width, 2, width);
        // Rows lie one after the other, so these are ten neighbouring pixels.
        const auto from = screen.pixels.begin() + std::ptrdiff_t{width - 9} * 4;
        // Holds the last nine pixels of row 0 and the first of row 1. At width 20 these are pixels
        // 11 to 20, while the last position where ten pixels fit is column 10.
        const PixelImage tpl{10, 1, std::vector<std::uint8_t>(from, from + 40)};
        EXPECT_EQ(locate_template(tpl, screen, 0), std::nullopt) << "width " << width;
    }
}

TEST(LocateTemplate, OnePixelAndLargeTemplatesAtOddOffsetsAndTheEdges) {
    struct Case {
        const char* name;
        std::uint32_t size;  // square template
        PixelPos at;
    };
    const Case cases[] = {
        {"1 x 1 at odd x, odd y", 1, {37, 23}},
        {"1 x 1 in the top-left corner", 1, {0, 0}},
        {"1 x 1 in the bottom-right corner", 1, {299, 199}},
        {"100 x 100 at odd x", 100, {151, 40}},
        {"100 x 100 at odd y", 100, {150, 41}},
        {"100 x 100 at odd x and y", 100, {151, 77}},
        {"100 x 100 at the right edge", 100, {200, 31}},
        {"100 x 100 at the bottom edge", 100, {63, 100}},
        {"100 x 100 in the bottom-right corner", 100, {200, 100}},
    };
    const PixelImage screen = noise(300, 200, 14);
    for (const auto& c : cases) {
        // A single pixel of noise may occur twice; a unique colour on a plain
        // screen cannot.
        PixelImage plain = solid(300, 200, 10, 20, 30);
        // Green 200 against 20 elsewhere is a distance of 180, so tolerance 18 cannot confuse the
        // marked pixel with its background.
        pixel(plain, c.at.x, c.at.y)[1] = 200;
        const PixelImage& where = c.size == 1 ? plain : screen;
        const PixelImage tpl = crop(where, c.at.x, c.at.y, c.size, c.size);
        for (const std::uint8_t tol : {0, 18}) {
            EXPECT_EQ(locate_template(tpl, where, tol), c.at) << c.name << ", tolerance " << int{tol};
        }
    }
}

// The largest values, 5 × 39 = 195 and 7 × 29 = 203, still fit a byte, so both ramps climb without
// a break and a larger difference always means a greater distance.
TEST(LocateTemplate, NeighbourWithinToleranceComesFirst) {
    // Red climbs by 5 per column, green by 7 per row: a template cut at
    // column 11 differs by exactly 5 in red from what lies at column 10, and by
    // 7 in green from the rows above and below.
    PixelImage screen{40, 30, {}};
    for (std::uint32_t y = 0; y < 30; ++y) {
        for (std::uint32_t x = 0; x < 40; ++x) {
            screen.pixels.insert(screen.pixels.end(), {static_cast<std::uint8_t>(5 * x),
                                                       static_cast<std::uint8_t>(7 * y), 50, 255});
        }
    }
    const PixelImage tpl = crop(screen, 11, 6, 12, 9);
    // The tolerance divided by the slope tells how far the match may slide: 18 / 5 allows three
    // columns and 18 / 7 two rows, so (11, 6) becomes (8, 4). At 7 both directions allow one step,
    // which gives (10, 5).
    const struct {
        std::uint8_t tol;
        PixelPos at;
    } cases[] = {{0, {11, 6}}, {4, {11, 6}}, {5, {10, 6}}, {6, {10, 6}}, {7, {10, 5}}, {18, {8, 4}}};
    for (const auto& c : cases) {
        EXPECT_EQ(locate_template(tpl, screen, c.tol), c.at) << "tolerance " << int{c.tol};
    }
}

TEST(LocateTemplate, TopmostThenLeftmostOccurrenceWins) {
    struct Case {
        const char* name;
        std::vector<PixelPos> copies;
        PixelPos first;
    };
    // The smallest y decides and x only breaks ties, whatever the order of pasting: (73, 0) comes
    // before (0, 1) although it lies far to the right.
    const Case cases[] = {
        {"upper one right of the lower", {{50, 20}, {10, 30}}, {50, 20}},
        {"same row, left one pasted last", {{50, 20}, {10, 30}, {20, 20}}, {20, 20}},
        {"one row apart, odd rows", {{61, 21}, {3, 22}}, {61, 21}},
        {"same odd row, three copies", {{45, 33}, {38, 33}, {31, 33}}, {31, 33}},
        {"lower one far left", {{73, 0}, {0, 1}}, {73, 0}},
        {"touching copies", {{12, 40}, {18, 40}, {12, 46}}, {12, 40}},
    };
    const PixelImage mark = noise(6, 6, 9);
    for (const auto& c : cases) {
        PixelImage screen = solid(80, 60, 30, 30, 30);
        for (const PixelPos at : c.copies) paste(screen, mark, at.x, at.y);
        EXPECT_EQ(locate_template(mark, screen, 0), c.first) << c.name;
    }
}

TEST(LocateTemplate, EveryProbeAndGridSampleOfALargeTemplateCounts) {
    // 100 × 100: the grid lies on every sixth row and column, 0 to 96, and the
    // probes on 12, 37, 62 and 87; a pixel on neither is never looked at.
    const PixelImage screen = noise(260, 180, 15);
    const PixelPos at{71, 43};
    const PixelImage tpl = crop(screen, at.x, at.y, 100, 100);
    struct Case {
        PixelPos changed;
        bool found;
    };
    // Some points belong to one kind of sample only: 62, 37 and 87 are no multiples of 6, so only
    // the probes catch them, while (6, 90) and (48, 0) are caught by the grid alone. At (97, 96)
    // and (61, 62) one coordinate fits and the other does not, which is not enough.
    const Case cases[] = {
        {{0, 0}, false},   {{96, 96}, false}, {{6, 90}, false},  {{48, 0}, false},  {{62, 62}, false},
        {{12, 12}, false}, {{87, 37}, false}, {{37, 87}, false}, {{62, 12}, false}, {{1, 0}, true},
        {{99, 99}, true},  {{97, 96}, true},  {{7, 13}, true},   {{50, 50}, true},  {{61, 62}, true},
    };
    for (const auto& c : cases) {
        PixelImage changed = tpl;
        std::uint8_t* p = pixel(changed, c.changed.x, c.changed.y);
        // Adding 128 modulo 256 moves the value by exactly 128 up or down, as 200 becomes 72, so
        // the change is far beyond the tolerance of 18 whatever the noise held.
        p[1] = static_cast<std::uint8_t>(p[1] + 128);
        const auto found = locate_template(changed, screen, 18);
        EXPECT_EQ(found, c.found ? std::optional<PixelPos>(at) : std::nullopt)
            << c.changed.x << "," << c.changed.y;
    }
}

// Both pictures are uniform, so each case comes down to a single colour comparison. The cases at
// the ends of the range catch arithmetic that wraps: 3 and 255 are 252 apart but only 4 apart
// modulo 256, and must not match at tolerance 10.
TEST(LocateTemplate, ToleranceHoldsPerChannelUpToItsEdge) {
    struct Case {
        const char* name;
        std::uint8_t tpl[3];
        std::uint8_t screen[3];
        std::uint8_t tol;
        bool found;
    };
    const Case cases[] = {
        {"red at the edge", {100, 100, 100}, {110, 100, 100}, 10, true},
        {"red past the edge", {100, 100, 100}, {111, 100, 100}, 10, false},
        {"green at the edge", {100, 100, 100}, {100, 90, 100}, 10, true},
        {"green past the edge", {100, 100, 100}, {100, 89, 100}, 10, false},
        {"blue at the edge", {100, 100, 100}, {100, 100, 110}, 10, true},
        {"blue past the edge", {100, 100, 100}, {100, 100, 111}, 10, false},
        {"zero asks for equality", {7, 8, 9}, {7, 8, 9}, 0, true},
        {"zero refuses one step", {7, 8, 9}, {7, 8, 10}, 0, false},
        {"range cut at 255", {250, 0, 0}, {255, 0, 0}, 5, true},
        {"range cut at 0", {3, 0, 0}, {0, 0, 0}, 3, true},
        {"no wrap below 0", {3, 0, 0}, {255, 0, 0}, 10, false},
        {"no wrap above 255", {250, 0, 0}, {2, 0, 0}, 10, false},
        {"255 accepts anything", {0, 255, 0}, {255, 0, 255}, 255, true},
        {"18 above in red", {100, 100, 100}, {118, 100, 100}, 18, true},
        {"19 above in red", {100, 100, 100}, {119, 100, 100}, 18, false},
        {"18 below in green", {100, 100, 100}, {100, 82, 100}, 18, true},
        {"19 below in green", {100, 100, 100}, {100, 81, 100}, 18, false},
        {"18 above in blue", {100, 100, 100}, {100, 100, 118}, 18, true},
        {"19 below in blue", {100, 100, 100}, {100, 100, 81}, 18, false},
        {"18 on every channel at once", {100, 100, 100}, {118, 82, 118}, 18, true},
        {"18 reaches 255 from 237", {237, 0, 0}, {255, 0, 0}, 18, true},
        {"18 does not reach 255 from 236", {236, 0, 0}, {255, 0, 0}, 18, false},
        {"18 reaches 0 from 18", {0, 18, 0}, {0, 0, 0}, 18, true},
        {"18 does not reach 0 from 19", {0, 19, 0}, {0, 0, 0}, 18, false},
        {"zero refuses one step down", {7, 8, 9}, {6, 8, 9}, 0, false},
        {"zero at black", {0, 0, 0}, {0, 0, 0}, 0, true},
        {"zero at white", {255, 255, 255}, {255, 255, 255}, 0, true},
    };
    for (const auto& c : cases) {
        // A 4 × 4 template on 40 columns has 37 positions in a row.
        const PixelImage tpl = solid(4, 4, c.tpl[0], c.tpl[1], c.tpl[2]);
        // Wide enough for whole runs of candidates as well as single ones.
        const PixelImage screen = solid(40, 6, c.screen[0], c.screen[1], c.screen[2]);
        EXPECT_EQ(locate_template(tpl, screen, c.tol).has_value(), c.found) << c.name;
    }
}

// Tolerance 0 with alpha 0 against 255: any look at the fourth byte would make the match fail.
TEST(LocateTemplate, AlphaIsIgnoredOnBothSides) {
    const PixelImage tpl = solid(5, 5, 10, 20, 30, 0);
    const PixelImage screen = solid(12, 12, 10, 20, 30, 255);
    EXPECT_EQ(locate_template(tpl, screen, 0), (PixelPos{0, 0}));
}

TEST(LocateTemplate, TemplateThatDoesNotFitIsNotFound) {
    const PixelImage screen = noise(20, 10, 3);
    EXPECT_EQ(locate_template(screen, screen, 0), (PixelPos{0, 0})) << "same size: the single position";
    // Tolerance 255 accepts any colour, so in these cases only the size can be the reason for a
    // miss.
    EXPECT_EQ(locate_template(solid(21, 10, 0, 0, 0), screen, 255), std::nullopt);
    EXPECT_EQ(locate_template(solid(20, 11, 0, 0, 0), screen, 255), std::nullopt);
    EXPECT_EQ(locate_template(PixelImage{}, screen, 255), std::nullopt);
    EXPECT_EQ(locate_template(PixelImage{0, 5, {}}, screen, 255), std::nullopt);
}

TEST(LocateTemplate, MalformedImagesAreNeverRead) {
    PixelImage screen = noise(20, 20, 4);
    const PixelImage tpl = crop(screen, 4, 4, 6, 6);
    PixelImage short_screen = screen;
    // Only the last pixel is missing, far from the place at (4, 4) where the template would match.
    // The miss shows that the pixel count is compared with the declared size before searching.
    short_screen.pixels.resize(short_screen.pixels.size() - 4);
    EXPECT_EQ(locate_template(tpl, short_screen, 0), std::nullopt);
    PixelImage short_tpl = tpl;
    // Two pixels where 6 × 6 need 144 bytes; tolerance 255 would otherwise match at once.
    short_tpl.pixels.resize(8);
    EXPECT_EQ(locate_template(short_tpl, screen, 255), std::nullopt);
}

TEST(LocateTemplate, PlainBackgroundWithADetailAwayFromTheCentre) {
    // Every probe lies on white; only a corner dot tells the template apart.
    PixelImage screen = solid(300, 200, 255, 255, 255);
    PixelImage tpl = solid(40, 40, 255, 255, 255);
    // The probes of a 40 × 40 template lie on columns and rows 5, 15, 25 and 35. The corner is a
    // grid sample for any step, as the grid starts at 0.
    pixel(tpl, 0, 0)[0] = 0;
    EXPECT_EQ(locate_template(tpl, screen, 10), std::nullopt);
    // The dot is the template's own corner, so the position found is that of the dot, and the 40
    // rows below it still end inside the screen.
    pixel(screen, 120, 150)[0] = 0;
    EXPECT_EQ(locate_template(tpl, screen, 10), (PixelPos{120, 150}));
}

TEST(FindImageInRegion, ReportsTheCentreInScreenCoordinates) {
    // A desktop whose left monitor starts at x -1920.
    PixelImage desktop = noise(400, 300, 5);
    const PixelImage tpl = crop(desktop, 100, 60, 31, 20);
    FakeScreen screen(desktop, -1920, -100);
    const CaptureRect rect{-1900, -90, -1600, 150};
    const auto found = find_image_in_region(tpl, rect, 18, screen);
    ASSERT_TRUE(found.has_value()) << found.error().message;
    // Two layers: the outer one holds an error when the search could not be done, the inner one is
    // empty when the template is not there.
    ASSERT_TRUE(found->has_value());
    // Template at desktop (100, 60) = screen (-1820, -40); centre + (15, 10).
    EXPECT_EQ(**found, (ScreenPoint{-1805, -30}));
    // The region lies wholly inside the desktop, so it is captured once and unchanged.
    ASSERT_EQ(screen.requests.size(), 1U);
    EXPECT_EQ(screen.requests[0], rect);

    // A region one pixel further left and up puts the template at an odd
    // offset inside the capture; the point on the screen is the same.
    const auto shifted = find_image_in_region(tpl, {-1901, -91, -1600, 150}, 18, screen);
    ASSERT_TRUE(shifted.has_value()) << shifted.error().message;
    // The template now lies at (81, 51) in the capture instead of (80, 50), and the capture starts
    // one pixel earlier, which cancels out.
    EXPECT_EQ(*shifted, (ScreenPoint{-1805, -30}));
}

TEST(FindImageInRegion, RegionIsClippedToTheScreenBeforeTheCapture) {
    PixelImage desktop = noise(200, 100, 6);
    const PixelImage inside = crop(desktop, 150, 40, 20, 10);
    // Half of a template cut at the right edge, black beyond it.
    PixelImage beyond = solid(40, 10, 0, 0, 0);
    // The left 20 columns are real screen content up to the edge at 200, the right 20 stay black.
    // A capture reaching past the edge and filled with black would match.
    paste(beyond, crop(desktop, 180, 40, 20, 10), 0, 0);
    const PixelImage black = solid(8, 8, 0, 0, 0);
    // The region made from this is 2^31 wide, more than a 32-bit signed number holds, so its width
    // must not be computed in that type before clipping.
    constexpr std::int32_t kHuge = 1 << 30;

    struct Case {
        const char* name;
        const PixelImage& tpl;
        CaptureRect region;
        // Empty where no capture may take place: nothing of the region is left on the screen, or
        // what is left is too small, as 190 to 200 is for a template 20 wide.
        std::vector<CaptureRect> captured;
        std::optional<ScreenPoint> found;
    };
    const Case cases[] = {
        // A region of a file may ask for billions of pixels: only the screen is captured.
        {"huge region", inside, {-kHuge, -kHuge, kHuge, kHuge}, {{0, 0, 200, 100}}, ScreenPoint{160, 45}},
        {"across the right edge", inside, {140, 30, 260, 60}, {{140, 30, 200, 60}}, ScreenPoint{160, 45}},
        // Nothing is there past the edge, so nothing black is found there.
        {"template half off the screen", beyond, {150, 30, 260, 60}, {{150, 30, 200, 60}}, std::nullopt},
        {"wholly off the screen", black, {1000, 1000, 1100, 1050}, {}, std::nullopt},
        {"clipped smaller than the template", inside, {190, 0, 400, 100}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeScreen screen(desktop);
        const auto found = find_image_in_region(c.tpl, c.region, 0, screen);
        ASSERT_TRUE(found.has_value()) << c.name << ": " << found.error().message;
        EXPECT_EQ(*found, c.found) << c.name;
        EXPECT_EQ(screen.requests, c.captured) << c.name;
    }
}

TEST(FindImageInRegion, WithoutKnownBoundsTheRegionIsCapturedAsGiven) {
    FakeScreen screen(noise(50, 50, 9));
    // With no bounds there is nothing to clip against, so a region far off the picture still
    // reaches the capture. The match relies on the fake screen being black there; the centre of an
    // 8 × 8 template is (4, 4) from its corner.
    screen.reports_bounds = false;
    const auto black = find_image_in_region(solid(8, 8, 0, 0, 0), {1000, 1000, 1100, 1050}, 0, screen);
    ASSERT_TRUE(black.has_value());
    EXPECT_EQ(*black, (ScreenPoint{1004, 1004}));
    EXPECT_EQ(screen.requests, (std::vector<CaptureRect>{{1000, 1000, 1100, 1050}}));
}

TEST(FindImageInRegion, NotFoundIsNoError) {
    FakeScreen screen(noise(100, 100, 7));
    const auto none = find_image_in_region(solid(10, 10, 1, 2, 3), {0, 0, 100, 100}, 0, screen);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    // Eleven columns cannot fit into ten, and at tolerance 255 only that can cause the miss. It
    // counts as not found, not as an error.
    const auto too_big = find_image_in_region(solid(11, 10, 1, 2, 3), {0, 0, 10, 10}, 255, screen);
    ASSERT_TRUE(too_big.has_value());
    EXPECT_FALSE(too_big->has_value());
}

TEST(FindImageInRegion, CaptureErrorsPassThroughUnchanged) {
    FakeScreen screen(noise(50, 50, 8));
    // Left equals right, so the region is empty. The template is larger than that too, yet the
    // answer must be the capture error and not a quiet miss.
    const auto inverted = find_image_in_region(solid(2, 2, 0, 0, 0), {10, 10, 10, 20}, 0, screen);
    ASSERT_FALSE(inverted.has_value());
    EXPECT_EQ(inverted.error().message, "캡처 영역이 올바르지 않습니다");

    // The message is compared whole, so a prefix added on the way through would fail the test.
    screen.fail_with = Error{"화면을 캡처할 수 없습니다: 액세스가 거부되었습니다. (0x80070005)", ""};
    const auto failed = find_image_in_region(solid(2, 2, 0, 0, 0), {0, 0, 20, 20}, 0, screen);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "화면을 캡처할 수 없습니다: 액세스가 거부되었습니다. (0x80070005)");
}

// Puts the breaker after each piece, the last one included: "abcde" at width 2 with "|" becomes
// "ab|cd|e|". The width must not be 0, or the loop would never advance.
std::string wrap(const std::string& text, std::size_t width, std::string_view breaker) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += width) {
        out += text.substr(i, width);
        out += breaker;
    }
    return out;
}

TEST(DecodeStepImage, SkipsWhiteSpaceAnywhere) {
    const PixelImage tpl = noise(30, 30, 11);
    const std::string text = test::make_rgba_png_base64(tpl);
    // Width 1 puts a space after every character, so white space also falls inside the groups of
    // four and beside any padding.
    for (const std::string& variant :
         {text, wrap(text, 76, "\r\n"), wrap(text, 64, "\n"), " \t" + text + "\f ", wrap(text, 1, " ")}) {
        const auto image = decode_step_image(variant);
        ASSERT_TRUE(image.has_value()) << image.error().message;
        EXPECT_EQ(image->width, 30U);
        EXPECT_EQ(image->pixels, tpl.pixels);
    }
}

TEST(DecodeStepImage, NamesTheFaultBehindTheFixedSentence) {
    const std::string png_text = test::make_rgba_png_base64(solid(2, 2, 1, 2, 3));
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
    struct Case {
        std::string text;
        std::string message;
    };
    // The opening sentence tells the stage: one for text that is not base64, the other for bytes
    // that are not a usable PNG. A vertical tab is refused although tab and form feed are skipped,
    // and the empty text is valid base64 for no bytes, so it fails only at the second stage.
    const Case cases[] = {
        {"\v" + png_text, "이미지 데이터가 올바르지 않습니다: invalid symbol byte 0x0B at offset 0"},
        {"이미지", "이미지 데이터가 올바르지 않습니다: invalid symbol byte 0xEC at offset 0"},
        {png_text.substr(0, png_text.size() - 1), "이미지 데이터가 올바르지 않습니다: invalid length"},
        {base64_encode(jpeg), "이미지를 읽을 수 없습니다: not a PNG file"},
        {base64_encode(test::png_signature_and_ihdr(100000, 100000, 8, 6)),
         "이미지를 읽을 수 없습니다: image too large: 100000 x 100000 pixels (at most 8192 x 8192)"},
        {"", "이미지를 읽을 수 없습니다: not a PNG file"},
    };
    for (const auto& c : cases) {
        const auto image = decode_step_image(c.text);
        ASSERT_FALSE(image.has_value()) << c.text;
        EXPECT_EQ(image.error().message, c.message);
    }
}

TEST(DecodeStepImage, GreyTemplateIsComparedThroughItsColourCopies) {
    // Bit depth 8 and PNG colour type 0, one grey sample per pixel; decoding has to spread the 90
    // over red, green and blue.
    test::PngSpec grey{4, 4, 8, 0, std::vector<std::uint16_t>(16, 90), {}, {}};
    const auto tpl = decode_step_image(base64_encode(test::make_png(grey)));
    ASSERT_TRUE(tpl.has_value()) << tpl.error().message;
    PixelImage screen = solid(20, 20, 0, 0, 0);
    // Differs from grey 90 by 0, 2 and 2, so tolerance 2 finds it and tolerance 1 does not.
    paste(screen, solid(4, 4, 90, 92, 88), 6, 4);
    EXPECT_EQ(locate_template(*tpl, screen, 2), (PixelPos{6, 4}));
    EXPECT_EQ(locate_template(*tpl, screen, 1), std::nullopt);
}

// A PNG whose header declares w × h but whose pixel data is missing, so
// decoding it fails: whether it was decoded shows in the result.
std::string header_only_png_base64(std::uint32_t w, std::uint32_t h) {
    auto png = test::png_signature_and_ihdr(w, h, 8, 6);
    // The end chunk directly after the header keeps the file readable as a header while leaving
    // nothing to decode.
    test::put_chunk(png, "IEND", {});
    return base64_encode(png);
}

TEST(StepTemplate, LargerThanTheRegionIsNotFoundWithoutDecodingOrCapturing) {
    FakeScreen screen(noise(300, 300, 12));
    // Reading succeeds although the pixels are missing, because only the header is looked at here.
    auto tpl = StepTemplate::read(header_only_png_base64(64, 48));
    ASSERT_TRUE(tpl.has_value()) << tpl.error().message;
    EXPECT_EQ(tpl->header().width, 64U);

    struct Case {
        const char* name;
        CaptureRect region;
    };
    // Each region is just too small for 64 × 48: 63 columns, 47 rows, and 50 columns once the
    // screen edge at 300 has cut the last one.
    for (const Case c : {Case{"too narrow", {0, 0, 63, 300}}, Case{"too low", {0, 0, 300, 47}},
                         Case{"clipped by the screen", {250, 0, 400, 300}}}) {
        const auto found = find_template_in_region(*tpl, c.region, 18, screen);
        ASSERT_TRUE(found.has_value()) << c.name << ": " << found.error().message;
        EXPECT_FALSE(found->has_value()) << c.name;
    }
    EXPECT_TRUE(screen.requests.empty());
    EXPECT_EQ(tpl->decoded_bytes(), 0U);

    // Where it fits, the pixels are needed and their fault shows.
    const auto fits = find_template_in_region(*tpl, {0, 0, 64, 48}, 18, screen);
    ASSERT_FALSE(fits.has_value());
    EXPECT_EQ(fits.error().message.rfind("이미지를 읽을 수 없습니다: ", 0), 0U) << fits.error().message;
    // Still no request: the pixels are decoded before the screen is captured, so a broken template
    // costs no capture.
    EXPECT_TRUE(screen.requests.empty());
}

TEST(StepTemplate, OneDecodePerTextAcrossAttempts) {
    PixelImage desktop = noise(120, 80, 13);
    const PixelImage mark = crop(desktop, 30, 20, 16, 12);
    const std::string text = test::make_rgba_png_base64(mark);
    FakeScreen screen(desktop);
    TemplateCache cache;

    // Keeps the address from the first attempt. Equal addresses show that the very same decoded
    // picture is handed out, where equal contents would also fit a second decode.
    const PixelImage* first = nullptr;
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto tpl = cache.get(text);
        ASSERT_TRUE(tpl.has_value()) << tpl.error().message;
        const auto found = find_template_in_region(**tpl, {0, 0, 120, 80}, 0, screen);
        ASSERT_TRUE(found.has_value()) << found.error().message;
        // The corner (30, 20) plus half of 16 × 12.
        EXPECT_EQ(*found, (ScreenPoint{38, 26}));
        const auto pixels = (*tpl)->pixels();
        ASSERT_TRUE(pixels.has_value());
        if (first == nullptr) first = *pixels;
        EXPECT_EQ(*pixels, first) << "the picture decoded at the first attempt is reused";
    }
    // White space around the same data is another text, read on its own.
    auto other = cache.get(" " + text);
    ASSERT_TRUE(other.has_value());
    // Zero shows a separate entry that has read only its header; sharing the entry above would
    // show the bytes already decoded there.
    EXPECT_EQ((*other)->decoded_bytes(), 0U);

    // Header faults come at once, without waiting for a search.
    const auto broken = cache.get("iVBORw0KGgo=");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message.rfind("이미지를 읽을 수 없습니다: ", 0), 0U) << broken.error().message;
}

}  // namespace
}  // namespace tav
