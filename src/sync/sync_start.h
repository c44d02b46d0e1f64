#pragma once
// Starting a sync pass: start_sync runs under the engine lock, copies what the pass needs
// and starts the thread "tavrune-sync", which sends exactly one SyncResult to the inbox.
#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "settings/settings.h"
#include "web/web_login.h"

namespace tav {
struct Engine;
}

namespace tav::sync {

inline constexpr int SYNC_INTERVAL_SECS = 300;

// The content of the settings item: a macro file without macros holding the portable
// settings without "macro_dir", keys in ascending order, in the gzip form.
Result<std::string> settings_payload(const Settings& settings);

// Starts a pass; the text for the user when it was not started for a reason the user
// must know; nothing when a pass was started or one is running.
std::optional<std::string> start_sync(Engine& engine, const web::WebTarget& target);

}  // namespace tav::sync
