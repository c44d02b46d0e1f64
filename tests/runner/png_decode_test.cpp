/*
 * Feeds PNG files built in memory to the decoder and compares either the exact RGBA bytes or the
 * exact reason for the failure. Valid images come from make_png, while damaged ones are put
 * together from a signature, a header and single chunks. Several tests cut or join files at fixed
 * offsets: the signature takes 8 bytes and the header chunk 25, so whatever follows the header
 * starts at byte 33. A failure holds the bare reason in detail, and the same reason behind a fixed
 * Korean prefix in message.
 */
#include "image_find/png_decode.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <string>
#include <vector>

#include "core/text.h"
#include "runner/png_maker.h"

namespace tav {
namespace {

using test::make_png;
using test::PngSpec;

// The spec is filled by position: width, height, bit depth, colour type, samples, palette, tRNS
// bytes and, where given, interlacing. Samples are one value each, not packed bytes, and a palette
// image's samples are indexes.
struct ColourCase {
    const char* name;
    PngSpec spec;
    std::vector<std::uint8_t> rgba;  // expected, row by row
};

TEST(DecodePng, GivesEightBitRgbaForEveryColourTypeAndDepth) {
    // Low depths are stretched to the full range: 2-bit grey is multiplied by 85 and 4-bit by 17,
    // so 7 becomes 119. 16-bit values are divided by 257 and rounded, so 0x7FFF becomes 127. For
    // grey and rgb, tRNS names one colour, two bytes per channel, that turns fully transparent:
    // grey 50 gets alpha 0 while 51 stays opaque.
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
        // Stops the test here, since the checks below read the image through the result.
        ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error().detail;
        EXPECT_EQ(image->width, c.spec.width) << c.name;
        EXPECT_EQ(image->height, c.spec.height) << c.name;
        EXPECT_EQ(image->pixels, c.rgba) << c.name;
        EXPECT_TRUE(is_well_formed(*image)) << c.name;
    }
}

TEST(DecodePng, ReadsInterlacedImages) {
    // The fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    PngSpec rgba{9, 7, 8, 6, {}, {}, {}, true};
    for (int i = 0; i < 9 * 7 * 4; ++i) rgba.samples.push_back(static_cast<std::uint16_t>(rng() % 256));
    PngSpec grey{5, 5, 2, 0, {}, {}, {}, true};
    for (int i = 0; i < 25; ++i) grey.samples.push_back(static_cast<std::uint16_t>(i % 4));
    // With a width of 3, the second interlace pass, which starts at column 4, has no pixels at all
    // and must be passed over.
    PngSpec rgb16{3, 9, 16, 2, {}, {}, {}, true};
    // Multiplying by 257 puts the same value in both bytes of the sample, so the reduction to 8
    // bits gives back exactly i, whatever the rounding.
    for (int i = 0; i < 3 * 9 * 3; ++i) rgb16.samples.push_back(static_cast<std::uint16_t>(i * 257));

    const auto a = decode_png(make_png(rgba));
    ASSERT_TRUE(a.has_value()) << a.error().detail;
    // 8-bit RGBA needs no conversion, so the output must equal the samples in their normal row
    // order, with the interlacing undone.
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
    // i / 3 is the pixel and i % 3 the channel; the factor 4 steps over the alpha byte that the
    // decoder adds. Sample 5 is the blue of pixel 1 and sits at byte 6.
    for (std::size_t i = 0; i < 27; ++i) EXPECT_EQ(c->pixels[i / 3 * 4 + i % 3], i) << i;
}

TEST(DecodePng, RefusesPixelDataThatInflatesFarBeyondTheHeader) {
    // A 1 x 1 image followed by 64 MiB of zeros, some 64 KiB once compressed.
    PngSpec bomb{1, 1, 8, 6, {1, 2, 3, 4}, {}, {}};
    // The header promises only 5 bytes of raw data, one filter byte and four samples, so the size
    // of the output cannot be told from the compressed length.
    bomb.extra_raw_bytes = std::size_t{64} << 20;
    const auto refused = decode_png(make_png(bomb));
    ASSERT_FALSE(refused.has_value());
    // The exact text shows that the limit stopped the decoding, not some other failure.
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
    // Each side is limited by itself, so 8193 x 1 is refused although it has few pixels. The last
    // case guards against overflow: its area computed in 32 bits would wrap round to 1 and look
    // tiny.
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
    // The decoding must still fail, but for another reason than the size; the wording of that
    // reason is left open.
    EXPECT_EQ(edge.error().detail.find("too large"), std::string::npos) << edge.error().detail;
    // Reading the header alone needs no pixel data, so the same bytes succeed here.
    ASSERT_TRUE(read_png_header(header_only(8192, 8192)).has_value());
    EXPECT_EQ(read_png_header(header_only(8192, 8192))->width, 8192U);
}

TEST(DecodePng, WideButValidImageIsRefusedToo) {
    // Unlike the bare headers above, this file is complete, so missing data cannot be the cause of
    // the refusal.
    PngSpec spec{kMaxTemplateSide + 1, 1, 8, 0, {}, {}, {}};
    spec.samples.assign(spec.width, 7);
    const auto image = decode_png(make_png(spec));
    ASSERT_FALSE(image.has_value());
    EXPECT_NE(image.error().detail.find("too large"), std::string::npos);

    spec.width = kMaxTemplateSide;
    // The samples must be resized along with the width, one for each pixel, or the file would no
    // longer match its header.
    spec.samples.assign(spec.width, 7);
    const auto fits = decode_png(make_png(spec));
    ASSERT_TRUE(fits.has_value()) << fits.error().detail;
    EXPECT_EQ(fits->width, kMaxTemplateSide);
}

TEST(DecodePng, RefusesWhatIsNotAWholePng) {
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};
    const auto good = make_png({1, 1, 8, 6, {1, 2, 3, 4}, {}, {}});
    // The last 20 bytes are the 12 of IEND, the 4 of the IDAT checksum and 4 of the compressed
    // data.
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 20);  // cut inside IDAT
    std::vector<std::uint8_t> no_ihdr(good.begin(), good.begin() + 8);
    test::put_chunk(no_ihdr, "IEND", {});

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Cutting at 20 bytes keeps the signature, the header's length and type, and the width, but
    // loses the height. The zero width has a well-formed header and fails on its value.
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
        // rfind with position 0 tries only the start of the text, so this is a test for the
        // prefix.
        EXPECT_EQ(image.error().message.rfind("이미지를 읽을 수 없습니다: ", 0), 0U) << c.name;
        EXPECT_FALSE(image.error().detail.empty()) << c.name;
        EXPECT_EQ(image.error().message, "이미지를 읽을 수 없습니다: " + image.error().detail) << c.name;
    }
}

