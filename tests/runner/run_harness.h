#pragma once
// Runs macros through the run thread's body against the fake desktop, in
// virtual time, and hands back the run-log lines, the outcome and the
// countdown messages. Also installs an enabled usage-count state for tests
// that check what a run counts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "runner/run_context.h"
#include "runner/run_thread.h"
#include "steps/macro.h"
#include "support/fake_desktop.h"
#include "telemetry/telemetry.h"

namespace tav::testing {

// A step or a list of steps from JSON text; fails the test on bad JSON.
inline Json json_of(std::string_view text) {
    auto v = json_parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : Json();
}

inline std::vector<Step> steps_of(std::string_view json_array) {
    std::vector<Step> steps;
    for (const auto& s : json_of(json_array)) steps.push_back(s);
    return steps;
}

inline Macro macro_of(std::string name, std::string_view json_array, std::string_view properties = "{}") {
    Macro m = new_macro(std::move(name), steps_of(json_array));
    const Json props = json_of(properties);
    for (const auto& [k, v] : props.items()) set_macro_property(m, k, v);
    return m;
}

struct RunHarness {
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::shared_ptr<RunContext> context = std::make_shared<RunContext>();
    std::vector<std::uint64_t> countdowns;
    std::vector<std::chrono::milliseconds> countdown_times;
    std::vector<Macro> macros;
    Settings settings = Json::object();

    // A job that runs macros[index] once, as the engine builds it.
    RunJob job(std::size_t index = 0) {
        RunJob j;
        j.inbox = [this](std::uint64_t s) {
            countdowns.push_back(s);
            countdown_times.push_back(desktop->elapsed());
            return true;
        };
        if (index < macros.size()) {
            j.steps = macros[index].steps;
            j.on_error = macro_on_error(macros[index].properties);
        } else {
            j.on_error = "stop";
        }
        j.macros = macros;
        j.macro_index = index;
        j.settings = settings;
        j.context = context;
        j.desktop = desktop;
        return j;
    }

    RunOutcome run(RunJob j) { return run_thread(std::move(j)); }
    RunOutcome run() { return run(job()); }

    std::vector<std::string> log() { return context->take_log_lines(); }
};

// Installs an enabled usage-count state for the test and removes it after.
class CountingScope {
  public:
    CountingScope() {
        TelemetryState state;
        state.install_id = "0123456789abcdef0123456789abcdef";
        state.current_day = telemetry_today();
        state.enabled = true;
        lock_telemetry().state() = std::move(state);
    }
    ~CountingScope() { lock_telemetry().state().reset(); }
    CountingScope(const CountingScope&) = delete;
    CountingScope& operator=(const CountingScope&) = delete;

    // Everything counted so far, over all days.
    static Counts counted() {
        auto guard = lock_telemetry();
        Counts total;
        for (const auto& [day, counts] : guard.state()->session_days)
            merge_usage_counts(total, Counts(counts));
        return total;
    }
};

}  // namespace tav::testing
