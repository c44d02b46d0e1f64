#include "sync/settings_item.h"

#include <string>
#include <utility>

#include "core/text.h"
#include "web/percent.h"

namespace tav::sync {

namespace {

// The settings of a payload with the defaults filled in and without "macro_dir".
std::optional<Json> comparable_settings(std::string_view bytes) {
    auto read = read_received_settings(bytes);
    if (!read) return std::nullopt;
    std::optional<Json>& settings = *read;
    if (!settings) return std::nullopt;
    return drop_macro_dir(std::move(*settings));
}

void upload_settings(SyncPass& pass, std::string_view payload, const std::string& hash) {
    const std::string name(SETTINGS_ITEM_NAME);
    std::optional<std::int64_t> known;
    if (const auto it = pass.cloud_rev->find(name); it != pass.cloud_rev->end()) known = it->second;
    upload_vault_item(pass, name, payload, hash, known);
}

// Row 4: the local settings did not change since the last record; the web's differ.
void fetch_and_apply(SyncPass& pass, std::string_view payload, const std::string& hash) {
    const std::string name(SETTINGS_ITEM_NAME);
    auto reply = vault_request(pass, "GET", web::vault_item_path(name));
    if (!reply) {
        if (!pass.cancelled)
            pass.done.log_lines.push_back(fmt("설정을 가져오지 못했습니다: {}", reply.error().message));
        return;
    }
    auto received = read_received_settings(reply->body);
    if (!received) {
        pass.done.log_lines.push_back(fmt("받은 설정을 읽지 못했습니다: {}", received.error()));
        return;
    }
    std::optional<Json>& settings = *received;
    if (!settings) return;
    Json web_settings = drop_macro_dir(std::move(*settings));
    if (const auto local = comparable_settings(payload); local && json_equal(*local, web_settings)) {
        record_synced_item(pass, name, hash, reply->rev);
        return;
    }
    record_synced_item(pass, name, sha256_hex(reply->body), reply->rev);
    pass.done.settings = std::move(web_settings);
    pass.done.log_lines.emplace_back("설정을 가져왔습니다");
}

// Row 5: the local settings changed since the last record, the web's did not.
void fetch_and_compare(SyncPass& pass, std::string_view payload, const std::string& hash) {
    const std::string name(SETTINGS_ITEM_NAME);
    auto reply = vault_request(pass, "GET", web::vault_item_path(name));
    if (pass.cancelled) return;
    if (reply) {
        const auto local = comparable_settings(payload);
        const auto web_settings = comparable_settings(reply->body);
        if (local && web_settings && json_equal(*local, *web_settings)) {
            record_synced_item(pass, name, hash, reply->rev);
            return;
        }
    }
    upload_settings(pass, payload, hash);
}

}  // namespace

void sync_settings_item(SyncPass& pass, const Item* entry, std::string_view payload) {
    const std::string name(SETTINGS_ITEM_NAME);
    const std::string hash = sha256_hex(payload);
    std::optional<std::string> sent;
    std::optional<std::int64_t> known;
    if (const auto it = pass.cloud_sent->find(name); it != pass.cloud_sent->end()) sent = it->second;
    if (const auto it = pass.cloud_rev->find(name); it != pass.cloud_rev->end()) known = it->second;

    if (entry && !entry->deleted) {
        if (sent == hash && known == entry->rev) return;  // both sides as recorded
        if (entry->hash == hash) {
            record_synced_item(pass, name, hash, entry->rev);
            return;
        }
        if (!sent || sent == hash) {
            fetch_and_apply(pass, payload, hash);
            return;
        }
        if (sent == entry->hash) {
            fetch_and_compare(pass, payload, hash);
            return;
        }
    }
    // No web item, a deleted one, or both sides changed since the record.
    upload_settings(pass, payload, hash);
}

}  // namespace tav::sync
