#pragma once
// The engine inbox: what worker threads report back, one message per result.
// Workers own copies of what they need and never take the engine lock; the
// engine drains the inbox at every tick (engine_inbox).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/json.h"
#include "settings/settings.h"
#include "state/state_file.h"

namespace tav {

// The version manifest of the web service.
struct UpdateInfo {
    std::string version;
    std::string url;
    std::string sha256;
    std::string notes;
    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

using CloudSentMap = std::unordered_map<std::string, std::string>;
using CloudRevMap = std::unordered_map<std::string, std::int64_t>;

namespace sync_outcome {
struct Failed {
    std::string message;
};
// A macro file the pass brought down that this PC did not have.
struct Downloaded {
    std::filesystem::path path;
    std::int64_t at = 0;  // when the web copy last changed, as the listing says
};
// A file changed on both sides: the web's version now lies beside it as `copy`.
struct WebCopy {
    std::string name;
    std::string copy;
};
struct Done {
    std::optional<Json> settings;  // settings taken from the web copy
    std::vector<std::string> log_lines;
    std::optional<std::filesystem::path> reopen;  // the current file, downloaded anew
    bool daily_limit = false;                     // the service refused uploads for today
    std::vector<Downloaded> downloaded;
    std::vector<WebCopy> web_copies;
    std::optional<Json> settings_synced;  // the settings both sides agree on now, when recorded
};
}  // namespace sync_outcome

using SyncOutcome = std::variant<sync_outcome::Failed, sync_outcome::Done>;

namespace worker_msg {
struct Quit {};
struct Countdown {
    std::uint64_t seconds_left = 0;
};
struct AutoUpdateCheck {};
struct UpdateCheckResult {
    std::optional<UpdateInfo> offer;  // none: nothing newer, or the check failed
    bool manual = false;              // asked for by the user or by a sign-in code
    bool failed = false;              // the check itself failed (no answer, bad manifest)
    std::string failure;              // what went wrong, when it failed
};
struct UpdateDownloadResult {
    std::expected<std::string, std::string> staged;  // the staged version, or the error text
};
struct LoginResult {
    std::expected<Cloud, std::string> account;  // e-mail and token, or the error text
};
struct SyncResult {
    SyncOutcome outcome;
    std::string token;                                   // the account the pass worked for
    std::optional<std::filesystem::path> file_at_start;  // the engine's current file then
    CloudSentMap cloud_sent;
    CloudRevMap cloud_rev;
    Settings settings_at_start = Json::object();
};
}  // namespace worker_msg

using WorkerMessage = std::variant<worker_msg::Quit, worker_msg::Countdown, worker_msg::AutoUpdateCheck,
                                   worker_msg::UpdateCheckResult, worker_msg::UpdateDownloadResult,
                                   worker_msg::LoginResult, worker_msg::SyncResult>;

}  // namespace tav
