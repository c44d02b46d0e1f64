#pragma once
// Image search: finds a step's template picture inside a captured rectangle of
// the screen, and turns a step's base64 PNG text into that template.
// Stateless; called on the run thread and on the step editor's capture worker.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "screen/pixel_image.h"
#include "screen/screen_capture.h"

namespace tav {

// A pixel position inside a template or a capture.
struct PixelPos {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    friend bool operator==(const PixelPos&, const PixelPos&) = default;
};

// The 16 probe pixels tested first on every candidate: a 4 × 4 spread over the
// template, nearest to its centre first (Manhattan distance, stable order).
[[nodiscard]] std::array<PixelPos, 16> probe_positions(std::uint32_t tw, std::uint32_t th);

// Spacing of the sample grid: about 240 samples for large templates, every
// pixel for templates of fewer than 960 pixels.
[[nodiscard]] std::uint32_t grid_step(std::uint32_t tw, std::uint32_t th);

// Top-left corner of the first position (topmost, then leftmost; every
// position is tried) where every probe and grid sample of the template matches
// the capture within `tol` on R, G and B; alpha is ignored. None when nothing
// matches, when the template is empty or larger than the capture, or when
// either image is malformed.
[[nodiscard]] std::optional<PixelPos> locate_template(const PixelImage& tpl, const PixelImage& capture,
                                                      std::uint8_t tol);

// Captures the rectangle and searches it: the screen point of the template's
// centre at the first match, none when it is not there, or the capture's error.
[[nodiscard]] Result<std::optional<ScreenPoint>> find_image_in_region(const PixelImage& tpl,
                                                                      const CaptureRect& rect,
                                                                      std::uint8_t tol,
                                                                      ScreenCapture& screen);

// The template of an image step from its "image" text: white space removed,
// strict base64, then PNG. Errors: "이미지 데이터가 올바르지 않습니다: {}" and
// "이미지를 읽을 수 없습니다: {}" with the decoder's description.
[[nodiscard]] Result<PixelImage> decode_step_image(std::string_view text);

}  // namespace tav
