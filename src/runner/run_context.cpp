/*
 * Holds the records a run shares with its engine, and the waits, text replacement and held-input
 * tracking that steps use. RunContext guards each group with its own mutex and returns values, not
 * references, so nothing is read outside a lock. Waits sleep in short slices on the desktop's
 * clock and look at stop between them. Presses and releases keep Runner::held up to date, which
 * lets release_held_input undo what is still down.
 */
#include "runner/run_context.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/utf8.h"
#include "steps/describe.h"
#include "steps/step_fields.h"

namespace tav {

// --- RunContext -------------------------------------------------------------

void RunContext::push_log(std::string line) {
    const std::lock_guard lock(log_mutex_);
    log_lines_.push_back(std::move(line));
}

std::vector<std::string> RunContext::take_log_lines() {
    const std::lock_guard lock(log_mutex_);
    // Taking and emptying happen under one lock, so a line pushed meanwhile lands in this batch or
    // the next, not in both and not in neither.
    return std::exchange(log_lines_, {});
}

void RunContext::push_row_result(RowResult result) {
    const std::lock_guard lock(rows_mutex_);
    row_results_.push_back(std::move(result));
}

std::vector<RowResult> RunContext::row_results() const {
    const std::lock_guard lock(rows_mutex_);
    return row_results_;
}

// Gives the count without copying the rows and their error strings.
std::size_t RunContext::row_result_count() const {
    const std::lock_guard lock(rows_mutex_);
    return row_results_.size();
}

void RunContext::push_skipped(std::size_t top_index) {
    const std::lock_guard lock(skipped_mutex_);
    skipped_.push_back(top_index);
}

std::vector<std::size_t> RunContext::skipped() const {
    const std::lock_guard lock(skipped_mutex_);
    return skipped_;
}

std::size_t RunContext::skipped_count() const {
    const std::lock_guard lock(skipped_mutex_);
    return skipped_.size();
}

void RunContext::set_current_step(std::optional<CurrentStep> step) {
    const std::lock_guard lock(current_mutex_);
    current_step_ = std::move(step);
}

std::optional<CurrentStep> RunContext::current_step() const {
    const std::lock_guard lock(current_mutex_);
    return current_step_;
}

// The locks are taken one after another, so a reader in between can see some groups empty and
// others still filled.
void RunContext::clear_groups() {
    set_current_step(std::nullopt);
    {
        const std::lock_guard lock(log_mutex_);
        log_lines_.clear();
    }
    {
        const std::lock_guard lock(rows_mutex_);
        row_results_.clear();
    }
    const std::lock_guard lock(skipped_mutex_);
    skipped_.clear();
}

// --- Waits ------------------------------------------------------------------

void wait_until(Desktop& desktop, const RunContext& context, SteadyTime deadline) {
    while (!context.stop.load()) {
        const auto remaining = deadline - desktop.now();
        if (remaining <= RunDuration::zero()) return;
        // The last slice is shortened to meet the deadline: 50 ms is slept as 20, 20 and 10.
        desktop.sleep_for(std::min(remaining, kWaitSlice));
    }
}

void wait_interruptible(Desktop& desktop, const RunContext& context, RunDuration duration) {
    if (duration <= RunDuration::zero()) return;
    // The cut comes before the addition, which could otherwise overflow the clock's range.
    wait_until(desktop, context, desktop.now() + std::min(duration, kLongestWait));
}

void wait_while_paused(Desktop& desktop, const RunContext& context) {
    while (context.pause.load() && !context.stop.load()) desktop.sleep_for(kWaitSlice);
}

// The test is written as not greater than zero so that not-a-number, which fails every comparison,
// also gives zero.
RunDuration seconds_duration(double seconds) {
    // Past 2^64 seconds no duration type holds the value: such a wait counts
    // as none, like a negative one.
    if (!(seconds > 0.0) || seconds >= 18446744073709551616.0) return RunDuration::zero();
    // The comparison is made in floating point before the cast, because casting a value too large
    // for the clock's integer type is undefined. The limit is 3,155,760,000 seconds, so 5e9
    // seconds is cut to it.
    const double longest = std::chrono::duration<double>(kLongestWait).count();
    if (seconds >= longest) return kLongestWait;
    return std::chrono::duration_cast<RunDuration>(std::chrono::duration<double>(seconds));
}

RunDuration millis_duration(std::int64_t millis) {
    if (millis <= 0) return RunDuration::zero();
    // The cut is made in milliseconds, before the conversion to the clock's own unit could
    // overflow.
    const auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(kLongestWait).count();
    return std::chrono::milliseconds(std::min<std::int64_t>(millis, longest));
}

// --- Reporting --------------------------------------------------------------

void push_run_log(RunContext& context, std::string line) {
    context.push_log(std::move(line));
}

void set_current_step(Runner& runner, const Step& step) {
    // Raised before publishing, so the first step of a run is number 1. top_index is published as
    // it stands, so it must be set before this call.
    ++runner.step_counter;
    runner.context.set_current_step(CurrentStep{describe_step(step), runner.step_counter, runner.top_index});
}

// --- Texts ------------------------------------------------------------------

std::string substitute_row_fields(std::string_view text, const std::map<std::string, std::string>& fields) {
    if (fields.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('{', pos);
        if (open == std::string_view::npos) break;
        // The name runs to the first closing brace, so "{a{b}" looks up "a{b".
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) break;
        out.append(text.substr(pos, open - pos));
        const std::string name(trim_unicode(text.substr(open + 1, close - open - 1)));
        // With city set to Seoul, "{ city }/{x}" becomes "Seoul/{x}". Inserted values are not
        // searched again, since pos moves only through the original text.
        if (const auto it = fields.find(name); it != fields.end()) {
            out.append(it->second);
        } else {
            out.append(text.substr(open, close - open + 1));
        }
        pos = close + 1;
    }
    // Both breaks leave the text from pos on uncopied, so an unclosed brace and all after it are
    // added here.
    out.append(text.substr(std::min(pos, text.size())));
    return out;
}

