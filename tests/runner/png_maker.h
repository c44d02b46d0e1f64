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
};

inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

inline void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, const std::vector<std::uint8_t>& body) {
    put_be32(out, static_cast<std::uint32_t>(body.size()));
    std::vector<std::uint8_t> typed(type.begin(), type.end());
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put_be32(out, static_cast<std::uint32_t>(crc32(0L, typed.data(), static_cast<uInt>(typed.size()))));
}

inline std::vector<std::uint8_t> png_signature_and_ihdr(std::uint32_t width, std::uint32_t height,
                                                        std::uint8_t bit_depth, std::uint8_t color_type) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.insert(ihdr.end(), {bit_depth, color_type, 0, 0, 0});
    put_chunk(out, "IHDR", ihdr);
    return out;
}

inline int samples_per_pixel(std::uint8_t color_type) {
    switch (color_type) {
        case 0: return 1;
        case 2: return 3;
        case 3: return 1;
        case 4: return 2;
        default: return 4;
    }
}

inline std::vector<std::uint8_t> make_png(const PngSpec& spec) {
    const int spp = samples_per_pixel(spec.color_type);
    std::vector<std::uint8_t> raw;
    std::size_t s = 0;
    for (std::uint32_t y = 0; y < spec.height; ++y) {
        raw.push_back(0);  // filter: none
        std::uint32_t acc = 0;
        int bits = 0;
        for (std::uint32_t i = 0; i < spec.width * static_cast<std::uint32_t>(spp); ++i) {
            const std::uint16_t v = spec.samples.at(s++);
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
        if (bits > 0) raw.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packed_size);

    auto out = png_signature_and_ihdr(spec.width, spec.height, spec.bit_depth, spec.color_type);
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

inline std::string make_rgba_png_base64(const PixelImage& image) { return base64_encode(make_rgba_png(image)); }

}  // namespace tav::test
