/*
 * Encodes an RGBA picture as PNG in memory by checking its size, then letting stb_image_write pass
 * its output to a callback that appends it to a vector.
 */
#include "image_find/png_encode.h"

#include <limits>

// The encoder's functions stay inside this file.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tav {

namespace {

// `context` is the vector given to stb, which must stay alive during the call; the bytes are
// copied.
void append_bytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_png_rgba(const PixelImage& image) {
    constexpr std::uint32_t int_max = std::numeric_limits<int>::max();
    // stb takes sizes as int and the row stride is width * 4, so a width above int_max / 4 would
    // overflow it.
    if (!is_well_formed(image) || image.width == 0 || image.height == 0 || image.width > int_max / 4 ||
        image.height > int_max) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    const int w = static_cast<int>(image.width);
    const int h = static_cast<int>(image.height);
    if (stbi_write_png_to_func(&append_bytes, &out, w, h, 4, image.pixels.data(), w * 4) == 0 ||
        out.empty()) {
        return std::nullopt;
    }
    return out;
}

}  // namespace tav
