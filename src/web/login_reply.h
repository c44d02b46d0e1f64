#pragma once
// The reply of the sign-in exchange read into the account, or the reason the
// service gave. Pure: no requests, so it can be fed any bytes; any thread.
#include <expected>
#include <string>
#include <string_view>

#include "state/state_file.h"

namespace tav::web {

// The account of a reply body whose "token" is a non-empty text and whose "ok" is
// true ("email" when it is a text, else empty). Otherwise the failure text:
// "서버 응답을 읽지 못했습니다." when the body is not JSON, else the reply's "error"
// when it is a non-empty text (made printable), else "연결에 실패했습니다.".
std::expected<Cloud, std::string> read_login_reply(std::string_view body);

}  // namespace tav::web
