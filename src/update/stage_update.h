#pragma once
// The update download: the new executable fetched from the service, checked against the
// manifest's SHA-256, placed beside the running one under its staging name, and the
// reservation "update.pending" written for the next start. Blocks: the thread
// "tavrune-update" or the updater window's worker; start_update_download runs under the
// engine lock.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/worker_message.h"
#include "tvr/file_ops.h"
#include "web/web_login.h"

namespace tav {
struct Engine;
}

namespace tav::update {

inline constexpr std::chrono::seconds kDownloadTimeout{60};
inline constexpr std::uint64_t kUpdateSizeLimit = 157'286'400;
inline constexpr std::size_t kDownloadChunk = 65'536;
inline constexpr std::chrono::milliseconds kProgressInterval{100};

using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The staging names of version V in the data folder.
struct StagingPaths {
    std::filesystem::path download;     // "tavrune_v" V ".exe.part.download"
    std::filesystem::path staged;       // "tavrune_v" V ".exe.part"
    std::filesystem::path pending_tmp;  // "update.pending.tmp"
    std::filesystem::path pending;      // "update.pending"
};
StagingPaths staging_paths(const std::filesystem::path& data_dir, const std::string& version);

// "Content-Length" as an unsigned decimal (an optional "+" and digits); 0 otherwise.
std::uint64_t parse_content_length(const std::optional<std::string>& value);

// Downloads and stages; the failure text, none on success. Logs the outcome to
// "tavrune.log" in the data folder. The download ends as timed out once `timeout` has
// passed since it began.
std::optional<std::string> stage_update_on(const web::WebTarget& target,
                                           const std::filesystem::path& data_dir, tvr::AtomicFileOps& files,
                                           const UpdateInfo& info, const ProgressFn& progress,
                                           std::chrono::seconds timeout = kDownloadTimeout);

// The program's own: system client, linked origin, the executable's folder.
std::optional<std::string> stage_update(const UpdateInfo& info, const ProgressFn& progress);

void start_update_download(Engine& engine, const web::WebTarget& target, UpdateInfo info);

}  // namespace tav::update
