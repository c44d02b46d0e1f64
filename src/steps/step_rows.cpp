/*
 * Turns steps into display rows in two stages: an outline that reads only the kind, memo and off
 * keys, then the text from describe_step. build_step_rows does both for each step and sets the
 * depths last, in one pass over the finished rows, because a depth depends on the kinds before it.
 */
#include "steps/step_rows.h"

#include "steps/describe.h"

namespace tav {

namespace {

// "else" is in this list and in opens_block, so it sits level with its if_start: if_start 0, key
// 1, else 0, key 1, if_end 0.
bool closes_block(std::string_view kind) {
    return kind == "if_end" || kind == "loop_end" || kind == "data_end" || kind == "else";
}

bool opens_block(std::string_view kind) {
    return kind == "if_start" || kind == "loop_start" || kind == "data_start" || kind == "else";
}

}  // namespace

StepRow step_row_outline(const Step& step, std::size_t index) {
    StepRow row;
    row.index = index;
    row.pending = true;
    if (!step.is_object()) return row;
    for (const auto& [key, value] : step.get_ref<const Json::object_t&>()) {
        if (key == "type") {
            if (value.is_string()) row.kind = value.get_ref<const std::string&>();
        } else if (key == "memo") {
            if (value.is_string()) row.memo = value.get_ref<const std::string&>();
        } else if (key == "off") {
            row.off = value_truthy(&value);
        }
    }
    return row;
}

void describe_step_row(StepRow& row, const Step& step) {
    row.description = describe_step(step);
    row.pending = false;
}

StepRow make_step_row(const Step& step, std::size_t index) {
    StepRow row = step_row_outline(step, index);
    describe_step_row(row, step);
    return row;
}

void set_step_depths(std::span<StepRow> rows) {
    std::size_t depth = 0;
    for (StepRow& row : rows) {
        // Without the test for zero, a stray end would wrap the unsigned depth round to a huge
        // indent.
        if (closes_block(row.kind) && depth > 0) --depth;
        row.depth = depth;
        if (opens_block(row.kind)) ++depth;
    }
}

std::vector<StepRow> build_step_rows(std::span<const Step> steps, std::optional<std::size_t> failed_at,
                                     std::optional<std::size_t> running_at) {
    std::vector<StepRow> rows;
    rows.reserve(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        StepRow row = make_step_row(steps[i], i);
        // An empty optional never equals i, so no row is marked then.
        row.failed = failed_at == i;
        row.running = running_at == i;
        rows.push_back(std::move(row));
    }
    set_step_depths(rows);
    return rows;
}

}  // namespace tav
