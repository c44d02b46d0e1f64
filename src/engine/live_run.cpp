/*
 * Checks whether a macro may run, gathers what the run needs into a RunRequest, and starts it on a
 * run thread. run_selected_macro chains the two halves, precheck_run and start_run; a returned
 * text is the reason for refusal, and an empty result means the run has started. start_run also
 * keeps a record of the table loop when the request has exactly one that runs, and updates the
 * engine's run state once the thread exists.
 */
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "core/text.h"
#include "engine/live.h"
#include "engine/status.h"
#include "runner/run_thread.h"
#include "steps/blocks.h"
#include "steps/normalize.h"

namespace tav {

namespace {

constexpr std::string_view kStartFailed = "매크로 실행을 시작하지 못했습니다. 프로그램을 다시 열고 실행하세요.\n\n{}";

bool is_kind(const Step& step, std::string_view kind) { return json_get_str(step, "type") == kind; }

// A missing value gives an empty list, so a table without a header is still recorded.
std::vector<std::string> cell_texts(const Json* value) {
    return value ? read_table_rows(*value) : std::vector<std::string>{};
}

std::string system_error_text(const Error& error) { return error.detail.empty() ? error.message : error.detail; }

}  // namespace

// position is a cursor the caller keeps: it ends up just past the step returned, so a second call
// finds the next loop. With table loops at 2 and 5, the first call returns 2 and leaves 3, the
// second returns 5. Without a selection all steps count. The pointer refers into the caller's
// steps.
std::optional<std::pair<std::size_t, const Step*>> first_table_loop_step(
    std::span<const Step> steps, std::size_t& position, const std::optional<std::vector<std::size_t>>& selection) {
    while (position < steps.size()) {
        const std::size_t index = position++;
        const Step& step = steps[index];
        if (!is_kind(step, "data_start")) continue;
        if (!selection || std::ranges::find(*selection, index) != selection->end()) return std::pair{index, &step};
    }
    return std::nullopt;
}

std::optional<TableRunRecord> table_run_record(const RunRequest& request) {
    const std::span<const Step> steps = request.steps;
    std::size_t position = 0;
    const auto first = first_table_loop_step(steps, position, request.selection);
    // The second search continues from the first one's position; a hit means two table loops would
    // run, and no record is made.
    if (!first || first_table_loop_step(steps, position, request.selection)) return std::nullopt;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const bool runs = !request.selection || std::ranges::find(*request.selection, i) != request.selection->end();
        // A call step outside the selection does not run and so does not prevent the record.
        if (runs && is_kind(steps[i], "call")) return std::nullopt;
    }
    const auto [start, step] = *first;
    const auto end = find_block_end(steps, start);
    const Json* rows = json_find(*step, "rows");
    if (!end || !rows || !rows->is_array()) return std::nullopt;

    TableRunRecord record;
    record.header = cell_texts(json_find(*step, "header"));
    for (const Json& row : *rows) record.rows.push_back(read_table_rows(row));
    // The block is copied with its closing step, hence the + 1: start 2 and end 6 give five steps.
    // Being a copy, it survives start_run moving the request's steps away.
    record.block.assign(steps.begin() + static_cast<std::ptrdiff_t>(start),
                        steps.begin() + static_cast<std::ptrdiff_t>(*end) + 1);
    record.macro_index = request.macro_index;
    return record;
}

LiveMessage run_selected_macro(Engine& engine, bool by_index, std::size_t macro_index) {
    if (!by_index && !engine.selected_macro) return std::string("실행할 매크로를 선택하세요");
    const std::size_t index = by_index ? macro_index : *engine.selected_macro;
    // No selection, no single pass and no replacement, so the macro's own repeat settings apply.
    auto request = precheck_run(engine, index, std::nullopt, false, std::nullopt);
    if (!request) return std::move(request.error());
    return start_run(engine, std::move(*request), true);
}

