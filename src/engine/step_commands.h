#pragma once
// The step commands of the main window's step list: memo, snippet from a
// selection, move, copy, paste, duplicate, switch on/off, delete and the
// "else" line. Each runs as a UI job with the engine lock held and returns
// nothing or one message for the user.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tav {

struct Engine;

using CommandMessage = std::optional<std::string>;

CommandMessage set_step_memo_command(Engine& engine, std::vector<std::size_t> rows, const std::string& memo,
                                     std::size_t macro_index);
CommandMessage save_snippet_command(Engine& engine, std::vector<std::size_t> rows, const std::string& name,
                                    std::size_t macro_index);
// Moves one step by one place: -1 up, +1 down (only the sign counts).
CommandMessage move_steps_command(Engine& engine, std::size_t macro_index, std::size_t step_index,
                                  std::int32_t direction);
// Replaces the step clipboard with the selected steps; no undo entry.
CommandMessage copy_steps(Engine& engine, std::size_t macro_index, std::vector<std::size_t> rows);
CommandMessage copy_steps_command(Engine& engine, std::vector<std::size_t> rows, std::size_t macro_index);
CommandMessage paste_steps_command(Engine& engine, std::optional<std::size_t> after, std::size_t macro_index);
CommandMessage duplicate_steps_command(Engine& engine, std::vector<std::size_t> rows,
                                       std::size_t macro_index);
CommandMessage toggle_steps_enabled_command(Engine& engine, std::vector<std::size_t> rows,
                                            std::size_t macro_index);
CommandMessage delete_steps_command(Engine& engine, std::vector<std::size_t> rows, std::size_t macro_index);
// Adds an "else" line after the row (or at the end).
CommandMessage add_step_command(Engine& engine, std::optional<std::size_t> after, std::size_t macro_index);

}  // namespace tav
