#pragma once
// The records of one macro run: the job the engine hands the run thread, the
// context both share while it runs, the run thread's private Runner, and the
// services every executor uses (sliced waits, run-log lines, the current step,
// table-row fields and sequence numbers). The run thread writes the context;
// the engine reads it under the same small locks and sets the flags.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image_find/image_search.h"
#include "runner/desktop.h"
#include "settings/settings.h"
#include "steps/macro.h"
#include "steps/step.h"

namespace tav {

// Success, or the whole error text of a run step as the run log shows it.
// Usage counts classify these texts by how they begin.
using StepResult = std::expected<void, std::string>;

using RunDuration = SteadyClock::duration;

// Longest wait the runner schedules; longer ones are cut to it, so a
// deadline never overflows the clock (a century, as good as forever).
inline constexpr RunDuration kLongestWait = std::chrono::hours(24 * 36525);

// Slices of every wait on the run thread; a stop is seen within one.
inline constexpr RunDuration kWaitSlice = std::chrono::milliseconds(20);

struct CurrentStep {
    std::string description;   // describe_step of the step
    std::uint64_t number = 0;  // the run's running step number
    std::size_t index = 0;     // top-level step that contains it
    friend bool operator==(const CurrentStep&, const CurrentStep&) = default;
};

// One executed table-loop row.
struct RowResult {
    std::uint64_t row = 0;  // 1-based position in its table
    bool ok = false;
    std::string error;  // empty when ok
    friend bool operator==(const RowResult&, const RowResult&) = default;
};

// Shared by the engine and the run thread for one run. Each group sits behind
// a lock of its own, reached only through these calls, and no call holds two
// of them. The flags are plain atomics: the engine sets stop, pause and
// dry_run; the run thread reads them and clears pause when it ends.
class RunContext {
  public:
    std::atomic<bool> stop{false};
    std::atomic<bool> pause{false};
    std::atomic<bool> dry_run{false};

    void push_log(std::string line);
    // Every pending run-log line, oldest first; the context keeps none.
    [[nodiscard]] std::vector<std::string> take_log_lines();

    void push_row_result(RowResult result);
    [[nodiscard]] std::vector<RowResult> row_results() const;
    [[nodiscard]] std::size_t row_result_count() const;

    void push_skipped(std::size_t top_index);
    [[nodiscard]] std::vector<std::size_t> skipped() const;
    [[nodiscard]] std::size_t skipped_count() const;

    void set_current_step(std::optional<CurrentStep> step);
    [[nodiscard]] std::optional<CurrentStep> current_step() const;

    // Empties every group, each under its own lock: current step, log lines,
    // row results, skipped steps.
    void clear_groups();

  private:
    mutable std::mutex log_mutex_;
    std::vector<std::string> log_lines_;
    mutable std::mutex rows_mutex_;
    std::vector<RowResult> row_results_;
    mutable std::mutex skipped_mutex_;
    std::vector<std::size_t> skipped_;
    mutable std::mutex current_mutex_;
    std::optional<CurrentStep> current_step_;
};

// Hands the engine one countdown message (seconds left); false when its inbox
// is gone, which the run ignores.
using CountdownSender = std::function<bool(std::uint64_t seconds_left)>;

// What the engine hands the run thread; owned by the thread until the run ends.
struct RunJob {
    CountdownSender inbox;                              // countdown messages only
    std::vector<Step> steps;                            // the macro's steps, in order
    std::vector<Macro> macros;                          // the whole list, for call steps
    std::string on_error;                               // only "skip" lets failed steps pass
    std::optional<std::vector<std::size_t>> selection;  // only these steps, in this order
    std::size_t macro_index = 0;                        // for the start and end lines
    Settings settings = Json::object();
    std::int64_t seq_counter = 0;  // first number "$" produces
    std::int64_t repeat = 1;       // passes when not infinite
    double repeat_gap = 0.0;       // seconds after each pass
    bool infinite = false;
    std::shared_ptr<RunContext> context;
    std::uint64_t start_delay = 0;     // seconds of countdown
    std::shared_ptr<Desktop> desktop;  // where the steps act
};

struct RunOutcome {
    std::optional<std::size_t> failed_step;  // top-level index, stop policy
    std::optional<std::string> error;        // the error that ended the run
    std::int64_t seq_counter = 0;
    friend bool operator==(const RunOutcome&, const RunOutcome&) = default;
};

// One entry of a list the executors run: the step's index in its macro and
// the step itself (borrowed from the job or from the macro list).
struct StepEntry {
    std::size_t index = 0;
    const Step* step = nullptr;
};

// Keys and buttons that "press" steps put down and no step has released yet;
// the run releases them when it ends, however it ends.
struct HeldInput {
    std::vector<std::string> keys;
    std::vector<std::string> buttons;
};

// Private to the run thread, one per run.
struct Runner {
    Runner(Desktop& desktop_, RunContext& context_, const Settings& settings_,
           const std::vector<Macro>& macros_)
        : desktop(desktop_), context(context_), settings(settings_), macros(macros_) {}

    Desktop& desktop;
    RunContext& context;
    const Settings& settings;
    const std::vector<Macro>& macros;

    std::optional<std::size_t> failed_step;
    std::string last_error;                         // last failure the skip policy let pass
    std::map<std::string, std::string> row_fields;  // the current table row
    std::int64_t seq_counter = 0;
    std::uint64_t step_counter = 0;  // steps published so far
    std::size_t top_index = 0;
    bool skip_errors = false;
    HeldInput held;
    std::uint64_t actions = 0;  // attempts of ordinary steps, for the idle-pass yield
    TemplateCache templates;    // image steps' pictures, decoded once per run
};

// --- Waits. Every wait on the run thread goes through these: sleeps of at most
// one slice against a deadline on the desktop's clock, watching stop.

// Returns when the duration has passed or stop is set; zero returns at once.
void wait_interruptible(Desktop& desktop, const RunContext& context, RunDuration duration);
// The same against a deadline.
void wait_until(Desktop& desktop, const RunContext& context, SteadyTime deadline);
// While pause is set and stop is not, sleeps slice by slice.
void wait_while_paused(Desktop& desktop, const RunContext& context);

// Seconds as a wait: negative, not-a-number or beyond every clock gives zero;
// longer than kLongestWait is cut to it.
RunDuration seconds_duration(double seconds);
// Milliseconds as a wait: negative gives zero.
RunDuration millis_duration(std::int64_t millis);

// --- Reporting.

void push_run_log(RunContext& context, std::string line);

// Counts the step as the run's next one and publishes it as the current step.
void set_current_step(Runner& runner, const Step& step);

// --- Texts of table rows and sequence numbers.

// "{name}" replaced by the field of that name (the name trimmed); unknown
// names, unclosed braces and everything else stay as written.
std::string substitute_row_fields(std::string_view text, const std::map<std::string, std::string>& fields);

// The text a text step types or pastes: fields substituted, then, with "seq",
// every "$" replaced by the sequence counter, which advances once per call.
std::string expand_step_text(Runner& runner, const Step& step);

// --- Held keys and buttons.

void press_key(Runner& runner, std::string_view key);
void release_key(Runner& runner, std::string_view key);
void press_button(Runner& runner, std::string_view button);
void release_button(Runner& runner, std::string_view button);
// Releases whatever is still held, the last pressed first.
void release_held_input(Runner& runner);

}  // namespace tav
