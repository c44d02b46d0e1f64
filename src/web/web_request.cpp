/*
 * Sends one request to a fixed origin and follows its redirects by hand, ending in a 2xx body or a
 * WebError. web_request_on builds and checks the request, then loops: each redirect is made
 * absolute by resolve_location and held against the origin by sends_to_origin before the next
 * send, and any other non-2xx status goes through refused. One deadline covers the whole exchange,
 * and the shared client is the only state kept between calls.
 */
#include "web/web_request.h"

#include <cctype>
#include <charconv>
#include <mutex>

#include "core/json.h"
#include "core/printable.h"
#include "core/text.h"
#include "core/web_origin.h"

namespace tav::web {

namespace {

// A CR or LF inside a value would end the header line and start another, so control bytes other
// than tab are refused. Bytes from 0x80 up pass.
bool header_value_ok(std::string_view value) {
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u == '\r' || u == '\n' || u == 0 || (u < 0x20 && u != '\t') || u == 0x7F) return false;
    }
    return true;
}

bool url_ok(std::string_view url) {
    if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return false;
    }
    return true;
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

WebError connect_error(std::string_view detail) {
    return WebError{std::string("웹에 연결하지 못했습니다 — ") + std::string(detail), 0, false};
}

// The fixed sentence with the status stands unless the body is a JSON object with a non-empty
// "error" text. A body that could not be read arrives as nullopt and keeps that sentence.
WebError refused(int status, const std::optional<std::string>& body) {
    WebError error{fmt("서버가 거절했습니다 ({}).", status), static_cast<std::uint16_t>(status), false};
    if (!body) return error;
    const auto parsed = json_parse(*body);
    if (!parsed || !parsed->is_object()) return error;
    if (const Json* text = json_find(*parsed, "error"); text && text->is_string()) {
        const auto& s = text->get_ref<const std::string&>();
        // The service's words reach message boxes and the run log.
        if (!s.empty()) error.message = printable_text(s);
    }
    if (status == 409) {
        const Json* conflict = json_find(*parsed, "conflict");
        // Only a JSON true counts; a missing field or the text "true" leaves conflict false.
        error.conflict = conflict && conflict->is_boolean() && conflict->get<bool>();
    }
    return error;
}

}  // namespace

std::int64_t parse_rev_header(const std::optional<std::string>& value) {
    if (!value || value->empty()) return 1;
    std::string_view text = *value;
    bool negative = false;
    // from_chars accepts a leading "-" but not "+", so the sign is taken off here and only a minus
    // is put back: "+12" reads as 12.
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 1;
    // Rejects a second sign, which would otherwise slip through: "+-5" would lose its plus and
    // read as -5.
    for (const char c : text) {
        if (c < '0' || c > '9') return 1;
    }
    // Read with the sign so that the most negative value fits.
    const std::string signed_text = (negative ? "-" : "") + std::string(text);
    std::int64_t rev = 0;
    const auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), rev);
    // A value beyond 64 bits, such as 9223372036854775808, fails with out_of_range and gives 1.
    if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return 1;
    return rev;
}

std::string url_origin(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    const std::string_view scheme = url.substr(0, scheme_end);
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    std::string origin;
    for (const char c : scheme) origin += lower(c);
    if (origin != "https" && origin != "http") return {};
    // User info, a backslash or a stray "#"/"?" in front of the first "/" let parsers
    // disagree on the host; WinHTTP, which sends the request, ends the host only at "/".
    if (url.find_first_of("@\\") != std::string_view::npos) return {};
    const std::string_view rest = url.substr(scheme_end + 3);
    const std::string_view authority = rest.substr(0, rest.find('/'));
    const std::string_view host = authority.substr(0, authority.find(':'));
    // After this the host may hold only letters, digits, dots and hyphens, so "a.b?x" and a
    // bracketed IPv6 address are refused as well.
    if (host.empty() || host.front() == '.' || host.back() == '.') return {};
    for (const char c : host) {
        const bool name_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '.' || c == '-';
        if (!name_char) return {};
    }
    // The sizes differ only when a colon follows the host. "a.b:" therefore gets here with an
    // empty port and is refused.
    if (host.size() != authority.size()) {
        const std::string_view port = authority.substr(host.size() + 1);
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string_view::npos) {
            return {};
        }
    }
    origin += "://";
    for (const char c : authority) origin += lower(c);
    return origin;
}

bool sends_to_origin(std::string_view url, std::string_view origin) {
    const std::string target = url_origin(url);
    // Two unreadable URLs both give an empty origin and would compare equal, hence the test for
    // empty.
    return !target.empty() && target == url_origin(origin);
}

