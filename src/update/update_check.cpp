#include "update/update_check.h"

#include "core/json.h"
#include "core/text.h"
#include "core/thread.h"
#include "core/web_origin.h"
#include "engine/engine.h"
#include "engine/status.h"
#include "web/web_request.h"

namespace tav::update {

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
