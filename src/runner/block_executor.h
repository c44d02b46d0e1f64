#pragma once
// Runs a list of steps at a call depth: pause and stop between steps, blocks
// matched at run time (if/else on a pixel, a window or an image; counted
// loops; table loops with row fields), retries, the dry run, the error
// policy, the run-log lines of every step, and calls of other macros. Run
// thread only.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runner/run_context.h"

namespace tav {

// Deepest nesting that runs: depths 0 to 20, every branch, loop body, table
// row and called macro being one level.
inline constexpr std::uint32_t kMaxRunDepth = 20;

// Success (also when a stop ended the list early), or the error that ends
// every enclosing list.
StepResult run_block(Runner& runner, std::span<const StepEntry> entries, std::uint32_t depth);

// Counts the error kind "other" and words the missing call target.
std::string call_target_missing_text(std::string_view name);

// The last line of a text, without its line end; empty for an empty text.
std::string_view last_line(std::string_view text);

}  // namespace tav
