#include "sync/settings_item.h"

#include <string>
#include <utility>

#include "core/text.h"
#include "sync/sync_start.h"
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

void record_settings(SyncPass& pass, std::string hash, std::int64_t rev, std::optional<Json> agreed) {
    record_synced_item(pass, std::string(SETTINGS_ITEM_NAME), std::move(hash), rev);
    if (agreed) pass.done.settings_synced = std::move(*agreed);
}

void upload_settings(SyncPass& pass, std::string_view payload, const std::string& hash,
                     std::optional<std::int64_t> base) {
    const std::string name(SETTINGS_ITEM_NAME);
    upload_vault_item(pass, name, payload, hash, base);
    if (const auto it = pass.cloud_sent->find(name); it != pass.cloud_sent->end() && it->second == hash) {
        if (auto agreed = comparable_settings(payload)) pass.done.settings_synced = std::move(*agreed);
    }
}

std::optional<std::int64_t> known_rev(const SyncPass& pass) {
    const auto it = pass.cloud_rev->find(std::string(SETTINGS_ITEM_NAME));
    if (it == pass.cloud_rev->end()) return std::nullopt;
    return it->second;
}

std::optional<web::WebReply> fetch_settings(SyncPass& pass) {
    auto reply = vault_request(pass, "GET", web::vault_item_path(SETTINGS_ITEM_NAME));
    if (!reply) {
        if (!pass.cancelled)
            pass.done.log_lines.push_back(fmt("설정을 가져오지 못했습니다: {}", reply.error().message));
        return std::nullopt;
    }
    return std::move(*reply);
}

// Row 4: the local settings did not change since the last record (or stand for no
// file at all); the web's differ.
void fetch_and_apply(SyncPass& pass, std::string_view payload, const std::string& hash) {
    auto reply = fetch_settings(pass);
    if (!reply) return;
    auto received = read_received_settings(reply->body);
    if (!received) {
        pass.done.log_lines.push_back(fmt("받은 설정을 읽지 못했습니다: {}", received.error()));
        return;
    }
    std::optional<Json>& settings = *received;
    if (!settings) return;
    Json web_settings = drop_macro_dir(std::move(*settings));
    if (const auto local = comparable_settings(payload); local && json_equal(*local, web_settings)) {
        record_settings(pass, hash, reply->rev, web_settings);
        return;
    }
    record_settings(pass, sha256_hex(reply->body), reply->rev, web_settings);
    pass.done.settings = std::move(web_settings);
    pass.done.log_lines.emplace_back("설정을 가져왔습니다");
}

// Row 5: the local settings changed since the last record, the web's did not.
void fetch_and_compare(SyncPass& pass, std::string_view payload, const std::string& hash) {
    auto reply = vault_request(pass, "GET", web::vault_item_path(SETTINGS_ITEM_NAME));
    if (pass.cancelled) return;
    if (reply) {
        const auto local = comparable_settings(payload);
        const auto web_settings = comparable_settings(reply->body);
        if (local && web_settings && json_equal(*local, *web_settings)) {
            record_settings(pass, hash, reply->rev, local);
            return;
        }
    }
    upload_settings(pass, payload, hash, known_rev(pass));
}

// Row 6: both sides changed since they last agreed. The web's current settings with
// the keys changed here on top go up against the web's current revision, so the
// next pass finds both sides agreeing instead of a refusal that repeats for ever.
void merge_and_upload(SyncPass& pass, std::string_view payload, const std::string& hash, const Json* synced) {
    auto reply = fetch_settings(pass);
    if (!reply) return;
    const auto local = comparable_settings(payload);
    auto web_settings = comparable_settings(reply->body);
    if (!local || !web_settings) {
        // Nothing to merge with: this PC's settings replace an unreadable web copy.
        upload_settings(pass, payload, hash, reply->rev);
        return;
    }
    const std::optional<Json> before = synced ? std::optional<Json>(drop_macro_dir(*synced)) : std::nullopt;
    Json merged = *web_settings;
    for (const auto& [key, value] : local->items()) {
        const Json* was = before ? json_find(*before, key) : nullptr;
        if (!before || !was || !json_equal(*was, value)) merged[key] = value;
    }
    if (json_equal(merged, *web_settings)) {
        record_settings(pass, sha256_hex(reply->body), reply->rev, merged);
    } else {
        auto merged_payload = settings_payload(merged);
        if (!merged_payload) {
            upload_settings(pass, payload, hash, reply->rev);
            return;
        }
        const std::string merged_hash = sha256_hex(*merged_payload);
        upload_settings(pass, *merged_payload, merged_hash, reply->rev);
        const auto it = pass.cloud_sent->find(std::string(SETTINGS_ITEM_NAME));
        if (it == pass.cloud_sent->end() || it->second != merged_hash) return;
    }
    if (!json_equal(merged, *local)) {
        pass.done.settings = std::move(merged);
        pass.done.log_lines.emplace_back("설정을 가져왔습니다");
    }
}

}  // namespace

void sync_settings_item(SyncPass& pass, const Item* entry, const LocalSettings& local) {
    const std::string name(SETTINGS_ITEM_NAME);
    const std::string hash = sha256_hex(local.payload);
    std::optional<std::string> sent;
    const std::optional<std::int64_t> known = known_rev(pass);
    if (const auto it = pass.cloud_sent->find(name); it != pass.cloud_sent->end()) sent = it->second;

    if (entry && !entry->deleted) {
        if (sent == hash && known == entry->rev) return;  // both sides as recorded
        if (entry->hash == hash) {
            record_settings(pass, hash, entry->rev, comparable_settings(local.payload));
            return;
        }
        if (!local.known || !sent || sent == hash) {
            fetch_and_apply(pass, local.payload, hash);
            return;
        }
        if (sent == entry->hash) {
            fetch_and_compare(pass, local.payload, hash);
            return;
        }
        merge_and_upload(pass, local.payload, hash, local.synced);
        return;
    }
    // No web item or a deleted one: nothing of the account's is replaced.
    upload_settings(pass, local.payload, hash, known);
}

}  // namespace tav::sync
