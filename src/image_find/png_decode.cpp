#include "image_find/png_decode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "core/text.h"

namespace tav::png_detail {

// The pixel data may inflate to far more bytes than the header declares, and
// the library grows its buffer for all of it. Each decode sets a cap from the
// declared size; growth past it fails, and the flag tells that failure apart.
thread_local std::size_t realloc_cap = 0;
thread_local bool cap_hit = false;

inline void* capped_realloc(void* p, std::size_t size) {
    if (size > realloc_cap) {
        cap_hit = true;
        return nullptr;
    }
    return std::realloc(p, size);
}

}  // namespace tav::png_detail

// The image library is compiled here and nowhere else, for PNG from memory only.
// Its own dimension cap is set to the template limit as a second guard.
#define STBI_MALLOC(size) std::malloc(size)
#define STBI_FREE(p) std::free(p)
#define STBI_REALLOC_SIZED(p, old_size, new_size) tav::png_detail::capped_realloc(p, new_size)
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 8192
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace tav {

static_assert(STBI_MAX_DIMENSIONS == kMaxTemplateSide);

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::unexpected<Error> unreadable(std::string why) {
    return fail(fmt("이미지를 읽을 수 없습니다: {}", why), why);
}

struct StbFree {
    void operator()(void* p) const { stbi_image_free(p); }
};

// Bytes of filtered pixel data the header declares (rows of packed samples,
// each with its filter byte). Interlaced data is somewhat larger, and the
// buffer grows by doubling, so the cap allows four times this; the compressed
// data, already in memory, may be buffered twice over.
std::size_t inflate_cap(const PngHeader& h, std::size_t input_size) {
    std::uint64_t samples = 1;
    switch (h.color_type) {
        case 2:
            samples = 3;
            break;
        case 4:
            samples = 2;
            break;
        case 6:
            samples = 4;
            break;
        default:
            break;
    }
    const std::uint64_t row_bits = std::uint64_t{h.width} * samples * std::max<std::uint8_t>(h.bit_depth, 1);
    const std::uint64_t raw = std::uint64_t{h.height} * (1 + (row_bits + 7) / 8);
    return static_cast<std::size_t>(4 * raw + 2 * std::uint64_t{input_size} + 65536);
}

// Runs one library decode under the cap; the library's own reason otherwise.
template <class Decode>
auto decode_capped(const PngHeader& header, std::size_t input_size, Decode&& decode)
    -> std::pair<decltype(decode()), std::string> {
    png_detail::realloc_cap = inflate_cap(header, input_size);
    png_detail::cap_hit = false;
    auto data = decode();
    std::string why;
    if (!data) {
        if (png_detail::cap_hit) {
            why = "PNG pixel data is larger than its header declares";
        } else {
            const char* reason = stbi_failure_reason();
            why = reason ? reason : "decoding failed";
        }
    }
    return {std::move(data), std::move(why)};
}

}  // namespace

Result<PngHeader> read_png_header(std::span<const std::uint8_t> bytes) {
    // Signature (8), chunk length (4), chunk type (4), IHDR body (13).
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
        return unreadable("not a PNG file");
    if (bytes.size() < 8 + 8 + 13) return unreadable("PNG header is truncated");
    const std::uint8_t* chunk = bytes.data() + 8;
    if (read_be32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) {
        return unreadable("PNG header (IHDR) is missing");
    }
    const std::uint8_t* body = chunk + 8;
    PngHeader header;
    header.width = read_be32(body);
    header.height = read_be32(body + 4);
    header.bit_depth = body[8];
    header.color_type = body[9];
    if (header.width == 0 || header.height == 0) {
        return unreadable(fmt("PNG declares an empty image ({} x {})", header.width, header.height));
    }
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    if (header.width > kMaxTemplateSide || header.height > kMaxTemplateSide || pixels > kMaxTemplatePixels) {
        return unreadable(fmt("image too large: {} x {} pixels (at most {} x {})", header.width,
                              header.height, kMaxTemplateSide, kMaxTemplateSide));
    }
    return header;
}

Result<PixelImage> decode_png(std::span<const std::uint8_t> bytes) {
    auto header = read_png_header(bytes);
    if (!header) return std::unexpected(std::move(header.error()));
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return unreadable("PNG file too large");
    }
    const int length = static_cast<int>(bytes.size());

    int w = 0;
    int h = 0;
    int channels_in_file = 0;
    PixelImage image;
    if (header->bit_depth == 16) {
        // Scale each 16-bit sample to the nearest 8-bit value rather than
        // dropping its low byte.
        auto [raw, why] = decode_capped(*header, bytes.size(), [&] {
            return stbi_load_16_from_memory(bytes.data(), length, &w, &h, &channels_in_file, 4);
        });
        std::unique_ptr<stbi_us, StbFree> data(raw);
        if (!data) return unreadable(why);
        const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
        image.pixels.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            image.pixels[i] =
                static_cast<std::uint8_t>((std::uint32_t{data.get()[i]} * 255U + 32767U) / 65535U);
        }
    } else {
        auto [raw, why] = decode_capped(*header, bytes.size(), [&] {
            return stbi_load_from_memory(bytes.data(), length, &w, &h, &channels_in_file, 4);
        });
        std::unique_ptr<stbi_uc, StbFree> data(raw);
        if (!data) return unreadable(why);
        const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
        image.pixels.assign(data.get(), data.get() + count);
    }
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    return image;
}

}  // namespace tav