std::string expand_step_text(Runner& runner, const Step& step) {
    // Fields go in first, so with "seq" a "$" that comes from a table field is replaced too.
    std::string text = substitute_row_fields(json_get_str(step, "text"), runner.row_fields);
    if (!step_flag(step, "seq")) return text;
    // One number serves the whole call: at 7, "a$-$" becomes "a7-7" and the next call uses 8. The
    // counter advances even if the text has no "$", and stays at its maximum instead of
    // overflowing.
    const std::string number = std::to_string(runner.seq_counter);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '$') {
            out.append(number);
        } else {
            out.push_back(c);
        }
    }
    if (runner.seq_counter < std::numeric_limits<std::int64_t>::max()) ++runner.seq_counter;
    return out;
}

// --- Held keys and buttons --------------------------------------------------

namespace {

// A name pressed again keeps its first place and is listed once, so it gets one release at the
// end.
void add_held(std::vector<std::string>& held, std::string_view name) {
    if (std::find(held.begin(), held.end(), name) == held.end()) held.emplace_back(name);
}

void drop_held(std::vector<std::string>& held, std::string_view name) {
    std::erase_if(held, [name](const std::string& h) { return h == name; });
}

}  // namespace

void press_key(Runner& runner, std::string_view key) {
    runner.desktop.send_key(key, true);
    add_held(runner.held.keys, key);
}

void release_key(Runner& runner, std::string_view key) {
    runner.desktop.send_key(key, false);
    drop_held(runner.held.keys, key);
}

void press_button(Runner& runner, std::string_view button) {
    runner.desktop.send_button(button, true);
    // Only these three names are recorded, so release_held_input sends nothing for other buttons.
    if (button == "left" || button == "right" || button == "middle") add_held(runner.held.buttons, button);
}

void release_button(Runner& runner, std::string_view button) {
    runner.desktop.send_button(button, false);
    drop_held(runner.held.buttons, button);
}

void release_held_input(Runner& runner) {
    // Going backwards lets a modifier pressed first come up last: after ctrl then c, c is released
    // before ctrl. Keys all go before buttons.
    for (auto it = runner.held.keys.rbegin(); it != runner.held.keys.rend(); ++it) {
        runner.desktop.send_key(*it, false);
    }
    for (auto it = runner.held.buttons.rbegin(); it != runner.held.buttons.rend(); ++it) {
        runner.desktop.send_button(*it, false);
    }
    // Emptied so that a second call sends nothing.
    runner.held = {};
}

}  // namespace tav
