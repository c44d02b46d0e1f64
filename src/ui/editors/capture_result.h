#pragma once
// What one capture of the step editor answers: a dragged search region, a captured
// picture with the region around it, a refusal, or nothing. Plain data, handed from the
// capture thread to the UI thread over a one-slot channel.
#include <optional>
#include <string>
#include <variant>

#include "screen/screen_capture.h"

namespace tav::ui {

// Virtual-screen pixels left, top, right, bottom; the capture functions take the same
// rectangle.
using ScreenRect = CaptureRect;

namespace capture_result {
struct Error {
    std::string text;
    friend bool operator==(const Error&, const Error&) = default;
};
struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
struct Region {
    ScreenRect rect;
    friend bool operator==(const Region&, const Region&) = default;
};
struct Image {
    std::string png_base64;              // standard alphabet with "=" padding; empty when encoding failed
    std::optional<std::string> warning;  // at most one warning text
    ScreenRect region;                   // the capture grown on every side, clamped to the screen
    friend bool operator==(const Image&, const Image&) = default;
};
}  // namespace capture_result

using CaptureResult =
    std::variant<capture_result::Error, capture_result::Cancelled, capture_result::Region, capture_result::Image>;

}  // namespace tav::ui
