#pragma once
// The jobs the main view queues for whole macros, runs and the macro header. Each runs
// once under the engine lock at the start of the next frame and may hand back a text
// for the user. Built on the main thread, run on it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "steps/macro.h"
#include "ui/main_app/main_app.h"

namespace tav::ui {

// --- Run bar.
// Runs the macro (or the engine's selected one without a selection), or stops the run
// that was going on when the button was clicked.
UiJob run_or_stop_job(bool macro_selected, std::size_t macro, bool running);
UiJob toggle_recording_job();
UiJob toggle_turbo_job();

// --- Whole macros.
// "매크로 {n}" with the smallest n no macro is named exactly.
[[nodiscard]] std::string numbered_macro_name(const std::vector<Macro>& macros);
// Appends an empty macro with the next numbered name and selects it.
std::optional<std::string> add_numbered_macro(Engine& engine);
UiJob delete_macro_job(std::size_t macro_index);
UiJob set_macro_name_job(std::string name, std::size_t macro_index);
UiJob run_macro_job(std::size_t macro_index);

// --- Macro header.
UiJob set_macro_repeat_job(std::size_t macro_index, std::int64_t count);
UiJob set_macro_infinite_job(std::size_t macro_index, bool infinite);
UiJob set_macro_gap_job(std::size_t macro_index, double seconds);
UiJob set_macro_on_error_job(std::size_t macro_index, std::string on_error);
UiJob capture_macro_hotkey_job(std::size_t macro_index);
UiJob clear_macro_hotkey_job(std::size_t macro_index);

}  // namespace tav::ui
