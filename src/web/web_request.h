#pragma once
// The one request function of the web sign-in and the web vault: the URL from the
// program's origin, fixed headers, the reply read within its limit, every failure
// turned into a Korean sentence with the status. Blocking: worker threads only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "web/http_client.h"

namespace tav::web {

inline constexpr std::chrono::seconds kWebTimeout{15};
inline constexpr std::size_t kWebBodyLimit = 1'048'576;
inline constexpr int kMaxRedirects = 10;

struct WebReply {
    std::string body;
    std::int64_t rev = 1;  // the reply's "x-rev"; 1 when absent or not a number
};

struct WebError {
    std::string message;  // a whole sentence for the user
    std::uint16_t status = 0;  // the refused reply's status; 0 when no reply was refused
    bool conflict = false;     // a 409 whose JSON body says "conflict": true
};

using WebResult = std::expected<WebReply, WebError>;

// The one agent of web_request: the system's client, made on first use and kept for the
// life of the process.
std::shared_ptr<HttpClient> shared_agent();

// web_request on the shared agent and the program's origin.
WebResult web_request(std::string_view method, std::string_view path, std::string_view token,
                      std::string_view body, std::optional<std::string_view> content_type);

// The same over a given client and origin (scheme and host without a trailing "/").
WebResult web_request_on(HttpClient& client, std::string_view origin, std::string_view method,
                         std::string_view path, std::string_view token, std::string_view body,
                         std::optional<std::string_view> content_type);

// "x-rev" read as a signed 64-bit decimal (an optional sign and digits only); 1 otherwise.
std::int64_t parse_rev_header(const std::optional<std::string>& value);

// The scheme, host and port of an absolute http(s) URL, lower-cased ("https://a.b:8443");
// empty when the URL has no "scheme://", or when parsers could disagree on the host it
// names: user info ("@" anywhere), a backslash, or anything but a host name and a port
// before the first "/".
std::string url_origin(std::string_view url);

// Whether a request to `url` goes to `origin`, read as the client that sends it reads it.
bool sends_to_origin(std::string_view url, std::string_view origin);

// A redirect target made absolute against the URL that was asked for.
std::string resolve_location(std::string_view base_url, std::string_view location);

}  // namespace tav::web
