#pragma once
// The rows of the step list: what the main window draws for each step of the
// shown macro (description, kind, memo, nesting depth and the off, failed and
// running markers), as owned copies. Pure; called on the UI thread.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "steps/step.h"

namespace tav {

struct StepRow {
    std::size_t index = 0;  // position of the step in the macro
    std::size_t depth = 0;  // nesting depth for indentation
    std::string kind;       // "type" when it is a text, else empty
    std::string description;
    std::string memo;  // "memo" when it is a text, unchanged
    bool off = false;
    bool failed = false;   // the last run failed at this step
    bool running = false;  // the runner is executing this step now
    bool pending = false;  // an outline: the description is not made yet
};

// The row of one step at `index`, at depth 0 and with no run marks.
StepRow make_step_row(const Step& step, std::size_t index);

// The same row without its description (`pending`): what the list needs of every step
// at once (kind, memo, off), read in one pass over the step's keys.
StepRow step_row_outline(const Step& step, std::size_t index);

// Makes an outline's description; the row is then as make_step_row makes it.
void describe_step_row(StepRow& row, const Step& step);

// Sets every row's nesting depth from the kinds of the rows before it, by the
// rule of build_step_rows.
void set_step_depths(std::span<StepRow> rows);

// One row per step, in step order. Unbalanced lists are not an error: a
// stray end stays at depth 0 and a missing end leaves what follows indented.
std::vector<StepRow> build_step_rows(std::span<const Step> steps, std::optional<std::size_t> failed_at,
                                     std::optional<std::size_t> running_at);

}  // namespace tav
