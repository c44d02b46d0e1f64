/*
 * Carries one macro run from its countdown to its outcome. start_run_thread moves the job into a
 * new thread, where run_thread counts down, clears the shared context and passes the step list to
 * run_block once per pass. The passes end on the repeat count, a stop or an error; then held input
 * is released and the totals and status are logged. The context must be cleared before the first
 * log line, or that line would be lost.
 */
#include "runner/run_thread.h"

#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "core/text.h"
#include "runner/block_executor.h"
#include "telemetry/telemetry.h"

namespace tav {

namespace {

constexpr RunDuration kCountdownSlice = std::chrono::milliseconds(50);

// Counts down whole seconds against deadlines from the start, so the
// seconds do not drift; leaves the moment stop is set.
void count_down(const RunJob& job, Desktop& desktop, const RunContext& context) {
    const SteadyTime start = desktop.now();
    for (std::uint64_t s = job.start_delay; s >= 1; --s) {
        if (context.stop.load()) return;
        if (job.inbox) (void)job.inbox(s);
        // Each deadline is measured from start: with a delay of 3, the messages 3, 2 and 1 go out
        // at about 0, 1 and 2 seconds, and the countdown ends at 3.
        const SteadyTime deadline = start + std::chrono::seconds(job.start_delay - s + 1);
        while (true) {
            if (context.stop.load()) return;
            const auto remaining = deadline - desktop.now();
            if (remaining <= RunDuration::zero()) break;
            desktop.sleep_for(std::min(remaining, kCountdownSlice));
        }
    }
}

// A modifier still held down would combine with the input of the first steps. At the deadline the
// run goes on anyway, so a stuck key delays it but does not block it.
void wait_for_modifiers_up(Desktop& desktop, const RunContext& context) {
    const SteadyTime deadline = desktop.now() + kModifierReleaseWait;
    while (!context.stop.load() && desktop.any_modifier_down()) {
        const auto remaining = deadline - desktop.now();
        if (remaining <= RunDuration::zero()) return;
        desktop.sleep_for(std::min(remaining, kWaitSlice));
    }
}

// The entries point into job.steps, so the job must outlive the list and its steps must not
// change. A selection of 2, 0, 9 from five steps gives 2 and 0; a repeated index is listed again.
std::vector<StepEntry> step_list(const RunJob& job) {
    std::vector<StepEntry> list;
    if (!job.selection) {
        list.reserve(job.steps.size());
        for (std::size_t i = 0; i < job.steps.size(); ++i) list.push_back({i, &job.steps[i]});
        return list;
    }
    for (const std::size_t i : *job.selection) {
        if (i < job.steps.size()) list.push_back({i, &job.steps[i]});
    }
    return list;
}

}  // namespace

RunOutcome run_thread(RunJob job) {
    RunContext& context = *job.context;
    Desktop& desktop = *job.desktop;

    count_down(job, desktop, context);
    if (context.stop.load()) {
        // A stop during the countdown returns before clear_groups, so the context's groups keep
        // what they held and no log line is written. The sequence counter goes back unchanged.
        context.pause.store(false);
        return RunOutcome{std::nullopt, std::nullopt, job.seq_counter};
    }

    telemetry_count(UsageCategory::Runs, 0);
    if (context.dry_run.load()) telemetry_count(UsageFeature::DryRun);
    context.clear_groups();

    // The runner keeps references into job, which lives until this function returns.
    Runner runner(desktop, context, job.settings, job.macros);
    runner.skip_errors = job.on_error == "skip";
    runner.seq_counter = job.seq_counter;

    const std::string name = job.macro_index < job.macros.size() ? job.macros[job.macro_index].name : "";
    push_run_log(context, fmt("▶ 실행 시작: {}", name));

    std::optional<std::string> error;
    try {
        const std::vector<StepEntry> list = step_list(job);
        const RunDuration gap = seconds_duration(job.repeat_gap);
        wait_for_modifiers_up(desktop, context);
        for (std::int64_t pass = 0;;) {
            if (context.stop.load()) break;
            // Tested before each pass, so a repeat count of zero or less runs no steps and still
            // ends as completed.
            if (!job.infinite && pass >= job.repeat) break;
            const std::uint64_t actions_before = runner.actions;
            if (auto result = run_block(runner, list, 0); !result) {
                error = std::move(result.error());
                break;
            }
            // Stops at the maximum, since an infinite run has no other bound on the counter.
            if (pass < std::numeric_limits<std::int64_t>::max()) ++pass;
            // The gap also follows the last pass, and a stop cuts it short.
            if (gap > RunDuration::zero()) {
                wait_interruptible(desktop, context, gap);
            } else if (runner.actions == actions_before && (job.infinite || pass < job.repeat)) {
                // A pass that did nothing (steps off, false branches, a dry
                // run) would otherwise spin a core until the run is stopped.
                wait_interruptible(desktop, context, std::chrono::milliseconds(1));
            }
        }
    } catch (const std::exception& e) {
        // Caught here so that the release of held input, the closing log lines and the clearing of
        // the current step still happen.
        error = fmt("실행 중 예기치 못한 오류가 났습니다: {}", e.what());
    }
    // Keys and buttons that press steps left down must not stay down system-wide.
    release_held_input(runner);

    if (const std::size_t n = context.skipped_count(); n > 0) {
        push_run_log(context, fmt("↷ 건너뛴 동작 {}개", n));
    }
    const std::vector<RowResult> rows = context.row_results();
    if (!rows.empty()) {
        std::size_t ok = 0;
        for (const auto& r : rows) ok += r.ok ? 1 : 0;
        push_run_log(context, fmt("▤ {}행 중 {} 성공 / {} 실패", rows.size(), ok, rows.size() - ok));
    }
    // An error outranks a stop, so a run with both is logged as ended by the error.
    const char* status = error ? "✗ 오류로 중단" : context.stop.load() ? "■ 중지됨" : "✔ 완료";
    push_run_log(context, fmt("{}: {}", status, name));

    context.set_current_step(std::nullopt);
    // The context outlives this function, so a pause left set would still show after the run.
    context.pause.store(false);
    return RunOutcome{runner.failed_step, std::move(error), runner.seq_counter};
}

Result<JoinHandle<RunOutcome>> start_run_thread(RunJob job, ThreadStarter& starter) {
    // The lambda is mutable because the job is moved out of it, which leaves it fit for a single
    // call.
    return spawn_thread(starter, "tavrune-run",
                        [job = std::move(job)]() mutable { return run_thread(std::move(job)); });
}

}  // namespace tav
