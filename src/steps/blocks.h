#pragma once
// Block structure of a step list: if blocks (with at most one "else"),
// loops and table loops, checked and navigated without changing the steps.
// None of these words a message; callers do. Pure; any thread.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "steps/step.h"

namespace tav {

struct OpenBlock {
    std::string_view end_kind;  // "if_end", "loop_end" or "data_end" (static text)
    bool else_seen = false;     // meaningful for if blocks only
};

// Open blocks, innermost last.
using BlockStack = std::vector<OpenBlock>;

// The blocks still open after the last step, or none when an "else" or an
// end kind does not fit the innermost open block.
std::optional<BlockStack> check_block_pairs(std::span<const Step> steps);

// Well formed and every block closed.
bool blocks_balanced(std::span<const Step> steps);

// Index of the step closing the block that starts at `start`, counting all
// three block kinds together; none when `start` is not a start step or the
// list ends first.
std::optional<std::size_t> find_block_end(std::span<const Step> steps, std::size_t start);

// Whether an "else" placed at `position` keeps the list well formed;
// `replaced` is 1 when it replaces the step there, 0 when inserted before it.
// False when position + replaced lies past the list.
bool can_insert_else(std::span<const Step> steps, std::size_t position, std::size_t replaced);

}  // namespace tav
