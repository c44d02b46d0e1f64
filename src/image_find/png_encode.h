#pragma once
// PNG encoding of an RGBA picture (8 bits per channel, adaptive row filters), for
// pictures the program captures and stores as a step's image. Any thread.
#include <cstdint>
#include <optional>
#include <vector>

#include "screen/pixel_image.h"

namespace tav {

// The PNG file of the picture; none when it is malformed or empty, or the encoder fails.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> encode_png_rgba(const PixelImage& image);

}  // namespace tav
