#pragma once
// Live input and runs: hook events and hotkeys, the pending captures,
// auto-fire, the run start with its pre-run check, the macro list's commands
// and the partial runs. Everything runs with the engine lock held, on the
// engine loop or in a UI job.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/operations.h"
#include "hooks/hook_event.h"
#include "settings/settings.h"
#include "steps/macro.h"

namespace tav {

// Nothing on success, or the text the caller shows.
using LiveMessage = std::optional<std::string>;

// --- Hook events, hotkeys and captures.

// Every reaction to one live input event, in the fixed order: held keys,
// a pending capture, the keys that end a recording, the hotkeys, auto-fire,
// the recorder, the auto-fire badge.
void handle_hook_event(Engine& engine, const HookEvent& event);

// Acts on the first global hotkey, then the first macro hotkey, that the
// combo equals; false when it equals none.
bool dispatch_hotkey(Engine& engine, std::string_view combo);

// Drops the pending capture and both capture outcomes, then the status line.
void cancel_pending_captures(Engine& engine);

// --- Auto-fire.

void toggle_turbo(Engine& engine, TurboMode mode);
// Stops every firing thread while the program's own window is in front;
// restarts a latched one when it is not.
void apply_turbo_focus_rule(Engine& engine, bool own_window_focused);
// "turbo_cps" as a whole rate from 1 to 50.
std::int64_t turbo_cps_setting(const Settings& settings);
// The overlay's badges and run text, each sent only when it changed.
void refresh_indicators(Engine& engine);

// --- Run start.

struct RunRequest {
    std::vector<Step> steps;
    std::vector<Macro> macros;
    std::string on_error;
    std::optional<std::vector<std::size_t>> selection;  // ascending; none runs all
    std::size_t macro_index = 0;
    Settings settings = Json::object();
    std::int64_t seq = 0;
    std::int64_t repeat = 1;
    double repeat_gap = 0.0;
    bool infinite = false;
};

// Whether a run sends real input: as the user's dry-run switch says, or a
// single dry pass that leaves the switch as it was for later runs.
enum class RunInput { AsSwitch, DryPass };

LiveMessage run_selected_macro(Engine& engine, bool by_index, std::size_t macro_index);
std::expected<RunRequest, std::string> precheck_run(Engine& engine, std::size_t macro_index,
                                                    std::optional<std::vector<std::size_t>> selection,
                                                    bool single_pass,
                                                    std::optional<std::vector<Step>> replacement_steps);
LiveMessage start_run(Engine& engine, RunRequest request, bool use_start_delay,
                      RunInput input = RunInput::AsSwitch);

// The next "data_start" step at or after `position` whose index is in the
// selection (any index without one); `position` moves past it.
std::optional<std::pair<std::size_t, const Step*>> first_table_loop_step(
    std::span<const Step> steps, std::size_t& position, const std::optional<std::vector<std::size_t>>& selection);

// The table loop a run of the request records for a later rerun, or none.
std::optional<TableRunRecord> table_run_record(const RunRequest& request);

// --- Macro list commands.

enum class MoveDirection { Up, Down };

LiveMessage duplicate_macro_command(Engine& engine, std::size_t macro_index);
LiveMessage move_macro_command(Engine& engine, std::size_t macro_index, MoveDirection direction);
// "모의 실행": one pass, after the start delay, without real input.
LiveMessage run_macro_command(Engine& engine, std::size_t macro_index);
LiveMessage ask_delete_macro(Engine& engine, std::size_t macro_index);
void delete_macro_answer(const std::string& name, std::size_t macro_index, Engine& engine,
                         const QuestionAnswer& answer);
std::string unique_macro_name(const std::vector<Macro>& macros, std::string_view wanted);

// --- Bulk changes and partial runs.

LiveMessage apply_bulk_retry_command(Engine& engine, std::vector<std::size_t> rows, std::size_t macro_index,
                                     std::int64_t retry_count, std::int64_t retry_wait_ms);
LiveMessage apply_bulk_delay_command(Engine& engine, std::vector<std::size_t> rows, std::size_t macro_index,
                                     std::int64_t delay_ms);
LiveMessage run_from_step_command(Engine& engine, std::size_t macro_index, std::size_t step_index);
LiveMessage run_selected_steps_command(Engine& engine, std::vector<std::size_t> rows, std::size_t macro_index);
LiveMessage rerun_failed_rows_command(Engine& engine);

// Puts the operations of this module into the engine's table.
void install_live_operations(EngineOperations& ops);

}  // namespace tav