// The file with its one IDAT chunk replaced by chunks of the given sizes
// (0 makes an empty chunk; the last takes what is left), other chunks kept.
std::vector<std::uint8_t> split_idat(const std::vector<std::uint8_t>& png, std::vector<std::size_t> sizes) {
    std::vector<std::uint8_t> out(png.begin(), png.begin() + 8);
    // A chunk has 12 bytes besides its body: length, type and checksum. Requiring that many keeps
    // the reads of length and type inside the file.
    for (std::size_t pos = 8; pos + 12 <= png.size();) {
        // PNG lengths are big-endian.
        const std::size_t length = (std::size_t{png[pos]} << 24) | (std::size_t{png[pos + 1]} << 16) |
                                   (std::size_t{png[pos + 2]} << 8) | png[pos + 3];
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(pos + 8));
        const auto body = png.begin() + static_cast<std::ptrdiff_t>(pos + 8);
        if (type == "IDAT") {
            std::size_t taken = 0;
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                // Every size is capped by what is left, and the last one is ignored in favour of
                // the rest. With {5, 0, 9999} and 30 bytes the pieces are 5, 0 and 25; with {9999,
                // 0} they are 30 and 0.
                const std::size_t n = i + 1 == sizes.size() ? length - taken : std::min(sizes[i], length - taken);
                test::put_chunk(out, "IDAT",
                                {body + static_cast<std::ptrdiff_t>(taken),
                                 body + static_cast<std::ptrdiff_t>(taken + n)});
                taken += n;
            }
        } else {
            test::put_chunk(out, type, {body, body + static_cast<std::ptrdiff_t>(length)});
        }
        pos += length + 12;
    }
    return out;
}

TEST(DecodePng, EmptyPixelDataChunksAreSkipped) {
    const PngSpec spec{3, 2, 8, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
                       {}, {}};
    const auto png = make_png(spec);
    // All four layouts carry the same compressed bytes, so one expected result serves every case.
    const std::vector<std::uint8_t> want(spec.samples.begin(), spec.samples.end());
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
    };
    const Case cases[] = {
        {"empty first", {0, 9999}},
        {"empty between", {5, 0, 9999}},
        {"empty last", {9999, 0}},
        {"one byte at a time", std::vector<std::size_t>(40, 1)},
    };
    for (const auto& c : cases) {
        const auto image = decode_png(split_idat(png, c.sizes));
        ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error().detail;
        EXPECT_EQ(image->pixels, want) << c.name;
    }
}

