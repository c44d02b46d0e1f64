#pragma once
// PNG templates of image steps into 8-bit RGBA pictures, with the declared size
// checked before any pixel memory is taken and the picture as the only
// full-size buffer (rows are inflated and unfiltered one at a time). Pure
// functions keeping no shared state, any thread.
#include <cstdint>
#include <span>

#include "core/error.h"
#include "screen/pixel_image.h"

namespace tav {

// Largest template accepted: a template is a small part of a screen, and a
// header may claim any size, so anything bigger is refused before decoding.
inline constexpr std::uint32_t kMaxTemplateSide = 8192;
inline constexpr std::uint64_t kMaxTemplatePixels = std::uint64_t{1} << 26;

// What the IHDR chunk declares.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t color_type = 0;
};

// Reads the signature and the IHDR chunk only; refuses sizes beyond the limits.
[[nodiscard]] Result<PngHeader> read_png_header(std::span<const std::uint8_t> bytes);

// Decodes a PNG of any colour type and bit depth into 8-bit RGBA (grey repeated
// into R, G and B, missing alpha 255, 16-bit samples scaled). Empty pixel-data
// chunks are skipped. On failure the message is "이미지를 읽을 수 없습니다: "
// with the decoder's description (printable whatever the file holds), which
// the detail holds alone.
[[nodiscard]] Result<PixelImage> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace tav
