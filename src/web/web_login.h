#pragma once
// The web sign-in: the code from the protocol link's query, exchanged on the thread
// "tavrune-vault" for the account's e-mail and token, reported to the engine inbox.
// start_web_login runs under the engine lock; the exchange on its own thread.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/channel.h"
#include "engine/worker_message.h"
#include "web/http_client.h"

namespace tav {
struct Engine;
}

namespace tav::web {

// Where the web services send their requests: the client and the origin.
struct WebTarget {
    std::shared_ptr<HttpClient> client;
    std::string origin;  // scheme and host, no trailing "/"
};

// The program's own: the shared agent and the linked origin.
WebTarget system_web_target();


// Exchanges the code for the account; the failure text is the whole sentence for the
// user ("로그인하지 못했습니다. …" with its hint).
std::expected<Cloud, std::string> web_login_exchange(const WebTarget& target, std::string_view code);

// Starts the exchange on "tavrune-vault"; the text for the user when it does not start.
std::optional<std::string> start_web_login(Engine& engine, const WebTarget& target, const std::string& code);

}  // namespace tav::web
