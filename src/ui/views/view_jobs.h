#pragma once
// The engine changes the side views ask for, as jobs the window runs under the engine
// lock at the start of its next frame, and the engine operations behind the ones that
// are more than one call. Each returns nothing or one notice for the user.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"
#include "ui/main_app/main_app.h"
#include "ui/main_view/view_jobs.h"

namespace tav::ui {

// Empties the run log, with the lines a running macro has not handed over yet.
UiJob clear_run_log_job();

// Opens the recent file as the working macro file.
UiJob open_recent_file_job(std::filesystem::path path);

// Runs the macro the way a double click on its row does.

// Replaces the working macros with those of a backup of the file in use (or of the
// file that could not be read), as one undoable change. For the file in use the
// restored macros are written to it at once, so the state before the restore becomes
// backup 1 and no saved version is lost.
std::optional<std::string> restore_backup(Engine& engine, const std::filesystem::path& backup);
UiJob restore_backup_job(std::filesystem::path backup);

// Stores the schedule object for the macro (the engine checks it once more).
UiJob apply_schedule_job(Json schedule, std::size_t macro);

// Inserts a copy of the snippet's steps after the row (at the end without one).
std::optional<std::string> insert_snippet(Engine& engine, std::optional<std::size_t> after,
                                          const std::string& name, std::size_t macro);
UiJob insert_snippet_job(std::optional<std::size_t> after, std::string name, std::size_t macro);

// Removes the snippet and writes the snippets file; a name already gone does nothing.
std::optional<std::string> delete_snippet(Engine& engine, const std::string& name);
UiJob delete_snippet_job(std::string name);

}  // namespace tav::ui
