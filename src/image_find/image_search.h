#pragma once
// Image search: finds a step's template picture inside a captured rectangle of
// the screen, and turns a step's base64 PNG text into that template.
// Stateless; called on the run thread and on the step editor's capture worker.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "image_find/png_decode.h"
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
// The rectangle comes from a file, so it is clipped to the screen's bounds
// first (when the capture knows them): nothing off the screen is asked for,
// and a rectangle beside the screen or smaller than the template is "not
// there" without a capture.
[[nodiscard]] Result<std::optional<ScreenPoint>> find_image_in_region(const PixelImage& tpl,
                                                                      const CaptureRect& rect,
                                                                      std::uint8_t tol,
                                                                      ScreenCapture& screen);

// The template of an image step from its "image" text: white space removed,
// strict base64, then PNG. Errors: "이미지 데이터가 올바르지 않습니다: {}" and
// "이미지를 읽을 수 없습니다: {}" with the decoder's description.
[[nodiscard]] Result<PixelImage> decode_step_image(std::string_view text);

// The template of one "image" text: its PNG bytes and declared size, read at
// once; its pixels decoded on first need and kept.
class StepTemplate {
  public:
    // Errors as decode_step_image for the base64 text and the PNG header.
    static Result<StepTemplate> read(std::string_view text);

    [[nodiscard]] const PngHeader& header() const { return header_; }
    // Whether the declared size fits inside a width × height rectangle.
    [[nodiscard]] bool fits(std::uint64_t width, std::uint64_t height) const {
        return header_.width <= width && header_.height <= height;
    }
    // Decodes once; later calls give the same picture or the same error.
    Result<const PixelImage*> pixels();
    // Bytes the decoded picture holds (0 before decoding).
    [[nodiscard]] std::size_t decoded_bytes() const;

  private:
    std::vector<std::uint8_t> png_;
    PngHeader header_;
    std::optional<Result<PixelImage>> decoded_;
};

// The templates of one run, by their "image" text, so that a step's picture
// is decoded once however many attempts and loop passes search for it.
// Decoded pictures are kept up to a total, past which the oldest are let go.
class TemplateCache {
  public:
    static constexpr std::size_t max_kept_bytes = std::size_t{512} << 20;

    // The entry stays until the next get().
    Result<StepTemplate*> get(std::string_view text);

  private:
    void trim(const StepTemplate* keep);

    std::unordered_map<std::string, std::unique_ptr<StepTemplate>> entries_;
    std::vector<std::string> order_;  // oldest first
};

// find_image_in_region for a step's template: the pixels are decoded only when
// the (clipped) rectangle can hold the template.
[[nodiscard]] Result<std::optional<ScreenPoint>> find_template_in_region(StepTemplate& tpl,
                                                                         const CaptureRect& rect,
                                                                         std::uint8_t tol,
                                                                         ScreenCapture& screen);

}  // namespace tav
