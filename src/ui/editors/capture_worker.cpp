/*
 * Runs one screen selection on a thread of its own and turns the dragged rectangle into a
 * CaptureResult. In region mode the rectangle itself is the answer; in image mode it is captured,
 * given a surrounding search region, checked for weak contrast or a lookalike nearby, and encoded
 * as base64 PNG. The answer goes into the channel, which is closed before the window is woken. The
 * owner holds a CaptureWorker, whose destructor requests the stop and joins the thread.
 */
#include "ui/editors/capture_worker.h"

#include <algorithm>
#include <limits>
#include <span>

#include "core/base64.h"
#include "image_find/image_search.h"
#include "image_find/png_encode.h"

namespace tav::ui {

namespace {

// Callers add in 64 bits and clamp here, so a rectangle near the 32-bit limits cannot wrap round
// to the other side.
std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::string capture_failed_text(const std::string& detail) {
    return "이미지를 캡처하지 못했습니다. 화면 안에 있는 영역을 다시 드래그하세요.\n\n" + detail;
}

std::string similar_spot_text(int count) {
    return "검색 영역 안에서 비슷한 곳이 " + std::to_string(count) +
           "군데 이상 있습니다. 더 특징적인 부분을 캡처하거나 검색 영역을 좁히세요.";
}

}  // namespace

// A capture of 100, 50, 300, 200 on a 1920 by 1080 screen at the origin grows to -60, -110, 460,
// 360 and is clamped to 0, 0, 460, 360.
ScreenRect search_region_around(const ScreenRect& capture, const ScreenRect& virtual_screen) {
    const std::int32_t vx_end = saturate(std::int64_t{virtual_screen.right});
    const std::int32_t vy_end = saturate(std::int64_t{virtual_screen.bottom});
    return ScreenRect{
        std::max(saturate(std::int64_t{capture.left} - SEARCH_MARGIN), virtual_screen.left),
        std::max(saturate(std::int64_t{capture.top} - SEARCH_MARGIN), virtual_screen.top),
        std::min(saturate(std::int64_t{capture.right} + SEARCH_MARGIN), vx_end),
        std::min(saturate(std::int64_t{capture.bottom} + SEARCH_MARGIN), vy_end),
    };
}

int picture_contrast(const PixelImage& picture) {
    // A malformed or empty picture counts as having no contrast, which falls below MIN_CONTRAST.
    if (!is_well_formed(picture) || picture.pixels.empty()) return 0;
    std::uint8_t lo[3] = {255, 255, 255};
    std::uint8_t hi[3] = {0, 0, 0};
    const std::span<const std::uint8_t> px(picture.pixels);
    // Steps over four-byte RGBA pixels. Red from 20 to 200 with green and blue from 90 to 100
    // gives 180, the widest single channel.
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], px[i + c]);
            hi[c] = std::max(hi[c], px[i + c]);
        }
    }
    int contrast = 0;
    for (std::size_t c = 0; c < 3; ++c) contrast = std::max(contrast, hi[c] - lo[c]);
    return contrast;
}

std::optional<std::string> similar_spot_warning(const PixelImage& picture, const ScreenRect& region,
                                                ScreenCapture& screen) {
    auto found = find_image_in_region(picture, region, SIMILAR_SPOT_TOLERANCE, screen);
    // The check is only advice, so a failed search yields no warning instead of failing the
    // capture.
    if (!found) return std::nullopt;
    const std::optional<ScreenPoint>& first = *found;
    if (!first) return std::nullopt;
    const std::int64_t half = picture.width / 2;
    // Starts one column past the first match, taking its x as the middle: x 500 and width 40 give
    // 521. The region's full height is kept, so a copy higher or lower on that side is found too.
    const ScreenRect second{saturate(std::int64_t{first->x} + half + 1), region.top, region.right,
                            region.bottom};
    if (second.left >= region.right) return std::nullopt;
    auto again = find_image_in_region(picture, second, SIMILAR_SPOT_TOLERANCE, screen);
    if (!again || !*again) return std::nullopt;
    return similar_spot_text(2);
}

