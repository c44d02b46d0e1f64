#pragma once
// The label of one backup generation in the backups view: when it was written
// and how many macros it holds. Never fails; any thread.
#include <filesystem>
#include <optional>
#include <string>

namespace tav::tvr {

struct BackupLabel {
    std::filesystem::path path;
    std::string label;  // "03-07 09:05:02 · 매크로 3개" or "… · 읽기 실패"
};

// Nothing when backup `generation` of the macro file does not exist.
std::optional<BackupLabel> describe_backup(const std::filesystem::path& macro_file, unsigned generation);

}  // namespace tav::tvr
