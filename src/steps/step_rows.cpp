#include "steps/step_rows.h"

#include "steps/describe.h"

namespace tav {

std::vector<StepRow> build_step_rows(std::span<const Step> steps, std::optional<std::size_t> failed_at,
                                     std::optional<std::size_t> running_at) {
    std::vector<StepRow> rows;
    rows.reserve(steps.size());
    std::size_t depth = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const std::string_view kind = step_kind(step);
        if ((kind == "if_end" || kind == "loop_end" || kind == "data_end" || kind == "else") && depth > 0)
            --depth;
        StepRow row;
        row.index = i;
        row.depth = depth;
        row.kind = std::string(kind);
        row.description = describe_step(step);
        row.memo = json_get_str(step, "memo");
        row.off = value_truthy(json_find(step, "off"));
        row.failed = failed_at == i;
        row.running = running_at == i;
        rows.push_back(std::move(row));
        if (kind == "if_start" || kind == "loop_start" || kind == "data_start" || kind == "else") ++depth;
    }
    return rows;
}

}  // namespace tav
