/*
 * Checks and navigates nested blocks by scanning the step kinds from front to back.
 * check_block_pairs keeps a stack of expected end kinds, which blocks_balanced and can_insert_else
 * build on, while find_block_end only counts depth.
 */
#include "steps/blocks.h"

namespace tav {

namespace {

// The end kind a start kind expects, as a static text; none for other kinds.
std::optional<std::string_view> expected_end(std::string_view kind) {
    if (kind == "if_start") return std::string_view("if_end");
    if (kind == "loop_start") return std::string_view("loop_end");
    if (kind == "data_start") return std::string_view("data_end");
    return std::nullopt;
}

bool is_end_kind(std::string_view kind) {
    return kind == "if_end" || kind == "loop_end" || kind == "data_end";
}

}  // namespace

std::optional<BlockStack> check_block_pairs(std::span<const Step> steps) {
    BlockStack stack;
    for (const Step& step : steps) {
        const std::string_view kind = step_kind(step);
        if (const auto end = expected_end(kind)) {
            // The end kind is static text, so the stack does not depend on the steps staying
            // alive. For if_start, loop_start, if_end the top expects "loop_end", so the result is
            // none.
            stack.push_back(OpenBlock{*end, false});
        } else if (kind == "else") {
            if (stack.empty() || stack.back().end_kind != "if_end" || stack.back().else_seen)
                return std::nullopt;
            stack.back().else_seen = true;
        } else if (is_end_kind(kind)) {
            if (stack.empty() || stack.back().end_kind != kind) return std::nullopt;
            stack.pop_back();
        }
    }
    return stack;
}

bool blocks_balanced(std::span<const Step> steps) {
    const auto stack = check_block_pairs(steps);
    return stack && stack->empty();
}

std::optional<std::size_t> find_block_end(std::span<const Step> steps, std::size_t start) {
    if (start >= steps.size() || !expected_end(step_kind(steps[start]))) return std::nullopt;
    // The start step itself raises this to 1, so the decrement cannot wrap. For loop_start,
    // if_start, if_end, loop_end it runs 1, 2, 1, 0 and gives index 3.
    std::size_t depth = 0;
    for (std::size_t i = start; i < steps.size(); ++i) {
        const std::string_view kind = step_kind(steps[i]);
        if (expected_end(kind)) {
            ++depth;
        } else if (is_end_kind(kind)) {
            if (--depth == 0) return i;
        }
    }
    return std::nullopt;
}

bool can_insert_else(std::span<const Step> steps, std::size_t position, std::size_t replaced) {
    // Subtracting, rather than adding the two arguments, avoids a wrapped sum for huge values.
    if (position > steps.size() || replaced > steps.size() - position) return false;
    const auto stack = check_block_pairs(steps.first(position));
    if (!stack || stack->empty() || stack->back().end_kind != "if_end" || stack->back().else_seen)
        return false;
    const std::size_t n = position + replaced;
    if (n == steps.size()) return false;
    // Steps before `position` were checked above; this scan looks at what follows, past the
    // replaced steps. Depth 0 is the level of the new "else", so one found there would be the
    // second of its block, while those in nested blocks are passed over.
    std::size_t depth = 0;
    for (std::size_t i = n; i < steps.size(); ++i) {
        const std::string_view kind = step_kind(steps[i]);
        if (depth == 0) {
            if (kind == "else") return false;
            if (kind == "if_end") return true;
            if (kind == "loop_end" || kind == "data_end") return false;
        }
        if (is_end_kind(kind)) {
            --depth;
        } else if (expected_end(kind)) {
            ++depth;
        }
    }
    return false;
}

}  // namespace tav
