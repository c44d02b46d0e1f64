/*
 * Interprets a macro's flat step list as nested blocks while it runs. run_block walks one list: at
 * a block start find_bounds locates the end, the inner slice goes to the branch, loop or table
 * runner, and the walk resumes past the end; other steps go to run_ordinary, which runs, retries
 * and logs them. The block runners and run_call re-enter run_block one level deeper, so its depth
 * check bounds nested blocks and recursive macro calls alike. Position, row fields and the last
 * error are shared through Runner, stop and dry-run state through its context. A stop unwinds as
 * success, not as an error.
 */
#include "runner/block_executor.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "core/text.h"
#include "core/utf8.h"
#include "image_find/image_search.h"
#include "runner/step_executor.h"
#include "screen/step_screen_keys.h"
#include "steps/describe.h"
#include "steps/step_fields.h"
#include "telemetry/telemetry.h"

namespace tav {

namespace {

constexpr std::string_view kTooDeep = "매크로 호출이 너무 깊습니다 (순환 호출인지 확인하세요)";

bool is_block_start(std::string_view kind) {
    return kind == "if_start" || kind == "loop_start" || kind == "data_start";
}

bool is_block_end(std::string_view kind) {
    return kind == "if_end" || kind == "loop_end" || kind == "data_end";
}

// Steps that do nothing when the walk lands on them. run_block jumps over the else and end that
// belong to a block, so those met here are strays, such as a second else in one block, and are
// passed over without an error.
bool is_marker(std::string_view kind) {
    return kind == "else" || kind == "divider" || is_block_end(kind);
}

// Every kind but the first two is taken as a table start, so callers must pass only kinds that
// is_block_start accepts.
std::string_view end_kind_of(std::string_view start) {
    if (start == "if_start") return "if_end";
    if (start == "loop_start") return "loop_end";
    return "data_end";
}

std::string_view missing_end_text(std::string_view start) {
    if (start == "if_start") return "조건 블록의 '조건 끝' 스크립트가 없습니다";
    if (start == "loop_start") return "반복구간의 '나옴' 스크립트가 없습니다";
    return "표 반복의 '표 반복 끝' 스크립트가 없습니다";
}

std::string_view entry_kind(const StepEntry& entry) {
    return step_kind(*entry.step);
}

// Both are positions in the span given to find_bounds, not StepEntry::index values. An empty end
// means the block is not properly closed.
struct BlockBounds {
    std::optional<std::size_t> end;
    std::optional<std::size_t> else_at;
};

// All three block kinds nest together: the first end at depth 0 closes the
// search, and it must be the start's own end kind.
BlockBounds find_bounds(std::span<const StepEntry> entries, std::size_t start) {
    const std::string_view own_end = end_kind_of(entry_kind(entries[start]));
    BlockBounds bounds;
    std::size_t depth = 0;
    for (std::size_t j = start + 1; j < entries.size(); ++j) {
        const std::string_view kind = entry_kind(entries[j]);
        if (is_block_start(kind)) {
            ++depth;
        } else if (is_block_end(kind)) {
            if (depth > 0) {
                --depth;
                continue;
            }
            // An end of another kind leaves end empty. With loop_start, if_end, loop_end the
            // search stops at if_end, and the loop counts as unclosed although its own end
            // follows.
            if (kind == own_end) bounds.end = j;
            return bounds;
        } else if (kind == "else" && depth == 0 && !bounds.else_at) {
            // Only the first else at the block's own level counts. One inside a nested block is
            // met at depth 1 or more and is left to that block's own search.
            bounds.else_at = j;
        }
    }
    return bounds;
}

// --- Conditions ---------------------------------------------------------------

std::expected<bool, std::string> evaluate_condition(Runner& runner, const Step& step) {
    Desktop& desktop = runner.desktop;
    const Json* cond_value = json_find(step, "cond");
    const auto cond = cond_value != nullptr ? json_as_str(*cond_value) : std::nullopt;
    bool result = false;
    if (cond == "pixel") {
        const auto point = step_screen_point(desktop, step);
        if (!point) return std::unexpected(point.error());
        const std::optional<Rgb> got = desktop.read_pixel(*point);
        const auto wanted = parse_step_color(step);
        if (!wanted) return std::unexpected(wanted.error().message);
        result = color_within_tol(got, *wanted, step_tol(step));
    } else if (cond == "window") {
        // Row fields are filled in first, so a branch inside a table can look for a different
        // window on each row.
        const std::string title = substitute_row_fields(json_get_str(step, "title"), runner.row_fields);
        result = desktop.find_window(title, step_flag(step, "exact")).has_value();
    } else if (cond == "image") {
        const auto tpl = runner.templates.get(json_get_str(step, "image"));
        if (!tpl) return std::unexpected(tpl.error().message);
        const auto region = step_region(step);
        if (!region) return std::unexpected(region.error().message);
        const auto found = find_template_in_region(**tpl, *region, image_tolerance(step), desktop);
        if (!found) return std::unexpected(found.error().message);
        // The search has two layers: an error above means it could not be carried out, while an
        // empty result here means the image was not found and the condition is simply false.
        result = found->has_value();
    } else {
        return std::unexpected(fmt("알 수 없는 조건: {}", step_field_text(step, "cond", "None")));
    }
    // Negation applies only to a condition that could be judged; the errors above return earlier
    // and never turn into a yes.
    return step_flag(step, "negate") ? !result : result;
}

// --- Blocks -------------------------------------------------------------------

StepResult run_if_block(Runner& runner, std::span<const StepEntry> entries, std::size_t start,
                        const BlockBounds& bounds, std::uint32_t depth) {
    const Step& step = *entries[start].step;
    set_current_step(runner, step);
    const auto holds = evaluate_condition(runner, step);
    // A condition that cannot be judged takes neither branch. Its error goes up without a retry or
    // a look at skip_errors here; if the block sits in a called macro, the call step's own retry
    // and skip rules then apply.
    if (!holds) {
        count_run_error(holds.error());
        return std::unexpected(holds.error());
    }
    push_run_log(runner.context,
                 fmt("{}. {} → {}", runner.step_counter, describe_step(step), *holds ? "예" : "아니오"));
    // Set for certain, because run_block returns an error for an enabled block without an end
    // before it comes here.
    const std::size_t end = *bounds.end;
    if (*holds) {
        // With the start at 2, the else at 5 and the end at 8, a yes runs entries 3 and 4 and a no
        // runs 6 and 7. Without an else, a yes runs 3 to 7 and a no runs nothing.
        const std::size_t stop = bounds.else_at.value_or(end);
        return run_block(runner, entries.subspan(start + 1, stop - start - 1), depth + 1);
    }
    if (bounds.else_at) {
        const std::size_t from = *bounds.else_at + 1;
        return run_block(runner, entries.subspan(from, end - from), depth + 1);
    }
    return {};
}

// Both limits are inclusive: start 1, stop 10, step 4 runs the body for 1, 5 and 9. A start above
// the stop runs nothing and succeeds.
StepResult run_loop_block(Runner& runner, std::span<const StepEntry> entries, std::size_t start,
                          std::size_t end, std::uint32_t depth) {
    const Step& step = *entries[start].step;
    const std::int64_t first = step_whole_number(step, "start", 1);
    const std::int64_t last = step_whole_number(step, "stop", 10);
    // A step of zero or less is raised to 1, otherwise the counter would never pass the stop
    // value.
    const std::int64_t increment = std::max<std::int64_t>(1, step_whole_number(step, "step", 1));
    const auto body = entries.subspan(start + 1, end - start - 1);
    for (std::int64_t counter = first; counter <= last && !runner.context.stop.load();) {
        if (auto r = run_block(runner, body, depth + 1); !r) return r;
        // Leaves before the addition could overflow, which is undefined for signed numbers. With a
        // stop value at the type's maximum, the loop condition alone would never end the loop.
        if (counter > std::numeric_limits<std::int64_t>::max() - increment) break;
        counter += increment;
    }
    return {};
}

// Each cell is stored under its column number from 1, then also under its header name. Cells A and
// B with the header "name" and a blank give 1=A, 2=B and name=A. A later equal name overwrites an
// earlier one, and a header called "2" would replace the second column's entry.
std::map<std::string, std::string> row_field_map(const std::vector<std::string>& cells, const Json* header) {
    std::map<std::string, std::string> fields;
    for (std::size_t j = 0; j < cells.size(); ++j) fields[std::to_string(j + 1)] = cells[j];
    if (header != nullptr && header->is_array()) {
        const std::size_t n = std::min(header->size(), cells.size());
        for (std::size_t j = 0; j < n; ++j) {
            const auto name = json_as_str((*header)[j]);
            if (!name) continue;
            const std::string_view trimmed = trim_unicode(*name);
            if (!trimmed.empty()) fields[std::string(trimmed)] = cells[j];
        }
    }
    return fields;
}

std::string row_preview(const std::vector<std::string>& cells) {
    std::string joined;
    for (std::size_t j = 0; j < cells.size(); ++j) {
        if (j > 0) joined.append(" · ");
        joined.append(cells[j]);
    }
    return std::string(utf8_truncate_chars(joined, 80));
}

StepResult run_table_block(Runner& runner, std::span<const StepEntry> entries, std::size_t start,
                           std::size_t end, std::uint32_t depth) {
    RunContext& context = runner.context;
    const Step& step = *entries[start].step;
    set_current_step(runner, step);
    push_run_log(context, fmt("{}. {}", runner.step_counter, describe_step(step)));

    const Json* header = json_find(step, "header");
    if (header != nullptr && !header->is_array()) header = nullptr;
    const Json* rows = json_find(step, "rows");
    // Missing rows, or rows that are not an array, count as none: the block logs its line and
    // succeeds.
    const std::size_t row_count = rows != nullptr && rows->is_array() ? rows->size() : 0;
    const auto body = entries.subspan(start + 1, end - start - 1);

    // A nested table hides the enclosing row's fields and brings them back
    // when it ends, by whatever path.
    auto outer_fields = std::exchange(runner.row_fields, {});
    StepResult result;
    for (std::size_t k = 0; k < row_count; ++k) {
        wait_while_paused(runner.desktop, context);
        if (context.stop.load()) break;
        if (!context.dry_run.load()) telemetry_count(UsageFeature::DataRows);

        const Json& row = (*rows)[k];
        std::vector<std::string> cells;
        // A row that is not an array has no cells but still runs the body, with no row fields set.
        if (row.is_array()) {
            cells.reserve(row.size());
            for (const Json& cell : row) cells.push_back(value_display_text(cell));
        }
        runner.row_fields = row_field_map(cells, header);
        push_run_log(context, fmt("    [{}/{}행] {}", k + 1, row_count, row_preview(cells)));

        // With skip_errors on, a failed step still returns success, so a growing skip count is the
        // only sign of trouble in the row. A count going from 2 to 3 marks the row as failed with
        // runner.last_error as its text.
        const std::size_t skipped_before = context.skipped_count();
        result = run_block(runner, body, depth + 1);
        RowResult row_result{k + 1, true, {}};
        if (!result) {
            row_result.ok = false;
            row_result.error = std::string(last_line(result.error()));
        } else if (context.skipped_count() > skipped_before) {
            row_result.ok = false;
            row_result.error = runner.last_error;
        }
        context.push_row_result(std::move(row_result));
        // Comes after the push so that the failing row is recorded too, and breaks instead of
        // returning so that the outer row fields are restored below.
        if (!result) break;
    }
    runner.row_fields = std::move(outer_fields);
    return result;
}

// --- Ordinary steps -----------------------------------------------------------

StepResult run_call(Runner& runner, const Step& step, std::uint32_t depth) {
    if (!runner.context.dry_run.load()) telemetry_count_kind("call");
    const std::string name = json_get_str(step, "name");
    const auto found = std::find_if(runner.macros.begin(), runner.macros.end(),
                                    [&name](const Macro& m) { return m.name == name; });
    if (found == runner.macros.end()) return std::unexpected(call_target_missing_text(name));
    const std::int64_t count = macro_repeat_count(found->properties);
    if (count <= 0) return {};
    // Built once and used for every pass. The entries point into the macro's own steps, so
    // runner.macros must not change while the call runs.
    std::vector<StepEntry> list;
    list.reserve(found->steps.size());
    // These indexes count within the called macro. run_block copies an index to top_index only at
    // depth 0, so a failure in here is attributed to the top-level step that led to it.
    for (std::size_t i = 0; i < found->steps.size(); ++i) list.push_back({i, &found->steps[i]});
    for (std::int64_t pass = 0; pass < count; ++pass) {
        if (runner.context.stop.load()) break;
        if (auto r = run_block(runner, list, depth + 1); !r) return r;
    }
    return {};
}

StepResult run_ordinary(Runner& runner, const Step& step, std::uint32_t depth) {
    RunContext& context = runner.context;
    set_current_step(runner, step);
    // Steps of a called macro move the counter on; this step's lines keep its own number.
    const std::uint64_t number = runner.step_counter;
    const std::string_view kind = step_kind(step);
    const bool is_call = kind == "call";
    // Retries come on top of the first attempt: 2 allows three attempts in all, and a negative
    // value counts as 0.
    const auto retry =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, step_whole_number(step, "retry", 0)));
    const std::string description = describe_step(step);

