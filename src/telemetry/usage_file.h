#pragma once
// The usage-count file "tavrune_telemetry.json" in the data folder and the
// life of the process-wide TelemetryState: built at engine start, switched on
// and off by the "telemetry" setting, stored at exit. File errors are silent:
// counting never shows a message. Lock order: engine lock, then the
// usage-count lock.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "telemetry/telemetry.h"

namespace tav {

inline constexpr std::string_view kUsageFileName = "tavrune_telemetry.json";

// A local date as "%Y-%m-%d" (zero-padded four-digit year).
std::string usage_date_text(LocalDate day);

// The file's text: pretty JSON of local date ("%Y-%m-%d") to the day's counts,
// "runs", "features", "kinds", "errors" in that order, names in list order.
std::string usage_file_text(const std::map<LocalDate, Counts>& days);

// The days of a file's text (a leading byte-order mark skipped). Any
// violation (a day without one of the four keys, an unknown name, a count
// that is not a whole number from 0 to 4294967295) gives no days at all; a
// key that is not a date is skipped; counts are capped at MAX_USAGE_COUNT.
std::map<LocalDate, Counts> parse_usage_file(std::string_view text);

// A new state for the file; when enabled the stored days are read from it,
// otherwise the file is deleted.
TelemetryState load_usage_counts(const std::filesystem::path& file, std::string install_id, bool enabled,
                                 LocalDate today);

// Writes the stored days (deletes the file when none are left); nothing while
// counting is off. The caller holds the usage-count lock.
void save_usage_counts(TelemetryState& state);

// Deletes the data folder's usage-count file; errors are ignored.
void telemetry_remove_file(const std::filesystem::path& data_dir);

// Loads, prunes and rewrites the counts of the data folder and installs the
// state process-wide, replacing any earlier one.
void telemetry_init(const std::filesystem::path& data_dir, std::string install_id, bool enabled);

// The switch: off empties both maps and deletes the file; on starts from
// empty maps. Without a state, off still deletes the file.
void telemetry_set_enabled(const std::filesystem::path& data_dir, bool on);

// At exit: every day counted since start goes into the stored days, which are
// pruned and written. Nothing without a state or while counting is off.
void telemetry_flush_on_exit();

}  // namespace tav
