/*
 * Supplies the steps a sync pass uses to talk to the vault, read received settings and name or
 * rotate backups. Requests go through vault_request, which honours the cancel flag and counts what
 * is sent. upload_vault_item builds on it and turns each result into log lines and changes to the
 * two bookkeeping maps, which belong to the caller and are reached through SyncPass pointers. The
 * remaining functions keep no state between calls.
 */
#include "sync/vault_items.h"

#include <system_error>
#include <utility>

#include "core/path.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "core/utf8.h"
#include "settings/settings.h"
#include "tvr/atomic_write.h"
#include "tvr/file_ops.h"
#include "tvr/macro_file.h"
#include "web/percent.h"

namespace tav::sync {

namespace {

// Integer arithmetic only: 1,572,864 bytes give (15,728,640 + 524,288) / 1,048,576 = 15 tenths,
// printed as "1.5".
std::string one_decimal(std::uint64_t size) {
    // Tenths of a MiB, rounded to the nearest.
    const std::uint64_t tenths = (size * 10 + UPLOAD_LIMIT / 2) / UPLOAD_LIMIT;
    return fmt("{}.{}", tenths / 10, tenths % 10);
}

// Reports through `readable` only whether the body is JSON. A body that parses but has no usable
// "rev", or has 0 there, still counts as readable and yields revision 1.
std::int64_t reply_rev(std::string_view body, bool& readable) {
    auto parsed = json_parse(body);
    readable = parsed.has_value();
    if (!parsed || !parsed->is_object()) return 1;
    const Json* rev = json_find(*parsed, "rev");
    if (!rev) return 1;
    const auto n = vault_whole_number(*rev);
    if (!n || *n == 0) return 1;
    return *n;
}

}  // namespace

web::WebResult vault_request(SyncPass& pass, std::string_view method, std::string_view path,
                             std::string_view body, std::optional<std::string_view> content_type) {
    // Checked before the counter, so a cancelled request is not counted. Status 0 without a
    // conflict keeps upload_vault_item from dropping a revision or reporting the daily limit.
    if (pass.cancel && pass.cancel->load()) {
        pass.cancelled = true;
        return std::unexpected(web::WebError{"동기화를 멈췄습니다.", 0, false});
    }
    ++pass.requests;
    return web::web_request_on(*pass.target->client, pass.target->origin, method, path, pass.token, body,
                               content_type);
}

// Writes hash and revision together, replacing older entries, so the two maps describe the same
// synced content.
void record_synced_item(SyncPass& pass, const std::string& name, std::string hash, std::int64_t rev) {
    (*pass.cloud_sent)[name] = std::move(hash);
    (*pass.cloud_rev)[name] = rev;
}

std::string too_large_text(std::uint64_t size) {
    return fmt("파일이 너무 큽니다 ({}MB · 한도 1MB).", one_decimal(size));
}

void upload_vault_item(SyncPass& pass, const std::string& name, std::string_view content, std::string hash,
                       std::optional<std::int64_t> base) {
    web::WebError error;
    // Refused before any request is made; content of exactly UPLOAD_LIMIT bytes still goes out.
    if (content.size() > UPLOAD_LIMIT) {
        error = web::WebError{too_large_text(content.size()), 0, false};
    } else {
        // A base of 7 gives "?rev=7&force=false"; with no base the revision sent is 0.
        const std::string path =
            fmt("{}?rev={}&force={}", web::vault_item_path(name), base.value_or(0), "false");
        auto reply = vault_request(pass, "PUT", path, content, "application/octet-stream");
        if (reply) {
            bool readable = false;
            const std::int64_t rev = reply_rev(reply->body, readable);
            // Only a readable reply updates the bookkeeping. Otherwise the upload is logged as
            // failed and both maps keep their earlier entries, even though the request itself
            // succeeded.
            if (readable) {
                record_synced_item(pass, name, std::move(hash), rev);
                pass.done.log_lines.push_back(fmt("{} 올림 (rev {})", name, rev));
                return;
            }
            error = web::WebError{"서버 응답을 읽지 못했습니다.", 0, false};
        } else {
            error = std::move(reply.error());
        }
    }
    pass.done.log_lines.push_back(fmt("{} 올리지 못함: {}", name, error.message));
    // A conflict forgets only the revision; the hash in cloud_sent stays.
    if (error.conflict) pass.cloud_rev->erase(name);
    if (error.status == 429) {
        pass.done.daily_limit = true;
        pass.done.log_lines.emplace_back("오늘 웹 저장 한도를 다 썼습니다 — 한 시간 뒤 다시 올립니다");
    }
}

std::expected<std::optional<Json>, std::string> read_received_settings(std::string_view bytes) {
    const std::string too_large = "받은 설정 파일이 너무 큽니다.";
    std::string inflated;
    // 1F 8B is the gzip signature; anything else is taken as plain JSON.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
        static_cast<unsigned char>(bytes[1]) == 0x8B) {
        bool over_limit = false;
        // The limit applies to the inflated size, so a small compressed body cannot expand without
        // bound.
        auto out = tvr::gunzip(bytes, RECEIVED_SETTINGS_LIMIT, &over_limit);
        if (over_limit) return std::unexpected(too_large);
        if (!out) return std::unexpected(out.error().full_text());
        inflated = std::move(*out);
        // `bytes` now views `inflated`, which is declared outside this block so that it lives
        // until parsing is done.
        bytes = inflated;
    } else if (bytes.size() > RECEIVED_SETTINGS_LIMIT) {
        return std::unexpected(too_large);
    }
    // Done after inflating, so a byte-order mark inside gzip content is removed too; the JSON
    // parser would not expect it.
    if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    auto parsed = json_parse(bytes);
    if (!parsed)
        return std::unexpected(parsed.error().detail.empty() ? parsed.error().message
                                                             : parsed.error().detail);
    // Valid JSON of another shape is no error: the caller gets an empty optional, distinct from
    // the error text.
    if (!parsed->is_object()) return std::optional<Json>{};
    const Json* settings = json_find(*parsed, "settings");
    if (!settings || !settings->is_object()) return std::optional<Json>{};
    return std::optional<Json>{*settings};
}

