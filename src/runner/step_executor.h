#pragma once
// One ordinary step of a run, acted out on the desktop: keys, text, delays,
// mouse, pixel waits, image searches, launches and window activation. The
// block executor calls it once per attempt and owns retries, logging and the
// error policy. Run thread only.
#include <cstdint>
#include <expected>
#include <string>

#include "runner/run_context.h"

namespace tav {

// Performs the step; success, or its error text. Every wait inside watches
// stop, and a step cut short by a stop succeeds. "call" never comes here.
StepResult run_step(Runner& runner, const Step& step);

// The find_image kind: searches until found or timed out, clicking the find
// when the step says so.
StepResult find_image_step(Runner& runner, const Step& step);

// The screen point of a mouse, wait_pixel or pixel-condition step, looked up
// on this desktop; the error text when its reference window is missing.
std::expected<ScreenPoint, std::string> step_screen_point(Desktop& desktop, const Step& step);

// Whole-number keys and settings: integers saturate at the signed 64-bit
// range, floats are truncated toward zero (not-a-number gives 0); absent or
// not a number gives the default.
std::int64_t step_whole_number(const Json& object, std::string_view key, std::int64_t fallback);

// An image search's colour tolerance ("tol", 18 when absent), held to 0–255.
std::uint8_t image_tolerance(const Json& step);

// Seconds keys ("sec", "timeout"): any number as seconds, absent or not a
// number gives the default, a negative or unusable value no wait at all.
RunDuration step_seconds(const Json& object, std::string_view key, RunDuration fallback);

}  // namespace tav
