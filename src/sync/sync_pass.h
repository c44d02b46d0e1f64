#pragma once
// One sync pass: the vault listing, the settings item, then every macro file of the macro
// folder and every item of the vault brought into step by a three-way comparison with
// the bookkeeping of the last sync. Runs on the sync thread with its own copies.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/worker_message.h"
#include "web/web_login.h"

namespace tav::sync {

struct SyncPassInput {
    std::string token;
    std::filesystem::path folder;  // the macro folder
    std::string settings_payload;
    std::optional<std::filesystem::path> open_file;
    bool dirty = false;
    const std::atomic<bool>* cancel = nullptr;  // checked before every request
    // Whether the settings were set by the user, a file that read or the web.
    bool settings_known = true;
    // The settings both sides last agreed on; none when not known.
    std::optional<Json> settings_synced;
};

// The pass over `target`; the maps are updated in place. `requests`, when given, receives
// the number of requests made.
SyncOutcome sync_pass(const web::WebTarget& target, const SyncPassInput& input, CloudSentMap& cloud_sent,
                      CloudRevMap& cloud_rev, std::size_t* requests = nullptr);

// A macro file of the folder: name as the file system gives it, full path, size.
struct LocalMacro {
    std::string name;
    std::filesystem::path path;
    std::uintmax_t size = 0;
};

// The ".tvr" files directly in the folder (any letter case), without "_설정.tvr", backups
// ("작업.bak1.tvr": they stay on the PC that wrote them), links, folders and names that
// are not valid Unicode; by name. Empty when the folder cannot be listed.
std::map<std::string, LocalMacro> scan_local_macros(const std::filesystem::path& folder);

// Whether a web item name may become a file of the macro folder: a plain Windows file
// name, not a device name, ending in ".tvr" (any letter case).
bool valid_item_name(std::string_view name);

// Whether `folder` joined with `name`, and the temporary name a download goes through,
// stay within the path length Windows allows.
bool fits_windows_path(const std::filesystem::path& folder, std::string_view name);

}  // namespace tav::sync
