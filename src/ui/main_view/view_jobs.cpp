// The main view's jobs: thin calls of the engine's operations that hand their refusal
// texts back to the window.
#include "ui/main_view/view_jobs.h"

#include <cmath>
#include <utility>

#include "core/text.h"
#include "engine/live.h"
#include "engine/live_record.h"
#include "engine/macro_properties.h"
#include "engine/undo.h"

namespace tav::ui {

namespace {

// Turns a refused property change into its message. An empty optional means it was applied and
// there is nothing to tell the user; the property setters below all report this way.
std::optional<std::string> property_job(Engine& engine, std::size_t macro_index, std::string_view key,
                                        const Json& value) {
    if (auto applied = apply_macro_properties(engine, macro_index, key, value); !applied) {
        return applied.error().message;
    }
    return std::nullopt;
}

}  // namespace

UiJob run_or_stop_job(bool macro_selected, std::size_t macro, bool running) {
    return [macro_selected, macro, running](Engine& engine) -> std::optional<std::string> {
        // `running` is the state at the click, not now. If that run has ended before the job
        // executes, the user gets a notice; testing the current state instead would turn a late
        // stop into a new start.
        if (!running) return run_selected_macro(engine, macro_selected, macro);
        if (!engine.active_run) {
            show_toast(engine, "실행 중이 아닙니다", 1500);
            return std::nullopt;
        }
        // Stop is set before pause is lifted, so a run that sees the pause end also sees the stop
        // and does not carry on with another step.
        engine.run_context->stop.store(true);
        engine.run_context->pause.store(false);
        show_toast(engine, "중지되었습니다", 1500);
        notify(engine, app_event::Refresh{});
        return std::nullopt;
    };
}

UiJob toggle_recording_job() {
    return [](Engine& engine) -> std::optional<std::string> {
        toggle_recording(engine);
        return std::nullopt;
    };
}

UiJob toggle_turbo_job() {
    return [](Engine& engine) -> std::optional<std::string> {
        toggle_turbo(engine, TurboMode::Toggle);
        return std::nullopt;
    };
}

// Counts up from 1 and takes the first free name: with "매크로 1" and "매크로 3" present the result is
// "매크로 2". Only an exact match takes a number, and the search ends after at most one more try than
// there are macros.
std::string numbered_macro_name(const std::vector<Macro>& macros) {
    for (std::size_t n = 1;; ++n) {
        std::string name = "매크로 " + std::to_string(n);
        bool taken = false;
        for (const Macro& m : macros) {
            if (m.name == name) {
                taken = true;
                break;
            }
        }
        if (!taken) return name;
    }
}

std::optional<std::string> add_numbered_macro(Engine& engine) {
    const std::size_t index =
        append_macro(engine, new_macro(numbered_macro_name(engine.macros), {}), "매크로 추가");
    // The new macro is selected by the index append_macro returned, with no rows, so no step
    // selection carries over from the previous macro.
    set_selection(engine, index, {});
    return std::nullopt;
}

UiJob delete_macro_job(std::size_t macro_index) {
    return [macro_index](Engine& engine) { return ask_delete_macro(engine, macro_index); };
}

UiJob set_macro_name_job(std::string name, std::size_t macro_index) {
    // The job owns the text, since it runs after the caller has returned.
    return [name = std::move(name), macro_index](Engine& engine) {
        return property_job(engine, macro_index, "name", Json(name));
    };
}

UiJob run_macro_job(std::size_t macro_index) {
    // Passing true makes the given index count, rather than the engine's own selected macro.
    return [macro_index](Engine& engine) { return run_selected_macro(engine, true, macro_index); };
}

UiJob set_macro_repeat_job(std::size_t macro_index, std::int64_t count) {
    return [macro_index, count](Engine& engine) {
        return property_job(engine, macro_index, "repeat", Json(count));
    };
}

UiJob set_macro_infinite_job(std::size_t macro_index, bool infinite) {
    return [macro_index, infinite](Engine& engine) {
        return property_job(engine, macro_index, "infinite", Json(infinite));
    };
}

UiJob set_macro_gap_job(std::size_t macro_index, double seconds) {
    return [macro_index, seconds](Engine& engine) {
        // JSON has no form for NaN or infinity, so such a value is sent as an explicit null and
        // apply_macro_properties decides what becomes of it.
        return property_job(engine, macro_index, "gap",
                            std::isfinite(seconds) ? Json(seconds) : Json(nullptr));
    };
}

UiJob set_macro_on_error_job(std::size_t macro_index, std::string on_error) {
    return [macro_index, on_error = std::move(on_error)](Engine& engine) {
        return property_job(engine, macro_index, "on_error", Json(on_error));
    };
}

namespace {

UiJob macro_hotkey_job(std::size_t macro_index, bool begin) {
    return [macro_index, begin](Engine& engine) -> std::optional<std::string> {
        // Captures still waiting for input are cancelled first, for clearing as well as for
        // beginning, so an earlier one cannot compete with this request.
        cancel_pending_captures(engine);
        if (auto done = begin_or_clear_macro_hotkey(engine, macro_index, begin); !done) {
            return done.error().message;
        }
        return std::nullopt;
    };
}

}  // namespace

UiJob capture_macro_hotkey_job(std::size_t macro_index) {
    return macro_hotkey_job(macro_index, true);
}

UiJob clear_macro_hotkey_job(std::size_t macro_index) {
    return macro_hotkey_job(macro_index, false);
}

}  // namespace tav::ui
