#pragma once
// A desktop held in memory behind the ScreenCapture seam: captures follow the
// real capture's rules (size checks, clipping to the virtual screen, opaque
// black outside it) and every requested rectangle is recorded.
#include <cstring>
#include <utility>
#include <vector>

#include "screen/pixel_image.h"
#include "screen/screen_capture.h"

namespace tav::test {

class FakeScreen final : public ScreenCapture {
  public:
    // `desktop` shows the virtual screen whose top-left pixel is (origin_x, origin_y).
    FakeScreen(PixelImage desktop, std::int32_t origin_x = 0, std::int32_t origin_y = 0)
        : desktop_(std::move(desktop)), origin_x_(origin_x), origin_y_(origin_y) {}

    Result<PixelImage> capture(const CaptureRect& rect) override {
        requests.push_back(rect);
        if (fail_with) return std::unexpected(*fail_with);
        auto size = check_capture_rect(rect);
        if (!size) return std::unexpected(size.error());
        PixelImage out;
        out.width = size->width;
        out.height = size->height;
        out.pixels.assign(std::size_t{out.width} * out.height * 4, 0);
        const CaptureRect screen{origin_x_, origin_y_, origin_x_ + static_cast<std::int32_t>(desktop_.width),
                                 origin_y_ + static_cast<std::int32_t>(desktop_.height)};
        if (const auto area = clip_to_virtual_screen(rect, screen)) {
            for (std::uint32_t row = 0; row < area->height; ++row) {
                const std::size_t sx = static_cast<std::size_t>(area->screen_x - origin_x_);
                const std::size_t sy = static_cast<std::size_t>(area->screen_y - origin_y_) + row;
                std::memcpy(
                    out.pixels.data() + ((std::size_t{area->image_y} + row) * out.width + area->image_x) * 4,
                    desktop_.pixels.data() + (sy * desktop_.width + sx) * 4, std::size_t{area->width} * 4);
            }
        }
        // The desktop is stored as RGBA; the real capture ends with this pass too.
        for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
        return out;
    }

    std::optional<CaptureRect> screen_bounds() override {
        if (!reports_bounds) return std::nullopt;
        return CaptureRect{origin_x_, origin_y_, origin_x_ + static_cast<std::int32_t>(desktop_.width),
                           origin_y_ + static_cast<std::int32_t>(desktop_.height)};
    }

    std::vector<CaptureRect> requests;
    std::optional<Error> fail_with;
    bool reports_bounds = true;  // false: a capture that does not know the screen

  private:
    PixelImage desktop_;
    std::int32_t origin_x_;
    std::int32_t origin_y_;
};

}  // namespace tav::test
