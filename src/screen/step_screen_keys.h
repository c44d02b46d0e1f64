#pragma once
// Readers of the screen keys of a pixel or image step: the search "region" as
// a capture rectangle and the wanted "color" for the pixel rule. Pure; any
// thread.
#include "core/error.h"
#include "screen/pixel_test.h"
#include "screen/screen_capture.h"
#include "steps/step.h"

namespace tav {

// "region" as four integers with left < right and top < bottom; otherwise
// the message "검색 영역을 지정하세요".
Result<CaptureRect> step_region(const Step& step);

// "color" after any number of leading "#": three two-byte hexadecimal groups
// (bytes past the sixth ignored); otherwise "색은 #rrggbb 형식이어야 합니다".
Result<Rgb> parse_step_color(const Step& step);

}  // namespace tav