    for (std::uint64_t attempt = 0;; ++attempt) {
        wait_while_paused(runner.desktop, context);
        if (context.stop.load()) return {};

        // A call is still carried out in a dry run so that the steps of the called macro get their
        // own lines; run_block reaches this same check for each of them.
        if (context.dry_run.load() && !is_call) {
            std::string shown = description;
            if (kind == "text") {
                // The text is expanded in a copy, which lets the log show what would be typed
                // while the macro's own step stays as it is.
                Step copy = step;
                copy["text"] = expand_step_text(runner, step);
                shown = describe_step(copy);
            }
            push_run_log(context, fmt("{}. (모의) {}", number, shown));
            return {};
        }

        const StepResult result = is_call ? run_call(runner, step, depth) : run_step(runner, step);
        if (result) {
            push_run_log(context,
                         fmt("{}.{} {}", number, context.dry_run.load() ? " (모의)" : "", description));
            return {};
        }
        const std::string& error = result.error();
        // A failure that arrives once a stop is set is dropped: it is not counted, logged or
        // retried.
        if (context.stop.load()) return {};
        // A call's error was already counted where it arose, in the inner step or at the missing
        // target, so counting it here would count it twice.
        if (!is_call) count_run_error(error);
        if (attempt < retry) {
            push_run_log(context, fmt("↻ {}. 재시도 {}/{} — {}", number, attempt + 1, retry, error));
            wait_interruptible(runner.desktop, context,
                               millis_duration(step_whole_number(step, "retry_wait_ms", 300)));
            continue;
        }
        push_run_log(context, fmt("✗ {}. {} — {}", number, description, error));
        if (runner.skip_errors) {
            context.push_skipped(runner.top_index);
            // Kept for run_table_block, which sees only a success and takes the row's error text
            // from here.
            runner.last_error = error;
            return {};
        }
        runner.failed_step = runner.top_index;
        // The cause goes last. When calls nest, each level wraps the text again, and last_line
        // still finds the innermost cause at the bottom.
        return std::unexpected(fmt("{}번째 동작에서 실패\n  {}\n\n{}", number, description, error));
    }
}

}  // namespace

