#include "update/update_check.h"

#include <set>

#include "core/json.h"
#include "core/text.h"
#include "core/thread.h"
#include "core/web_origin.h"
#include "engine/engine.h"
#include "engine/status.h"
#include "web/web_request.h"

namespace tav::update {

std::array<std::uint64_t, 3> parse_version_triple(std::string_view version) {
    std::array<std::uint64_t, 3> triple{0, 0, 0};
    std::size_t part = 0;
    for (const char c : version) {
        if (c == '.') {
            if (++part == triple.size()) break;
            continue;
        }
        if (c < '0' || c > '9') continue;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        std::uint64_t& n = triple[part];
        constexpr std::uint64_t kMax = UINT64_MAX;
        n = n > (kMax - digit) / 10 ? kMax : n * 10 + digit;
    }
    return triple;
}

bool version_text_ok(std::string_view version) {
    if (version.empty() || version.size() > 64) return false;
    for (const char c : version) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<UpdateInfo> parse_manifest(std::string_view body) {
    // A member given twice makes the manifest unreadable, so keys are watched while
    // parsing: the parsed object keeps only one of them.
    bool duplicate = false;
    std::set<std::string> keys;
    Json document;
    try {
        document = Json::parse(
            body,
            [&](int d, Json::parse_event_t event, Json& parsed) {
                if (event == Json::parse_event_t::key && d == 1 && !keys.insert(parsed.get<std::string>()).second) {
                    duplicate = true;
                }
                return true;
            },
            true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (duplicate || !document.is_object()) return std::nullopt;
    UpdateInfo info;
    struct Member {
        std::string_view key;
        std::string* target;
        bool required;
    };
    for (const Member& m : {Member{"version", &info.version, true}, Member{"url", &info.url, true},
                            Member{"sha256", &info.sha256, false}, Member{"notes", &info.notes, false}}) {
        const Json* value = json_find(document, m.key);
        if (!value) {
            if (m.required) return std::nullopt;
            continue;
        }
        if (!value->is_string()) return std::nullopt;
        *m.target = value->get<std::string>();
    }
    return info;
}

UpdateCheck check_for_update_on(const web::WebTarget& target, std::chrono::seconds timeout,
                                std::string_view running_version) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    web::HttpRequest request;
    request.method = "GET";
    request.url = target.origin + "/version.json";
    request.headers = {{"User-Agent", "tavrune/" + std::string(running_version)}};
    request.deadline = deadline;
    auto sent = target.client->send(request);
    if (!sent) return UpdateCheck{std::nullopt, sent.error()};
    web::HttpReply& reply = **sent;
    const int status = reply.status();
    if (status >= 400 && status <= 599) return UpdateCheck{std::nullopt, fmt("서버가 거절했습니다 ({}).", status)};
    auto body = web::read_body(reply, web::kWebBodyLimit, deadline);
    if (!body) return UpdateCheck{std::nullopt, body.error()};
    const UpdateCheck unreadable{std::nullopt, std::string("버전 정보를 읽지 못했습니다.")};
    auto info = parse_manifest(*body);
    if (!info || !version_text_ok(info->version)) return unreadable;
    if (parse_version_triple(info->version) <= parse_version_triple(running_version)) return UpdateCheck{};
    // The download is fetched from this service only.
    if (!info->url.starts_with(target.origin + "/")) return unreadable;
    return UpdateCheck{std::move(info), std::nullopt};
}

std::optional<UpdateInfo> check_for_update(int timeout_seconds) {
    return check_for_update_on(web::system_web_target(), std::chrono::seconds(timeout_seconds), kProgramVersion).offer;
}

void start_update_check(Engine& engine, const web::WebTarget& target, bool manual) {
    if (engine.quitting || engine.update_busy) return;
    auto thread = spawn_thread(engine.platform->threads(), "tavrune-update",
                               [inbox = engine.inbox_tx, target, manual]() mutable {
                                   auto check = check_for_update_on(target, std::chrono::seconds(kUpdateCheckTimeoutSecs),
                                                                    kProgramVersion);
                                   worker_msg::UpdateCheckResult result;
                                   result.offer = std::move(check.offer);
                                   result.manual = manual;
                                   result.failed = check.failure.has_value();
                                   result.failure = check.failure.value_or("");
                                   (void)inbox.send(WorkerMessage{std::move(result)});
                               });
    if (!thread) {
        append_log_line(engine, "작업을 시작하지 못했습니다. 프로그램을 다시 열고 시도하세요.\n\n" +
                                    thread.error().full_text());
        return;
    }
    engine.workers.push_back(std::move(*thread));
    engine.update_busy = true;
}

}  // namespace tav::update