// Merges top-level keys only: a received nested object replaces the default one whole, and keys
// the defaults lack are kept. Input that is not an object yields the plain defaults.
Json drop_macro_dir(Json settings) {
    Json merged = default_settings();
    merged.erase("macro_dir");
    if (settings.is_object()) {
        settings.erase("macro_dir");
        for (auto& [key, value] : settings.items()) merged[key] = value;
    }
    return merged;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.finish_hex();
}

// Splits at the last dot, so "a.b.tvr" with ".bak1" becomes "a.b.bak1.tvr". A name without a dot,
// or with its only dot in front, gets the suffix at the end: ".tvr" becomes ".tvr.bak1".
std::string path_with_stem_suffix(const std::filesystem::path& path, std::string_view suffix) {
    const std::string name = utf8_sanitize(file_name_utf8(path));
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return name + std::string(suffix);
    return fmt("{}{}.{}", name.substr(0, dot), suffix, name.substr(dot + 1));
}

std::filesystem::path sync_backup_path(const std::filesystem::path& path, unsigned generation) {
    return path.parent_path() / path_from_utf8(path_with_stem_suffix(path, fmt(".bak{}", generation)));
}

Result<void> rotate_sync_backups(const std::filesystem::path& path) {
    // The macro file's own rotation: it renames and writes through a temporary file,
    // so a link named like a backup is replaced, never written through.
    auto rotated = tvr::rotate_backups(path);
    if (!rotated) return fail(rotated.error().full_text());
    return {};
}

// Malformed UTF-8 becomes U+FFFD, so names differing only in invalid bytes can fold to the same
// text. Each character maps to exactly one, so "ß" does not turn into "SS".
std::string fold_case(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) utf8_append(out, simple_upper_case(utf8_next(utf8, pos).value_or(U'\uFFFD')));
    return out;
}

bool same_path_ignore_case(const std::optional<std::string>& a, std::string_view b) {
    if (!a) return false;
    return fold_case(*a) == fold_case(b);
}

}  // namespace tav::sync
