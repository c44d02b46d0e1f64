#pragma once
// Builds small PNG files byte by byte for the decoder and image-search tests:
// any colour type and bit depth, optional palette and transparency chunk.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base64.h"
#include "screen/pixel_image.h"

namespace tav::test {

struct PngSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint8_t bit_depth = 8;
    std::uint8_t color_type = 6;
    // Samples in file order, one value per sample (up to 65535 for 16-bit),
    // row by row; packed to the bit depth by the maker.
    std::vector<std::uint16_t> samples;
    std::vector<std::uint8_t> palette;  // PLTE: R, G, B per entry
    std::vector<std::uint8_t> trns;     // tRNS body as written
    bool interlaced = false;            // Adam7
    std::size_t extra_raw_bytes = 0;    // zero bytes inflated past the pixel data
};

inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

inline void put_chunk(std::vector<std::uint8_t>& out, std::string_view type,
                      const std::vector<std::uint8_t>& body) {
    put_be32(out, static_cast<std::uint32_t>(body.size()));
    std::vector<std::uint8_t> typed(type.begin(), type.end());
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put_be32(out, static_cast<std::uint32_t>(crc32(0L, typed.data(), static_cast<uInt>(typed.size()))));
}

inline std::vector<std::uint8_t> png_signature_and_ihdr(std::uint32_t width, std::uint32_t height,
                                                        std::uint8_t bit_depth, std::uint8_t color_type,
                                                        bool interlaced = false) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.insert(ihdr.end(), {bit_depth, color_type, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    put_chunk(out, "IHDR", ihdr);
    return out;
}

inline int samples_per_pixel(std::uint8_t color_type) {
    switch (color_type) {
        case 0:
            return 1;
        case 2:
            return 3;
        case 3:
            return 1;
        case 4:
            return 2;
        default:
            return 4;
    }
}

// One scanline with filter "none": the given pixels' samples packed to the
// bit depth, a partly filled last byte padded with zero bits.
inline void append_scanline(std::vector<std::uint8_t>& raw, const PngSpec& spec,
                            const std::vector<std::size_t>& pixels) {
    const auto spp = static_cast<std::size_t>(samples_per_pixel(spec.color_type));
    raw.push_back(0);
    std::uint32_t acc = 0;
    int bits = 0;
    for (const std::size_t px : pixels) {
        for (std::size_t k = 0; k < spp; ++k) {
            const std::uint16_t v = spec.samples.at(px * spp + k);
            if (spec.bit_depth == 16) {
                raw.push_back(static_cast<std::uint8_t>(v >> 8));
                raw.push_back(static_cast<std::uint8_t>(v));
            } else if (spec.bit_depth == 8) {
                raw.push_back(static_cast<std::uint8_t>(v));
            } else {
                acc = (acc << spec.bit_depth) | v;
                bits += spec.bit_depth;
                if (bits == 8) {
                    raw.push_back(static_cast<std::uint8_t>(acc));
                    acc = 0;
                    bits = 0;
                }
            }
        }
    }
    if (bits > 0) raw.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
}

inline std::vector<std::uint8_t> make_png(const PngSpec& spec) {
    std::vector<std::uint8_t> raw;
    if (spec.interlaced) {
        // Adam7: seven passes over sparser and sparser lattices.
        constexpr std::uint32_t pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : pass) {
            for (std::uint32_t y = p[1]; y < spec.height; y += p[3]) {
                std::vector<std::size_t> row;
                for (std::uint32_t x = p[0]; x < spec.width; x += p[2])
                    row.push_back(std::size_t{y} * spec.width + x);
                if (!row.empty()) append_scanline(raw, spec, row);
            }
        }
    } else {
        for (std::uint32_t y = 0; y < spec.height; ++y) {
            std::vector<std::size_t> row;
            for (std::uint32_t x = 0; x < spec.width; ++x) row.push_back(std::size_t{y} * spec.width + x);
            append_scanline(raw, spec, row);
        }
    }
    raw.resize(raw.size() + spec.extra_raw_bytes, 0);

    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(packed_size);

    auto out =
        png_signature_and_ihdr(spec.width, spec.height, spec.bit_depth, spec.color_type, spec.interlaced);
    if (!spec.palette.empty()) put_chunk(out, "PLTE", spec.palette);
    if (!spec.trns.empty()) put_chunk(out, "tRNS", spec.trns);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return out;
}

// An 8-bit RGBA PNG of the picture, as the capture tool stores templates.
inline std::vector<std::uint8_t> make_rgba_png(const PixelImage& image) {
    PngSpec spec;
    spec.width = image.width;
    spec.height = image.height;
    spec.samples.assign(image.pixels.begin(), image.pixels.end());
    return make_png(spec);
}

inline std::string make_rgba_png_base64(const PixelImage& image) {
    return base64_encode(make_rgba_png(image));
}

}  // namespace tav::test
