#pragma once
// The engine's side of the state file: building the record from the engine,
// saving it (loud or quiet), and taking a read record into the engine at
// start. Engine lock held.
#include <filesystem>

#include "state/state_file.h"

namespace tav {

struct Engine;

std::filesystem::path state_file_path(const Engine& engine);

StateFile build_state_file(const Engine& engine);

// Writes the state file; a failure goes to standard error.
void save_state(Engine& engine);
// The same, dropping a failure.
void save_state_quietly(Engine& engine);

// Takes a state file read at start into the engine: geometry, machine-local
// keys (and "telemetry" into the settings), the account, the sync maps, the
// recent files that still exist (at most five), and the last file, opened
// again when it still exists.
void apply_state_file(Engine& engine, StateFile state);

}  // namespace tav