// Expects base_url to contain "://", which url_ok ensures for the URLs web_request_on passes. The
// result is not checked here; the caller does that before using it.
std::string resolve_location(std::string_view base_url, std::string_view location) {
    if (location.find("://") != std::string_view::npos) return std::string(location);
    if (location.starts_with("//")) {
        const auto scheme_end = base_url.find("://");
        return std::string(base_url.substr(0, scheme_end + 1)) + std::string(location);
    }
    const std::string origin = [&] {
        const auto scheme_end = base_url.find("://");
        const auto host_end = base_url.find_first_of("/?#", scheme_end + 3);
        return std::string(base_url.substr(0, host_end == std::string_view::npos ? base_url.size() : host_end));
    }();
    if (location.starts_with('/')) return origin + std::string(location);
    // A relative path replaces the last segment of the base path.
    std::string_view path = base_url.substr(origin.size());
    path = path.substr(0, path.find_first_of("?#"));
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash + 1));
    return origin + dir + std::string(location);
}

std::shared_ptr<HttpClient> shared_agent() {
    static std::once_flag once;
    static std::shared_ptr<HttpClient> agent;
    // call_once lets worker threads race for the first use and still share a single client.
    std::call_once(once, [] { agent = make_system_http_client(); });
    return agent;
}

WebResult web_request(std::string_view method, std::string_view path, std::string_view token,
                      std::string_view body, std::optional<std::string_view> content_type) {
    return web_request_on(*shared_agent(), site_origin(), method, path, token, body,
                          content_type);
}

WebResult web_request_on(HttpClient& client, std::string_view origin, std::string_view method,
                         std::string_view path, std::string_view token, std::string_view body,
                         std::optional<std::string_view> content_type) {
    // Fixed once, before the first send, so all redirects and the reading of the body share the 15
    // seconds rather than getting 15 each.
    const auto deadline = std::chrono::steady_clock::now() + kWebTimeout;
    HttpRequest request;
    request.method = std::string(method);
    request.url = std::string(origin) + std::string(path);
    request.body = std::string(body);
    request.deadline = deadline;
    std::optional<std::string> type;
    if (content_type) type = std::string(*content_type);
    const std::string authorization = token.empty() ? std::string() : "Bearer " + std::string(token);
    if (!url_ok(request.url) || !sends_to_origin(request.url, origin) || !header_value_ok(authorization) ||
        (type && !header_value_ok(*type))) {
        return std::unexpected(WebError{"웹 요청을 만들지 못했습니다.", 0, false});
    }

    // Redirects are followed here, not by the client, so that the account token goes
    // only to the origin it belongs to: a redirect elsewhere, or down to plain http,
    // is a failed connection.
    for (int hop = 0;; ++hop) {
        // Rebuilt on each hop, as a redirect may have dropped the content type and appending to
        // the old list would repeat headers.
        request.headers = {{"User-Agent", "tavrune-vault"}, {"Accept", "*/*"}};
        if (type) request.headers.emplace_back("Content-Type", *type);
        if (!authorization.empty()) request.headers.emplace_back("Authorization", authorization);
        auto sent = client.send(request);
        if (!sent) return std::unexpected(connect_error(sent.error()));
        HttpReply& reply = **sent;
        const int status = reply.status();
        // A redirect status without a Location is not followed; it drops to the end of the loop
        // and is reported as refused.
        const auto location = is_redirect(status) ? reply.header("Location") : std::nullopt;
        if (location && !location->empty()) {
            // hop counts from 0, so ten redirects are followed and the eleventh, at hop 10, fails.
            if (hop + 1 > kMaxRedirects) return std::unexpected(connect_error("리디렉션이 너무 많습니다."));
            const std::string target = resolve_location(request.url, *location);
            if (!target.starts_with("https://") || !url_ok(target) || !sends_to_origin(target, origin)) {
                return std::unexpected(connect_error("다른 주소로 넘기려 했습니다."));
            }
            // Stored in the request so that a relative Location in the next reply resolves against
            // this URL, not the first one.
            request.url = target;
            // The usual client rule: a POST answered with 301 or 302, or any request answered with
            // 303, goes on as a GET without body or content type. 307 and 308 repeat the method
            // and body unchanged.
            if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
                request.method = "GET";
                request.body.clear();
                type.reset();
            }
            continue;
        }
        const std::int64_t rev = parse_rev_header(reply.header("x-rev"));
        // Read for refusals too, since the service's reason is in the body. A failed read is an
        // error of its own only for a 2xx; otherwise the status is still reported.
        auto read = read_body(reply, kWebBodyLimit, deadline);
        if (status >= 200 && status <= 299) {
            if (!read) return std::unexpected(WebError{"서버 응답을 읽지 못했습니다: " + read.error(), 0, false});
            return WebReply{std::move(*read), rev};
        }
        return std::unexpected(refused(status, read ? std::optional<std::string>(std::move(*read)) : std::nullopt));
    }
}

}  // namespace tav::web
