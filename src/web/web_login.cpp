/*
 * Exchanges a sign-in code for an account without blocking the caller. start_web_login checks the
 * code, starts a worker and returns; the worker runs web_login_exchange and posts the account or
 * the failure text to the engine inbox as a LoginResult. The login_busy flag keeps a second
 * exchange from starting while it is set.
 */
#include "web/web_login.h"

#include "core/json.h"
#include "core/text.h"
#include "core/thread.h"
#include "core/utf8.h"
#include "core/web_origin.h"
#include "engine/engine.h"
#include "web/login_reply.h"
#include "web/web_request.h"

namespace tav::web {

namespace {

constexpr std::string_view kRefusedHint = "웹에서 ‘tavrune 실행’을 다시 누르세요.";
constexpr std::string_view kNetworkHint = "인터넷에 연결한 뒤 ‘로그인’을 다시 누르세요.";

}  // namespace

WebTarget system_web_target() {
    return WebTarget{shared_agent(), std::string(site_origin())};
}

std::expected<Cloud, std::string> web_login_exchange(const WebTarget& target, std::string_view code) {
    Json body = Json::object();
    body["token"] = std::string(code);
    const auto reply = web_request_on(*target.client, target.origin, "POST", "/api/applogin", "", json_write(body),
                                      "application/json; charset=utf-8");
    std::string failure;
    int status = 0;
    if (!reply) {
        failure = reply.error().message;
        status = reply.error().status;
    } else {
        auto account = read_login_reply(reply->body);
        if (account) return account;
        failure = std::move(account.error());
    }
    // A 4xx means the service turned the code down, so the user is told to get a new link from the
    // web; a 500, or status 0 from a failed connection, gives the network hint instead.
    const std::string_view hint = status >= 400 && status <= 499 ? kRefusedHint : kNetworkHint;
    return std::unexpected(fmt("로그인하지 못했습니다. {}\n\n{}", failure, hint));
}

std::optional<std::string> start_web_login(Engine& engine, const WebTarget& target, const std::string& code) {
    const std::string_view trimmed = trim_unicode(code);
    if (trimmed.empty()) return std::string("웹에서 ‘tavrune 실행’을 다시 누르면 연결됩니다.");
    if (engine.login_busy) return std::string("로그인하는 중입니다. 잠시 기다려 주세요.");
    // The worker outlives this call, so it owns copies of all it uses: the code as a string rather
    // than a view, and the target, whose shared_ptr keeps the client alive.
    auto thread = spawn_thread(engine.platform->threads(), "tavrune-vault",
                               [inbox = engine.inbox_tx, target, code = std::string(trimmed)]() mutable {
                                   auto account = web_login_exchange(target, code);
                                   (void)inbox.send(WorkerMessage{worker_msg::LoginResult{std::move(account)}});
                               });
    if (!thread) {
        return "작업을 시작하지 못했습니다. 프로그램을 다시 열고 시도하세요.\n\n" + thread.error().full_text();
    }
    engine.workers.push_back(std::move(*thread));
    // Set only after the thread has started, so a failed start does not block the next attempt.
    engine.login_busy = true;
    return std::nullopt;
}

}  // namespace tav::web
