#pragma once
// The RGBA picture shared by screen capture, PNG templates and image search.
// A plain value; any thread.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tav {

// width × height pixels, rows from the top down, each pixel R, G, B, A.
// Captures always carry A = 255; decoded templates keep the PNG's alpha.
struct PixelImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// True when the buffer holds exactly width × height × 4 bytes. Readers check
// this before indexing so that a malformed image can never read out of bounds.
[[nodiscard]] inline bool is_well_formed(const PixelImage& image) {
    const std::uint64_t count = std::uint64_t{image.width} * image.height;  // cannot overflow
    const std::size_t size = image.pixels.size();
    return size % 4 == 0 && size / 4 == count;
}

}  // namespace tav