TEST(DecodePng, HostileChunkLayoutsFailWithPrintableReasons) {
    // Signature, a 1 x 1 header, then an empty IDAT whose CRC is cut off
    // (41 bytes): once made the decoding library copy to a null buffer.
    auto cut = test::png_signature_and_ihdr(1, 1, 8, 6);
    test::put_be32(cut, 0);
    cut.insert(cut.end(), {'I', 'D', 'A', 'T'});
    // Signature and header make 33 bytes, the zero length and the type another 8. Checking the sum
    // makes sure that the case still ends right where the checksum would begin.
    ASSERT_EQ(cut.size(), 41U);

    // Here the empty chunk is complete, so the reason must be the lack of data and not a cut.
    auto only_empty = test::png_signature_and_ihdr(1, 1, 8, 6);
    test::put_chunk(only_empty, "IDAT", {});
    test::put_chunk(only_empty, "IEND", {});

    const auto good = make_png({1, 1, 8, 6, {1, 2, 3, 4}, {}, {}});
    auto unknown = test::png_signature_and_ihdr(1, 1, 8, 6);
    // The first byte lacks the bit 0x20 that marks a chunk as optional, so the decoder may not
    // skip it. Its bytes are not all printable, which is why the reason spells the type in hex:
    // 01, FF, 0A for the line break and 5A for Z.
    test::put_chunk(unknown, std::string("\x01\xFF\nZ", 4), {});
    // Byte 33 onwards is the good file's pixel data and end, which leaves the unknown chunk as the
    // only thing wrong.
    unknown.insert(unknown.end(), good.begin() + 33, good.end());

    auto huge_length = test::png_signature_and_ihdr(1, 1, 8, 6);
    // The chunk starts at byte 33, so its end computed in 32 bits would wrap round to 29 and seem
    // to lie inside this 45-byte file.
    test::put_be32(huge_length, 0xFFFFFFF0U);
    huge_length.insert(huge_length.end(), {'I', 'D', 'A', 'T', 0, 0, 0, 0});

    // Colour type 2 allows only the depths 8 and 16.
    auto bad_depth = test::png_signature_and_ihdr(1, 1, 3, 2);
    bad_depth.insert(bad_depth.end(), good.begin() + 33, good.end());

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string detail;
    };
    const Case cases[] = {
        {"empty IDAT cut short", cut, "PNG chunk IDAT is cut short"},
        {"only an empty IDAT", only_empty, "PNG has no pixel data (IDAT)"},
        {"unknown critical chunk of raw bytes", unknown, "PNG chunk 0x01FF0A5A is not known"},
        {"chunk longer than the file", huge_length, "PNG chunk IDAT is cut short"},
        {"bit depth not allowed for the colour type", bad_depth, "PNG colour type 2 with bit depth 3 is not valid"},
    };
    for (const auto& c : cases) {
        const auto image = decode_png(c.bytes);
        ASSERT_FALSE(image.has_value()) << c.name;
        // The whole text is compared, so raw bytes from the file cannot slip into a reason
        // unnoticed.
        EXPECT_EQ(image.error().detail, c.detail) << c.name;
        EXPECT_EQ(image.error().message, "이미지를 읽을 수 없습니다: " + c.detail) << c.name;
    }
}

TEST(DecodePng, ReasonsOfFailuresOnTwoThreadsStayApart) {
    // Each thread's failure reason is its own, not a shared buffer's.
    const auto good = make_png({1, 1, 8, 6, {1, 2, 3, 4}, {}, {}});
    auto unknown = test::png_signature_and_ihdr(1, 1, 8, 6);
    test::put_chunk(unknown, "QQQQ", {});
    // Colour type 3 needs a palette, and the chunks borrowed from the good file do not include
    // one.
    auto no_palette = test::png_signature_and_ihdr(1, 1, 8, 3);
    no_palette.insert(no_palette.end(), good.begin() + 33, good.end());
    std::vector<std::string> seen[2];
    {
        // Both threads are joined at the closing brace of this block, before their results are
        // read. Each one fills only its own vector, so no lock is needed. The two inputs fail for
        // different reasons, so a reason that crossed over would be seen, and 300 rounds give the
        // calls time to overlap.
        std::jthread a([&] {
            for (int i = 0; i < 300; ++i) seen[0].push_back(decode_png(unknown).error().detail);
        });
        std::jthread b([&] {
            for (int i = 0; i < 300; ++i) seen[1].push_back(decode_png(no_palette).error().detail);
        });
    }
    for (const auto& d : seen[0]) ASSERT_EQ(d, "PNG chunk QQQQ is not known");
    for (const auto& d : seen[1]) ASSERT_EQ(d, "PNG palette (PLTE) is missing");
}

}  // namespace
}  // namespace tav