std::expected<RunRequest, std::string> precheck_run(Engine& engine, std::size_t macro_index,
                                                    std::optional<std::vector<std::size_t>> selection,
                                                    bool single_pass,
                                                    std::optional<std::vector<Step>> replacement_steps) {
    const auto refuse = [](std::string_view text) { return std::unexpected(std::string(text)); };
    if (engine.quitting) return refuse("프로그램이 종료되면 다시 열어 실행하세요.");
    if (engine.active_run) return refuse("현재 매크로가 끝날 때까지 기다리거나 ‘중지’를 누른 뒤 다시 실행하세요.");
    if (engine.recorder) return refuse("‘기록 중지’를 누른 뒤 매크로를 실행하세요.");
    // Must come before the indexing below; it also covers an empty macro list.
    if (macro_index >= engine.macros.size()) return refuse("실행할 매크로를 선택하세요");
    const Macro& macro = engine.macros[macro_index];
    const bool replaced = replacement_steps.has_value();
    // Replacement steps take the place of the macro's own, while error handling and the index
    // still come from the macro. Otherwise this is a copy, leaving the stored macro intact when
    // the steps are moved on.
    std::vector<Step> steps = replaced ? std::move(*replacement_steps) : macro.steps;
    if (steps.empty()) return refuse("동작이 없습니다. 먼저 동작을 추가하세요");
    // A selection may pick out part of a block, so balance is required only when there is none;
    // replacement steps are checked as well.
    if (!selection && !blocks_balanced(steps)) return refuse("반복·조건·표 반복의 여는 줄과 닫는 줄을 맞춘 뒤 실행하세요.");

    RunRequest request;
    request.steps = std::move(steps);
    request.macros = engine.macros;
    request.on_error = macro_on_error(macro.properties);
    request.macro_index = macro_index;
    request.settings = engine.settings;
    request.seq = engine.sequence_counter;
    // Partial, single-pass and replaced runs go through once, whatever repeat count or infinite
    // setting the macro has.
    if (single_pass || selection || replaced) {
        request.repeat = 1;
        request.repeat_gap = 0.0;
        request.infinite = false;
    } else {
        // A stored count of 0 or less still means one pass.
        request.repeat = std::max<std::int64_t>(macro_repeat_count(macro.properties), 1);
        request.repeat_gap = macro_repeat_gap(macro.properties);
        request.infinite = macro_infinite(macro.properties);
    }
    request.selection = std::move(selection);
    return request;
}

LiveMessage start_run(Engine& engine, RunRequest request, bool use_start_delay, RunInput input) {
    engine.sequence_reset = false;
    // Negative delays become 0 here because the value is later cast to unsigned, where -1 would
    // turn into an enormous wait.
    const std::int64_t delay = use_start_delay ? std::max<std::int64_t>(json_get_i64(request.settings, "start_delay"), 0) : 0;

    // The user's switch, as it was before a dry pass stood in for it.
    const bool user_dry_run = engine.dry_run_after_pass.value_or(engine.run_context->dry_run.load());
    auto context = std::make_shared<RunContext>();
    context->dry_run.store(input == RunInput::DryPass ? true : user_dry_run);

    // The record and the name are taken now because the request's steps and macros are moved into
    // the job below.
    std::optional<TableRunRecord> record = table_run_record(request);
    std::string name = request.macro_index < request.macros.size() ? request.macros[request.macro_index].name : "";
    const std::size_t macro_index = request.macro_index;

    std::shared_ptr<Desktop> desktop = engine.live->run_desktop();
    // Returns before the run state is replaced, so the engine is not left marked as running.
    if (!desktop) return fmt(kStartFailed, "입력을 보낼 화면이 없습니다");

    RunJob job;
    job.inbox = [inbox = engine.inbox_tx](std::uint64_t seconds_left) mutable {
        return inbox.send(worker_msg::Countdown{seconds_left});
    };
    job.steps = std::move(request.steps);
    job.macros = std::move(request.macros);
    job.on_error = std::move(request.on_error);
    job.selection = std::move(request.selection);
    job.macro_index = macro_index;
    job.settings = std::move(request.settings);
    job.seq_counter = request.seq;
    job.repeat = request.repeat;
    job.repeat_gap = request.repeat_gap;
    job.infinite = request.infinite;
    // Copied rather than moved: the engine keeps the same context, so it and the run thread share
    // one dry-run flag.
    job.context = context;
    job.start_delay = static_cast<std::uint64_t>(delay);
    job.desktop = std::move(desktop);

    auto thread = start_run_thread(std::move(job), engine.platform->threads());
    // On failure the previous table record, context and failed step remain in place.
    if (!thread) return fmt(kStartFailed, system_error_text(thread.error()));

    engine.last_table_run = std::move(record);
    engine.run_context = std::move(context);
    // Holds the user's switch during a dry pass and is empty for other runs, whose context already
    // carries it.
    engine.dry_run_after_pass = input == RunInput::DryPass ? std::optional(user_dry_run) : std::nullopt;
    engine.failed_step.reset();
    engine.run_position.reset();
    engine.published_position.reset();
    // From here on, precheck_run refuses another run and start_recording refuses to record. The
    // updates below come after it, so they see the new run.
    engine.active_run = ActiveRun{std::move(name), std::move(*thread), macro_index};
    update_status_line(engine);
    engine.ops.refresh_indicators(engine);
    notify(engine, app_event::Refresh{});
    return std::nullopt;
}

}  // namespace tav