std::string call_target_missing_text(std::string_view name) {
    telemetry_count(UsageErrorKind::Other);
    return fmt("호출할 매크로가 없습니다: {}", name);
}

// Takes off one line end, then cuts after the last remaining newline: "a\r\nb\r\n" gives "b",
// while "a\n\n" gives an empty text. The result points into the given text and must not outlive
// it.
std::string_view last_line(std::string_view text) {
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    }
    const std::size_t nl = text.rfind('\n');
    if (nl != std::string_view::npos) text.remove_prefix(nl + 1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

StepResult run_block(Runner& runner, std::span<const StepEntry> entries, std::uint32_t depth) {
    if (depth > kMaxRunDepth) {
        telemetry_count(UsageErrorKind::Other);
        return std::unexpected(std::string(kTooDeep));
    }
    RunContext& context = runner.context;
    const RunDuration interval =
        millis_duration(std::max<std::int64_t>(0, step_whole_number(runner.settings, "interval_ms", 0)));

    std::size_t i = 0;
    while (i < entries.size()) {
        // The pause comes before the stop check so that a stop set during the pause is seen before
        // another step begins.
        wait_while_paused(runner.desktop, context);
        if (context.stop.load()) return {};
        const StepEntry& entry = entries[i];
        if (depth == 0) runner.top_index = entry.index;
        const Step& step = *entry.step;
        const std::string_view kind = step_kind(step);

        if (is_block_start(kind)) {
            const BlockBounds bounds = find_bounds(entries, i);
            if (value_truthy(json_find(step, "off"))) {
                // A switched-off block is skipped whole, with everything nested in it. Without a
                // matching end there is no place to resume, so the rest of this list is skipped
                // and no error is raised.
                i = bounds.end ? *bounds.end + 1 : entries.size();
                continue;
            }
            if (!bounds.end) {
                telemetry_count(UsageErrorKind::Other);
                return std::unexpected(std::string(missing_end_text(kind)));
            }
            if (!context.dry_run.load()) telemetry_count_kind(kind);
            StepResult result;
            if (kind == "if_start") {
                result = run_if_block(runner, entries, i, bounds, depth);
            } else if (kind == "loop_start") {
                result = run_loop_block(runner, entries, i, *bounds.end, depth);
            } else {
                result = run_table_block(runner, entries, i, *bounds.end, depth);
            }
            if (!result) return result;
            i = *bounds.end + 1;
            continue;
        }
        if (value_truthy(json_find(step, "off")) || is_marker(kind)) {
            ++i;
            continue;
        }
        if (auto result = run_ordinary(runner, step, depth); !result) return result;
        // Only ordinary steps are followed by the interval; markers, switched-off steps and the
        // block itself add no wait of their own.
        wait_interruptible(runner.desktop, context, interval);
        ++i;
    }
    return {};
}

}  // namespace tav
