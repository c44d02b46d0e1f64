/*
 * Sends finished days of usage counts to the service, one request per day, and deletes each from
 * the stored days once it is confirmed. telemetry_maybe_upload works under the usage-count lock:
 * it moves finished days into storage, picks those to send and starts a detached thread. That
 * thread runs telemetry_upload, which takes the lock for short steps and lets go of it while on
 * the network. The generation number ties the thread to the state it was started for, so a switch
 * of the setting ends it.
 */
#include "telemetry/usage_upload.h"

#include <utility>

#include "core/env.h"
#include "core/json.h"
#include "core/web_origin.h"
#include "telemetry/usage_file.h"

namespace tav {

namespace {

inline constexpr std::string_view kUploadVersion = "14.1.2";

template <class Key, std::size_t N>
std::string counts_object(const std::map<Key, std::uint32_t>& counts,
                          const std::array<std::string_view, N>& names) {
    std::string out = "{";
    for (const auto& [key, value] : counts) {
        const auto index = static_cast<std::size_t>(key);
        if (index >= N) continue;
        // A size above 1 means an entry already follows the brace, so a skipped index leaves no
        // stray comma.
        if (out.size() > 1) out += ',';
        out += json_write(Json(std::string(names[index])));
        out += ':';
        out += std::to_string(value);
    }
    out += '}';
    return out;
}

bool preview_mode() {
    return env_utf8("TAVRUNE_UI_PREVIEW_UPDATER").has_value() || env_utf8("TAVRUNE_UI_PREVIEW").has_value();
}

// The state while it is the one the upload was started for; null otherwise.
TelemetryState* still_current(std::optional<TelemetryState>& slot, std::uint64_t generation) {
    if (!slot) return nullptr;
    TelemetryState& state = *slot;
    return state.enabled && state.generation == generation ? &state : nullptr;
}

// One day sent; true when the service confirmed it.
bool send_day(web::HttpClient& client, const std::string& origin, const std::string& body) {
    web::HttpRequest request;
    request.method = "POST";
    request.url = origin + "/api/telemetry";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    request.deadline = std::chrono::steady_clock::now() + kUsageUploadTimeout;
    auto sent = client.send(request);
    if (!sent) return false;
    web::HttpReply& reply = **sent;
    if (reply.status() < 200 || reply.status() > 299) return false;
    auto read = web::read_body(reply, kUsageAckLimit, request.deadline);
    if (!read) return false;
    auto ack = json_parse(*read);
    if (!ack || !ack->is_object()) return false;
    const auto ok = json_get_bool(*ack, "ok");
    // A 2xx status alone is not enough: without "ok" set to true the day counts as unsent and
    // stays stored.
    return ok.value_or(false);
}

}  // namespace

UsageUploadTarget system_usage_upload_target() {
    return UsageUploadTarget{[] { return web::make_system_http_client(); }, std::string(site_origin())};
}

std::string usage_upload_body(std::string_view install_id, LocalDate day, const Counts& counts) {
    std::string out = "{\"v\":";
    out += json_write(Json(std::string(kUploadVersion)));
    out += ",\"id\":" + json_write(Json(std::string(install_id)));
    out += ",\"day\":" + json_write(Json(usage_date_text(day)));
    out += ",\"runs\":" + std::to_string(counts.runs);
    out += ",\"features\":" + counts_object(counts.features, USAGE_FEATURE_NAMES);
    out += ",\"kinds\":" + counts_object(counts.kinds, USAGE_STEP_KIND_NAMES);
    out += ",\"errors\":" + counts_object(counts.errors, USAGE_ERROR_KIND_NAMES);
    out += '}';
    return out;
}

void telemetry_maybe_upload(const UsageUploadTarget& target, ThreadStarter& threads) {
    auto guard = lock_telemetry();
    auto& state = guard.state();
    if (!state || !state->enabled) return;
    const LocalDate today = telemetry_today();
    // Runs on any difference, so also when the clock went back. Today stays in the session, and
    // the saving happens even in preview mode, which stops only the upload.
    if (today != state->current_day) {
        state->current_day = today;
        flush_session_counts(*state, today);
        prune_usage_days(*state);
        save_usage_counts(*state);
    }
    if (preview_mode()) return;
    if (state->upload_in_progress || state->last_attempt_day == today) return;
    std::vector<LocalDate> days;
    for (const auto& [day, counts] : state->stored_days) {
        // Today may already be stored by an earlier exit, but it is still being counted and must
        // wait.
        if (day < state->current_day) days.push_back(day);
    }
    // Set even when there is nothing to send and before the outcome is known, so failed days wait
    // for the next date. It is not written to the file, so a restart allows another attempt.
    state->last_attempt_day = today;
    if (days.empty()) return;
    const std::uint64_t generation = state->generation;
    auto started =
        threads.start("tavrune-telemetry", [target, days = std::move(days), generation]() noexcept {
            try {
                telemetry_upload(target, days, generation);
            } catch (...) {
                auto end = lock_telemetry();
                if (end.state()) end.state()->upload_in_progress = false;
            }
        });
    if (started) {
        (*started)->detach();
        // The guard is still held, so even a thread that finishes at once can clear the flag only
        // after this.
        state->upload_in_progress = true;
    } else {
        state->upload_in_progress = false;
    }
}

void telemetry_upload(const UsageUploadTarget& target, const std::vector<LocalDate>& days,
                      std::uint64_t generation) {
    const std::shared_ptr<web::HttpClient> client = target.make_client();
    for (const LocalDate day : days) {
        std::string body;
        {
            // The body is a copy made under the lock, so counting is not blocked during the
            // request and no pointer into the state outlives the guard.
            auto guard = lock_telemetry();
            TelemetryState* state = still_current(guard.state(), generation);
            if (!state) break;
            if (day >= telemetry_today()) continue;
            const auto it = state->stored_days.find(day);
            if (it == state->stored_days.end()) continue;
            body = usage_upload_body(state->install_id, day, it->second);
        }
        if (!client || !send_day(*client, target.origin, body)) continue;
        auto guard = lock_telemetry();
        TelemetryState* state = still_current(guard.state(), generation);
        if (!state) continue;
        // Saved after each confirmed day, so an exit before the next one leaves the sent day out
        // of the file.
        state->stored_days.erase(day);
        save_usage_counts(*state);
    }
    // Reached after a break as well. The flag is cleared whatever the generation, since it tells
    // of this thread and would otherwise block later uploads.
    auto guard = lock_telemetry();
    if (auto& slot = guard.state()) slot->upload_in_progress = false;
}

}  // namespace tav