CaptureResult capture_image_result(const ScreenRect& rect, ScreenCapture& screen) {
    // Subtracting in 64 bits avoids overflow; a reversed rectangle gives a negative side and is
    // refused as well.
    if (std::int64_t{rect.right} - rect.left < CAPTURE_MIN_SIDE ||
        std::int64_t{rect.bottom} - rect.top < CAPTURE_MIN_SIDE) {
        return capture_result::Error{capture_too_small_text};
    }
    auto picture = screen.capture(rect);
    if (!picture) return capture_result::Error{capture_failed_text(picture.error().full_text())};
    // Without known bounds the full 32-bit range stands in, so the search region is grown but not
    // cut.
    const ScreenRect whole = screen.screen_bounds().value_or(
        ScreenRect{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(),
                   std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()});
    capture_result::Image image;
    image.region = search_region_around(rect, whole);
    // A nearly flat picture gets the contrast warning and skips the similar-spot search, as the
    // result carries at most one warning.
    if (picture_contrast(*picture) < MIN_CONTRAST) {
        image.warning = low_contrast_warning;
    } else {
        image.warning = similar_spot_warning(*picture, image.region, screen);
    }
    // If encoding fails, png_base64 stays empty and the result is still an Image, so the receiver
    // has to check for that.
    if (auto png = encode_png_rgba(*picture)) image.png_base64 = base64_encode(*png);
    return image;
}

void capture_worker(CaptureStart start, const std::stop_token& stop) noexcept {
    try {
        const std::string prompt = start.image_mode ? capture_prompt_image : capture_prompt_region;
        // Starts as "nothing selected", so a desktop without select_region ends as cancelled.
        Result<std::optional<ScreenRect>> selected = std::nullopt;
        if (start.desktop.select_region) selected = start.desktop.select_region(prompt, stop);
        // Stopped: the owner is going and takes no answer.
        if (stop.stop_requested()) return;
        const std::optional<ScreenRect> rect = selected ? *selected : std::nullopt;
        CaptureResult result = capture_result::Cancelled{};
        if (!selected) {
            const std::string detail = selected.error().full_text();
            result = capture_result::Error{std::string(capture_layer_failed_text) +
                                           (detail.empty() ? "" : "\n\n" + detail)};
        } else if (rect && !start.image_mode) {
            result = capture_result::Region{*rect};
        } else if (rect && start.desktop.screen) {
            result = capture_image_result(*rect, *start.desktop.screen);
        } else if (rect) {
            result = capture_result::Error{capture_failed_text("")};
        }
        (void)start.result.try_send(std::move(result));
    } catch (...) {
        // Nothing was sent: the editor sees the channel closed without an answer.
        start.result.reset();
    }
    // Closing comes before the wake, so the woken window finds either the answer or a closed
    // channel, not one still pending.
    start.result.reset();
    if (start.wake) start.wake();
}

Result<std::unique_ptr<CaptureWorker>> CaptureWorker::start(CaptureStart start, ThreadStarter& starter) {
    std::unique_ptr<CaptureWorker> worker(new CaptureWorker());
    // The thread owns the start record and a stop token, which shares the state of the worker's
    // stop_source. If the thread cannot start, the worker is dropped here with nothing to join.
    auto thread =
        spawn_thread(starter, "", [record = std::move(start), stop = worker->stop_.get_token()]() mutable {
            capture_worker(std::move(record), stop);
        });
    if (!thread) return std::unexpected(std::move(thread.error()));
    worker->thread_ = std::move(*thread);
    return worker;
}

CaptureWorker::~CaptureWorker() {
    // The stop must precede the join; otherwise the destructor would wait until the user finished
    // dragging.
    stop_.request_stop();
    if (thread_) {
        [[maybe_unused]] auto ended = thread_.join();
    }
}

}  // namespace tav::ui
