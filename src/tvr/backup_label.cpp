/*
 * Builds the text for one backup from the file's last write time and the number of macros found by
 * decoding it in full.
 */
#include "tvr/backup_label.h"

#include <chrono>
#include <system_error>

#include "core/local_time.h"
#include "core/text.h"
#include "tvr/atomic_write.h"
#include "tvr/macro_file.h"

namespace tav::tvr {

std::optional<BackupLabel> describe_backup(const std::filesystem::path& macro_file, unsigned generation) {
    auto path = backup_path(macro_file, generation);
    std::error_code ec;
    // A missing file fails here and yields nothing, whereas an existing but undecodable one still
    // gets a label below.
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    const auto when = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(written));
    const auto file = read_macro_file(path);
    const std::string content = file ? fmt("매크로 {}개", file->macros.size()) : std::string("읽기 실패");
    return BackupLabel{std::move(path), fmt("{} · {}", format_local_time(when, "%m-%d %H:%M:%S"), content)};
}

}  // namespace tav::tvr
