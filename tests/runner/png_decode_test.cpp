#include "image_find/png_decode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "runner/png_maker.h"

namespace tav {
namespace {

using test::make_png;
using test::PngSpec;

struct ColourCase {
    const char* name;
    PngSpec spec;
    std::vector<std::uint8_t> rgba;  // expected, row by row
};

TEST(DecodePng, GivesEightBitRgbaForEveryColourTypeAndDepth) {
    const std::vector<ColourCase> cases = {
        {"grey 1-bit",
         {8, 1, 1, 0, {1, 0, 1, 1, 0, 0, 1, 0}, {}, {}},
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255,
          0,   0,   0,   255, 0, 0, 0, 255, 255, 255, 255, 255, 0,   0,   0,   255}},
        {"grey 2-bit",
         {4, 1, 2, 0, {0, 1, 2, 3}, {}, {}},
         {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
        {"grey 4-bit",
         {3, 1, 4, 0, {0, 7, 15}, {}, {}},
         {0, 0, 0, 255, 119, 119, 119, 255, 255, 255, 255, 255}},
        {"grey 8-bit",
         {3, 1, 8, 0, {0, 128, 255}, {}, {}},
         {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
        // 0x00FF rounds to 1; dropping the low byte would give 0.
        {"grey 16-bit",
         {3, 1, 16, 0, {0x00FF, 0x8080, 0xFFFF}, {}, {}},
         {1, 1, 1, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
        {"grey 8-bit with tRNS", {2, 1, 8, 0, {50, 51}, {}, {0x00, 50}}, {50, 50, 50, 0, 51, 51, 51, 255}},
        {"rgb 8-bit", {2, 1, 8, 2, {10, 20, 30, 200, 100, 0}, {}, {}}, {10, 20, 30, 255, 200, 100, 0, 255}},
        {"rgb 16-bit", {1, 1, 16, 2, {0xFFFF, 0, 0x7FFF}, {}, {}}, {255, 0, 127, 255}},
        {"rgb 8-bit with tRNS",
         {2, 1, 8, 2, {10, 20, 30, 10, 20, 31}, {}, {0, 10, 0, 20, 0, 30}},
         {10, 20, 30, 0, 10, 20, 31, 255}},
        {"palette 1-bit",
         {3, 1, 1, 3, {1, 0, 1}, {9, 8, 7, 200, 150, 100}, {}},
         {200, 150, 100, 255, 9, 8, 7, 255, 200, 150, 100, 255}},
        {"palette 2-bit",
         {4, 1, 2, 3, {3, 2, 1, 0}, {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30}, {}},
         {30, 30, 30, 255, 20, 20, 20, 255, 10, 10, 10, 255, 0, 0, 0, 255}},
        {"palette 4-bit",
         {2, 1, 4, 3, {0, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
         {1, 2, 3, 255, 7, 8, 9, 255}},
        // tRNS shorter than the palette: the remaining entries are opaque.
        {"palette 8-bit with tRNS",
         {3, 1, 8, 3, {2, 0, 1}, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {0, 128}},
         {0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 128}},
        {"grey+alpha 8-bit", {2, 1, 8, 4, {50, 0, 200, 255}, {}, {}}, {50, 50, 50, 0, 200, 200, 200, 255}},
        {"grey+alpha 16-bit", {1, 1, 16, 4, {0xFFFF, 0x8080}, {}, {}}, {255, 255, 255, 128}},
        {"rgba 8-bit", {1, 2, 8, 6, {1, 2, 3, 4, 5, 6, 7, 8}, {}, {}}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"rgba 16-bit", {1, 1, 16, 6, {0x0101, 0x0202, 0xFEFE, 0}, {}, {}}, {1, 2, 254, 0}},
    };
    for (const auto& c : cases) {
        const auto image = decode_png(make_png(c.spec));
        ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error().detail;
        EXPECT_EQ(image->width, c.spec.width) << c.name;
        EXPECT_EQ(image->height, c.spec.height) << c.name;
        EXPECT_EQ(image->pixels, c.rgba) << c.name;
        EXPECT_TRUE(is_well_formed(*image)) << c.name;
    }
}

TEST(DecodePng, ReadsInterlacedImages) {
    std::mt19937 rng(5);
    PngSpec rgba{9, 7, 8, 6, {}, {}, {}, true};
    for (int i = 0; i < 9 * 7 * 4; ++i) rgba.samples.push_back(static_cast<std::uint16_t>(rng() % 256));
    PngSpec grey{5, 5, 2, 0, {}, {}, {}, true};
    for (int i = 0; i < 25; ++i) grey.samples.push_back(static_cast<std::uint16_t>(i % 4));
    PngSpec rgb16{3, 9, 16, 2, {}, {}, {}, true};
    for (int i = 0; i < 3 * 9 * 3; ++i) rgb16.samples.push_back(static_cast<std::uint16_t>(i * 257));

    const auto a = decode_png(make_png(rgba));
    ASSERT_TRUE(a.has_value()) << a.error().detail;
    EXPECT_EQ(a->pixels, std::vector<std::uint8_t>(rgba.samples.begin(), rgba.samples.end()));

    const auto g = decode_png(make_png(grey));
    ASSERT_TRUE(g.has_value()) << g.error().detail;
    for (std::size_t i = 0; i < 25; ++i) {
        const auto v = static_cast<std::uint8_t>(grey.samples[i] * 85);
        EXPECT_EQ(std::vector<std::uint8_t>(g->pixels.begin() + i * 4, g->pixels.begin() + i * 4 + 4),
                  (std::vector<std::uint8_t>{v, v, v, 255}))
            << i;
    }

    const auto c = decode_png(make_png(rgb16));
    ASSERT_TRUE(c.has_value()) << c.error().detail;
    for (std::size_t i = 0; i < 27; ++i) EXPECT_EQ(c->pixels[i / 3 * 4 + i % 3], i) << i;
}

TEST(DecodePng, RefusesPixelDataThatInflatesFarBeyondTheHeader) {
    // A 1 x 1 image followed by 64 MiB of zeros, some 64 KiB once compressed.
    PngSpec bomb{1, 1, 8, 6, {1, 2, 3, 4}, {}, {}};
    bomb.extra_raw_bytes = std::size_t{64} << 20;
    const auto refused = decode_png(make_png(bomb));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().detail, "PNG pixel data is larger than its header declares");

    // A little slack after the pixel data is tolerated, as decoders do.
    bomb.extra_raw_bytes = 100;
    const auto slack = decode_png(make_png(bomb));
    ASSERT_TRUE(slack.has_value()) << slack.error().detail;
    EXPECT_EQ(slack->pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// A header alone: no pixel data follows, so only the size check can tell
// the decoder's own failure ("no IDAT") from a refusal of the size.
std::vector<std::uint8_t> header_only(std::uint32_t w, std::uint32_t h) {
    auto png = test::png_signature_and_ihdr(w, h, 8, 6);
    test::put_chunk(png, "IEND", {});
    return png;
}

TEST(DecodePng, RefusesOversizedDeclarationsBeforeDecoding) {
    struct Case {
        std::uint32_t w, h;
    };
    for (const Case c : {Case{100000, 100000}, Case{8193, 1}, Case{1, 8193}, Case{0xFFFFFFFF, 0xFFFFFFFF}}) {
        const auto image = decode_png(header_only(c.w, c.h));
        ASSERT_FALSE(image.has_value());
        const std::string why = fmt("image too large: {} x {} pixels (at most 8192 x 8192)", c.w, c.h);
        EXPECT_EQ(image.error().message, "이미지를 읽을 수 없습니다: " + why);
        EXPECT_EQ(image.error().detail, why);
    }
    // The largest accepted size passes the check and fails later, for lack of data.
    const auto edge = decode_png(header_only(8192, 8192));
    ASSERT_FALSE(edge.has_value());
    EXPECT_EQ(edge.error().detail.find("too large"), std::string::npos) << edge.error().detail;
    ASSERT_TRUE(read_png_header(header_only(8192, 8192)).has_value());
    EXPECT_EQ(read_png_header(header_only(8192, 8192))->width, 8192U);
}

TEST(DecodePng, WideButValidImageIsRefusedToo) {
    PngSpec spec{kMaxTemplateSide + 1, 1, 8, 0, {}, {}, {}};
    spec.samples.assign(spec.width, 7);
    const auto image = decode_png(make_png(spec));
    ASSERT_FALSE(image.has_value());
    EXPECT_NE(image.error().detail.find("too large"), std::string::npos);

    spec.width = kMaxTemplateSide;
    spec.samples.assign(spec.width, 7);
    const auto fits = decode_png(make_png(spec));
    ASSERT_TRUE(fits.has_value()) << fits.error().detail;
    EXPECT_EQ(fits->width, kMaxTemplateSide);
}

TEST(DecodePng, RefusesWhatIsNotAWholePng) {
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};
    const auto good = make_png({1, 1, 8, 6, {1, 2, 3, 4}, {}, {}});
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 20);  // cut inside IDAT
    std::vector<std::uint8_t> no_ihdr(good.begin(), good.begin() + 8);
    test::put_chunk(no_ihdr, "IEND", {});

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"jpeg", jpeg},
        {"signature only", {good.begin(), good.begin() + 8}},
        {"header cut short", {good.begin(), good.begin() + 20}},
        {"no IHDR first", no_ihdr},
        {"pixel data cut short", truncated},
        {"zero width", header_only(0, 5)},
    };
    for (const auto& c : cases) {
        const auto image = decode_png(c.bytes);
        ASSERT_FALSE(image.has_value()) << c.name;
        EXPECT_EQ(image.error().message.rfind("이미지를 읽을 수 없습니다: ", 0), 0U) << c.name;
        EXPECT_FALSE(image.error().detail.empty()) << c.name;
        EXPECT_EQ(image.error().message, "이미지를 읽을 수 없습니다: " + image.error().detail) << c.name;
    }
}

}  // namespace
}  // namespace tav
