#pragma once
// The pieces one sync pass is built from: the vault listing, the pass's working record
// and its bookkeeping, the upload of one item, received settings, content hashes and
// the backups of synced files. Everything here runs on the sync thread, inside a pass.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "engine/worker_message.h"
#include "sync/listing.h"
#include "web/web_login.h"
#include "web/web_request.h"

namespace tav::sync {

inline constexpr std::size_t UPLOAD_LIMIT = 1'048'576;
inline constexpr std::size_t RECEIVED_SETTINGS_LIMIT = 16'777'216;
inline constexpr unsigned SYNC_BACKUPS = 3;
inline constexpr std::string_view SETTINGS_ITEM_NAME = "_설정.tvr";
inline constexpr std::string_view WEB_COPY_SUFFIX = " (웹에서 가져옴)";

// The working record of one pass: where it sends its requests, the bookkeeping it
// changes in place and the outcome under construction.
struct SyncPass {
    const web::WebTarget* target = nullptr;
    std::string token;
    std::filesystem::path folder;
    CloudSentMap* cloud_sent = nullptr;
    CloudRevMap* cloud_rev = nullptr;
    // Set when the program quits: no further request is started.
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled = false;
    std::size_t requests = 0;  // requests made, for the measurements

    sync_outcome::Done done;
};

// A request of the pass on its target with its token; a cancelled pass sends nothing
// and fails with "동기화를 멈췄습니다.".
web::WebResult vault_request(SyncPass& pass, std::string_view method, std::string_view path,
                             std::string_view body = {}, std::optional<std::string_view> content_type = {});

void record_synced_item(SyncPass& pass, const std::string& name, std::string hash, std::int64_t rev);

// Uploads one item (the content at most UPLOAD_LIMIT bytes) replacing the web revision
// `base` (0 when none); its lines, the bookkeeping and the daily limit follow.
void upload_vault_item(SyncPass& pass, const std::string& name, std::string_view content, std::string hash,
                       std::optional<std::int64_t> base);

// The refusal of a too large upload: "파일이 너무 큽니다 (1.5MB · 한도 1MB).".
std::string too_large_text(std::uint64_t size);

// The settings object of a received settings item (gzip or plain JSON, with or without a
// byte-order mark); none when it holds no settings object; the reader's text on failure.
std::expected<std::optional<Json>, std::string> read_received_settings(std::string_view bytes);

// The received settings over the defaults, without "macro_dir".
Json drop_macro_dir(Json settings);

std::string sha256_hex(std::string_view bytes);

// Keeps SYNC_BACKUPS generations beside a file about to be replaced or removed.
Result<void> rotate_sync_backups(const std::filesystem::path& path);
std::filesystem::path sync_backup_path(const std::filesystem::path& path, unsigned generation);

// "작업.tvr" with " (웹에서 가져옴)" gives "작업 (웹에서 가져옴).tvr".
std::string path_with_stem_suffix(const std::filesystem::path& path, std::string_view suffix);

// Whole texts compared as Windows compares file names (character by character through
// the one-to-one upper case); false when `a` is absent.
bool same_path_ignore_case(const std::optional<std::string>& a, std::string_view b);

// The one-to-one upper-case form the comparison above uses.
std::string fold_case(std::string_view utf8);

}  // namespace tav::sync
