/*
 * Turns the body of a sign-in reply into an account or a failure text, going by the JSON fields
 * alone. web_login_exchange runs it on 2xx replies, so a service that answers 200 with "ok": false
 * is still reported as a failure here.
 */
#include "web/login_reply.h"

#include "core/json.h"
#include "core/printable.h"

namespace tav::web {

std::expected<Cloud, std::string> read_login_reply(std::string_view body) {
    const auto parsed = json_parse(body);
    if (!parsed) return std::unexpected(std::string("서버 응답을 읽지 못했습니다."));
    const Json* token = json_find(*parsed, "token");
    const Json* ok = json_find(*parsed, "ok");
    // The type test must come before get_ref, which requires a string. An empty token counts as
    // none, so {"ok":true,"token":""} goes on to the error texts.
    const bool has_token = token && token->is_string() && !token->get_ref<const std::string&>().empty();
    if (has_token && ok && ok->is_boolean() && ok->get<bool>()) {
        const Json* email = json_find(*parsed, "email");
        return Cloud{email && email->is_string() ? printable_text(email->get_ref<const std::string&>())
                                                 : std::string(),
                     token->get<std::string>()};
    }
    // The service's own words reach the user's message box as they are, less what
    // cannot be shown there.
    const Json* error = json_find(*parsed, "error");
    if (error && error->is_string() && !error->get_ref<const std::string&>().empty())
        return std::unexpected(printable_text(error->get_ref<const std::string&>()));
    return std::unexpected(std::string("연결에 실패했습니다."));
}

}  // namespace tav::web
