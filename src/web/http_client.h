#pragma once
// The HTTPS client under every request of the web services: one request, its reply
// status and headers, and the body read in chunks. Redirects are never followed here;
// callers decide. A seam, so tests can stand in a scripted server. Worker threads.
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tav::web {

struct HttpRequest {
    std::string method;  // "GET", "POST" or "PUT"
    std::string url;     // absolute https URL
    std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
    std::string body;
    // The whole exchange (connecting, sending, reading the body) ends by then.
    std::chrono::steady_clock::time_point deadline;
};

// A reply whose status and headers arrived; the body is read on demand.
class HttpReply {
  public:
    virtual ~HttpReply() = default;
    [[nodiscard]] virtual int status() const = 0;
    // The first header of that name (compared without regard to ASCII case).
    [[nodiscard]] virtual std::optional<std::string> header(std::string_view name) const = 0;
    // Up to `max` bytes of the body; empty at its end. The error is the client's text.
    virtual std::expected<std::string, std::string> read(std::size_t max) = 0;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // Sends the request and waits for the reply's status line and headers; the error
    // is the client's text (no connection, TLS, time-out, malformed reply).
    virtual std::expected<std::unique_ptr<HttpReply>, std::string> send(const HttpRequest& request) = 0;
};

// WinHTTP with the system's certificate store on Windows; elsewhere a client that
// refuses every request (the platform-free build has no network).
std::shared_ptr<HttpClient> make_system_http_client();

// Reads the whole body, failing once it grows past `limit` bytes or the deadline passes.
std::expected<std::string, std::string> read_body(HttpReply& reply, std::size_t limit,
                                                  std::chrono::steady_clock::time_point deadline);

}  // namespace tav::web
