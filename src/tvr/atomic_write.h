#pragma once
// The one writer every saved file goes through (temporary file, flush, rename
// over the target), the three backup generations of the macro file, and the
// search for a free file name. Any thread.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "tvr/file_ops.h"

namespace tav::tvr {

// After success the target holds exactly `bytes`, flushed to disk; after a
// failure it is unchanged. The error's message is the system's own text.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);
Result<void> write_file_atomic(AtomicFileOps& ops, const std::filesystem::path& target,
                               std::string_view bytes);

// "내 매크로.tvr", 2 → "내 매크로.bak2.tvr"; "x", 2 → "x.bak2".
std::filesystem::path backup_path(const std::filesystem::path& target, unsigned generation);

// Whether a file name has the form backups are written under: ".bak" and digits
// before the extension ("작업.bak1.tvr", "x.bak2"), in any letter case.
bool is_backup_name(std::string_view name);

// Shifts backups 1 → 2 → 3 and copies the target into backup 1. Nothing to do
// (success) when the target is missing or not a regular file.
Result<void> rotate_backups(const std::filesystem::path& target);

// folder/stem+ext, else "stem (2)ext", "stem (3)ext", ... — the first name that
// does not exist. An existence check that fails for another reason than "not
// found" is an error: such a name may well exist.
Result<std::filesystem::path> unique_file_path(const std::filesystem::path& folder, std::string_view stem,
                                               std::string_view extension);

}  // namespace tav::tvr
