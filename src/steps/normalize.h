#pragma once
// Normalisation of an edited step before it is stored: every field of the
// kind checked, lenient input turned into the stored form, defaults filled,
// other keys dropped; or the Korean message of the first bad field.
// Pure; called under the engine lock, but holds no state.
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "steps/step.h"

namespace tav {

// The colour tolerance a step's "tol" takes when it has none: a screen colour test's,
// and an image search's, which is wider.
inline constexpr std::int64_t kPixelTolDefault = 10;
inline constexpr std::int64_t kImageTolDefault = 18;

// A new step holding "type" and exactly the keys of its kind, or the message
// (Error::message) of the first bad field in reading order. "off", "memo",
// "retry", "retry_wait_ms" and "retry_wait" are dropped: the caller carries
// them over from the step an edit replaces.
Result<Step> normalize_step(const Step& step);

// Cells of one table row as texts: null empty, texts unchanged, anything
// else its compact JSON text; a value that is not an array gives no cells.
std::vector<std::string> read_table_rows(const Json& row);

}  // namespace tav
