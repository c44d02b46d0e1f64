// The web request function, percent-coding and the sign-in exchange over a scripted client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/fake_http.h"
#include "web/percent.h"
#include "web/web_login.h"
#include "web/web_request.h"

namespace tav {
namespace {

using test::FakeHttpClient;
using test::ScriptedReply;

// Scripts a fake client and checks what the web code sends and how it turns replies into results.
// A test queues entries in the client's replies, makes its calls, and then reads the recorded
// requests; sends use the replies up in order, and a followed redirect uses one more. Request
// tests go through one helper that fixes the origin, while the sign-in test hands over a target
// holding the client and that origin. Where a send must not happen, the number of recorded
// requests is checked along with the error.
constexpr std::string_view kServiceOrigin = "https://svc.example";

// The token comes before the path here but after it in web_request_on. Both are string views, so
// swapping them would still compile. The defaults give a call to /api/sync with no body and no
// content type.
web::WebResult request(FakeHttpClient& client, std::string_view method, std::string_view token,
                       std::string_view body = "", std::optional<std::string_view> type = std::nullopt,
                       std::string_view path = "/api/sync") {
    return web::web_request_on(client, kServiceOrigin, method, path, token, body, type);
}

TEST(WebRequest, SendsItsHeadersInOrderAndOnlyThoseThatApply) {
    FakeHttpClient client;
    client.replies = {ScriptedReply{}, ScriptedReply{}};
    ASSERT_TRUE(request(client, "POST", "", R"({"token":"c"})", "application/json; charset=utf-8", "/api/applogin"));
    ASSERT_TRUE(request(client, "GET", "tok"));

    // Taken only after both calls, so recording the second request cannot move the entry this
    // reference points to.
    const auto& post = client.requests[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.url, "https://svc.example/api/applogin");
    EXPECT_EQ(post.body, R"({"token":"c"})");
    // Comparing the whole list checks the order and also that no further header was added.
    const std::vector<std::pair<std::string, std::string>> post_headers = {
        {"User-Agent", "tavrune-vault"}, {"Accept", "*/*"}, {"Content-Type", "application/json; charset=utf-8"}};
    EXPECT_EQ(post.headers, post_headers);  // no Authorization for an empty token

    const std::vector<std::pair<std::string, std::string>> get_headers = {
        {"User-Agent", "tavrune-vault"}, {"Accept", "*/*"}, {"Authorization", "Bearer tok"}};
    EXPECT_EQ(client.requests[1].headers, get_headers);  // no Content-Type on a GET
    // The deadline is an absolute time point and some time has passed since the send, so what
    // remains is compared with an upper bound, not for equality.
    EXPECT_LE(client.requests[1].deadline - std::chrono::steady_clock::now(), web::kWebTimeout);
}

// A line break in the token, a space in the path and a line break in the path each stop the call
// before the client is used, so no reply is queued. Status 0 tells callers that no HTTP status
// lies behind the error.
TEST(WebRequest, RequestsThatCannotBeBuiltAreNotSent) {
    for (const auto& [path, token] : std::vector<std::pair<std::string, std::string>>{
             {"/api/sync", "tok\r\nX-Evil: 1"}, {"/a b", ""}, {"/api/\n", "t"}}) {
        FakeHttpClient client;
        const auto result = request(client, "GET", token, "", std::nullopt, path);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().message, "웹 요청을 만들지 못했습니다.");
        EXPECT_EQ(result.error().status, 0);
        EXPECT_TRUE(client.requests.empty());
    }
}

// The message is the reply's "error" member when the body is a JSON object and that member is a
// non-empty string; otherwise it is a fallback text naming the status. The conflict flag needs
// both status 409 and a boolean true, so the string "true" or the same body with status 400 leaves
// it unset.
TEST(WebRequest, RefusedRepliesCarryTheirTextStatusAndConflict) {
    struct Case {
        int status;
        std::string body;
        std::string message;
        bool conflict;
    };
    // In the 403 case the escape character, the carriage return and the line feed each become one
    // U+FFFD, while the printable "[2J" stays, so server text cannot carry control characters into
    // the message.
    const std::vector<Case> cases = {
        {404, R"({"error":"없는 항목"})", "없는 항목", false},
        {404, "", "서버가 거절했습니다 (404).", false},
        {500, "<html>", "서버가 거절했습니다 (500).", false},
        {500, R"(["error"])", "서버가 거절했습니다 (500).", false},
        {500, R"({"error":""})", "서버가 거절했습니다 (500).", false},
        {500, R"({"error":5})", "서버가 거절했습니다 (500).", false},
        {409, R"({"conflict":true})", "서버가 거절했습니다 (409).", true},
        {409, R"({"conflict":"true"})", "서버가 거절했습니다 (409).", false},
        {409, R"({"conflict":true,"error":"바뀌었습니다"})", "바뀌었습니다", true},
        {400, R"({"conflict":true})", "서버가 거절했습니다 (400).", false},
        {429, R"({"error":"오늘 한도"})", "오늘 한도", false},
        {403, R"({"error":"\u001b[2J막힘\r\n"})", "\uFFFD[2J막힘\uFFFD\uFFFD", false},
    };
    for (const Case& c : cases) {
        FakeHttpClient client;
        client.replies = {ScriptedReply{.status = c.status, .body = c.body}};
        const auto result = request(client, "GET", "tok");
        ASSERT_FALSE(result) << c.status << " " << c.body;
        EXPECT_EQ(result.error().message, c.message) << c.body;
        EXPECT_EQ(result.error().status, c.status);
        EXPECT_EQ(result.error().conflict, c.conflict) << c.body;
    }
}

// The whole header must parse as a signed 64-bit number with an optional sign. Trailing text, a
// leading space, a lone sign or an empty value gives 1. Overflow gives 1 as well instead of
// clamping: 9223372036854775807 is kept, and one more falls back to 1.
TEST(WebRequest, RevisionComesFromTheHeaderOrIsOne) {
    const std::vector<std::pair<std::optional<std::string>, std::int64_t>> cases = {
        {"12", 12}, {"-3", -3}, {"+7", 7}, {"7a", 1}, {"+", 1}, {"-", 1}, {"", 1}, {std::nullopt, 1},
        {"9223372036854775808", 1}, {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
        {" 5", 1}};
    for (const auto& [header, rev] : cases) {
        FakeHttpClient client;
        ScriptedReply reply{.body = "x"};
        // Keeps a missing header apart from an empty one; both must end up as revision 1.
        if (header) reply.headers.emplace_back("x-rev", *header);
        client.replies = {reply};
        const auto result = request(client, "GET", "tok");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->rev, rev) << header.value_or("(none)");
        EXPECT_EQ(result->body, "x");
    }
}

TEST(WebRequest, BodiesAreReadWholeUpToTheLimit) {
    FakeHttpClient client;
    // One client serves all four calls, so the order of these replies must match the order of the
    // requests below.
    client.replies = {ScriptedReply{.body = std::string(web::kWebBodyLimit, 'a'), .chunk = 65536},
                      ScriptedReply{.body = std::string(web::kWebBodyLimit + 1, 'a'), .chunk = 65536},
                      ScriptedReply{.body = ""},
                      ScriptedReply{.body = "abcdef", .read_error = "끊김", .read_error_after = 3}};
    const auto full = request(client, "GET", "t");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->body.size(), web::kWebBodyLimit);
    // One byte over the limit fails the whole call instead of returning a shortened body. The
    // error has status 0 because it arises while reading, not from a refusal by the server.
    const auto over = request(client, "GET", "t");
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().message.starts_with("서버 응답을 읽지 못했습니다: ")) << over.error().message;
    EXPECT_EQ(over.error().status, 0);
    const auto empty = request(client, "GET", "t");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->body, "");
    // The read breaks off after three bytes, and the caller gets the error with the client's text,
    // not the partial "abc".
    const auto broken = request(client, "GET", "t");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message, "서버 응답을 읽지 못했습니다: 끊김");
}

TEST(WebRequest, TransportFailuresNameTheClientsText) {
    FakeHttpClient client;
    client.replies = {ScriptedReply{.send_error = "응답 시간이 초과되었습니다. (12002)"}};
    const auto result = request(client, "GET", "t");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "웹에 연결하지 못했습니다 — 응답 시간이 초과되었습니다. (12002)");
    EXPECT_EQ(result.error().status, 0);
}

ScriptedReply redirect(int status, std::string location) {
    return ScriptedReply{.status = status, .headers = {{"Location", std::move(location)}}};
}

// A relative location is resolved against the origin, and an absolute one counts as the same
// origin even when the host differs in letter case. The host is then sent as the server spelled
// it, and the token goes along on each hop.
TEST(WebRequest, RedirectsStayOnTheOriginWithTheToken) {
    FakeHttpClient client;
    client.replies = {redirect(302, "/api/vault"), redirect(307, "https://SVC.example/api/other"),
                      ScriptedReply{.body = "ok"}};
    const auto result = request(client, "GET", "secret");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, "ok");
    ASSERT_EQ(client.requests.size(), 3u);
    EXPECT_EQ(client.requests[1].url, "https://svc.example/api/vault");
    EXPECT_EQ(client.requests[2].url, "https://SVC.example/api/other");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(client.header(i, "Authorization"), "Bearer secret");
}

// The targets differ from the origin in host, scheme or port, and the last one inherits the scheme
// but names another host.
TEST(WebRequest, RedirectsElsewhereOrDownToHttpAreNotFollowed) {
    for (const std::string target : {"https://evil.example/steal", "http://svc.example/api/sync",
                                     "https://svc.example:8443/api/sync", "//evil.example/x"}) {
        FakeHttpClient client;
        // The spare reply would let a followed redirect succeed, so following one shows up as a
        // failed test.
        client.replies = {redirect(302, target), ScriptedReply{}};
        const auto result = request(client, "GET", "secret");
        ASSERT_FALSE(result) << target;
        EXPECT_TRUE(result.error().message.starts_with("웹에 연결하지 못했습니다 — ")) << result.error().message;
        EXPECT_EQ(client.requests.size(), 1u) << target;  // the token went nowhere else
    }
}

// The host WinHTTP connects to for a URL: it ends the host only at "/" and takes
// everything before the last "@" in front of it as user info.
std::string host_the_client_reaches(std::string_view url) {
    // Expects a URL containing "://".
    std::string_view rest = url.substr(url.find("://") + 3);
    // The cut at "/" has to come before the search for "@", or an "@" in the path would be taken
    // for the end of user info.
    rest = rest.substr(0, rest.find('/'));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string host(rest.substr(0, rest.find(':')));
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values.
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

TEST(WebRequest, ARedirectIsFollowedOnlyWhereTheSendingClientStaysOnTheOrigin) {
    struct Case {
        std::string location;
        bool followed;
    };
    // A raw "@" is refused wherever it stands, even after the path of a relative location, while
    // "%40" in a query passes. A port, even an empty one, and a trailing dot on the host are
    // refused too. Letter case in the host and a plain fragment do no harm, and "sync?page=2"
    // resolves on the same origin.
    const std::vector<Case> cases = {
        {"https://svc.example#@evil.example/api/sync", false},
        {"https://svc.example?@evil.example/api/sync", false},
        {"https://svc.example%40evil.example/api/sync", false},
        {"https://svc.example\\@evil.example/api/sync", false},
        {"https://svc.example@evil.example/api/sync", false},
        {"https://user:pw@svc.example/api/sync", false},
        {"https://svc.example:8443/api/sync", false},
        {"https://svc.example:/api/sync", false},
        {"https://svc.example./api/sync", false},
        {"https://[::1]/api/sync", false},
        {"https://[::ffff:127.0.0.1]:443/api/sync", false},
        {"http://svc.example/api/sync", false},
        {"HTTP://svc.example/api/sync", false},
        {"https://svc.example.evil.example/api/sync", false},
        {"/api/sync#@evil.example", false},
        {"/api/sync?next=@evil.example", false},
        {"https://SVC.EXAMPLE/api/sync", true},
        {"https://svc.example/api/sync#top", true},
        {"https://svc.example/api/sync?x=%40", true},
        {"?@evil.example/x", false},
        {"sync?page=2", true},
    };
    for (const Case& c : cases) {
        FakeHttpClient client;
        client.replies = {redirect(302, c.location), ScriptedReply{.body = "ok"}};
        const auto result = request(client, "GET", "secret");
        EXPECT_EQ(result.has_value(), c.followed) << c.location;
        EXPECT_EQ(client.requests.size(), c.followed ? 2u : 1u) << c.location;
        // Covers the first request as well as the followed one, and judges each by the host the
        // client would connect to, not by how the URL looks.
        for (const auto& sent : client.requests) {
            EXPECT_EQ(host_the_client_reaches(sent.url), "svc.example") << c.location << " → " << sent.url;
        }
        if (!result) {
            EXPECT_TRUE(result.error().message.starts_with("웹에 연결하지 못했습니다 — "))
                << result.error().message;
        }
    }
}

TEST(WebRequest, APathThatWouldMoveTheHostIsNotSent) {
    for (const std::string path : {"@evil.example/api/sync", "#@evil.example/api/sync", "?@evil.example/",
                                   ":8443/api/sync", ".evil.example/api/sync", "\\@evil.example/"}) {
        FakeHttpClient client;
        client.replies = {ScriptedReply{}};
        const auto result = request(client, "GET", "secret", "", std::nullopt, path);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().message, "웹 요청을 만들지 못했습니다.");
        EXPECT_TRUE(client.requests.empty()) << path;
    }
}

TEST(WebRequest, AtMostTenRedirectsAreFollowed) {
    FakeHttpClient ten;
    // Ten redirects and the final reply make eleven sends, the most one call may use.
    for (int i = 0; i < 10; ++i) ten.replies.push_back(redirect(302, "/api/sync"));
    ten.replies.push_back(ScriptedReply{.body = "ok"});
    EXPECT_TRUE(request(ten, "GET", "t"));

    FakeHttpClient eleven;
    for (int i = 0; i < 11; ++i) eleven.replies.push_back(redirect(302, "/api/sync"));
    eleven.replies.push_back(ScriptedReply{.body = "ok"});
    const auto result = request(eleven, "GET", "t");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("웹에 연결하지 못했습니다 — "));
    // The first request plus ten followed redirects. The eleventh redirect ends the call, and the
    // "ok" reply stays unused.
    EXPECT_EQ(eleven.requests.size(), 11u);
}

// The content type has to go together with the body, since it would describe something no longer
// sent.
TEST(WebRequest, SeeOtherTurnsAPostIntoAGetWithoutBody) {
    FakeHttpClient client;
    client.replies = {redirect(303, "/done"), ScriptedReply{.body = "ok"}};
    ASSERT_TRUE(request(client, "POST", "", "{}", "application/json; charset=utf-8", "/api/applogin"));
    EXPECT_EQ(client.requests[1].method, "GET");
    EXPECT_EQ(client.requests[1].body, "");
    EXPECT_FALSE(client.header(1, "Content-Type"));
}

TEST(PercentCoding, VaultPathsAndDecoding) {
    // Escapes work on UTF-8 bytes with upper-case hex digits, so each of the two Korean letters
    // becomes three escapes.
    EXPECT_EQ(web::vault_item_path("_설정.tvr"), "/api/vault/_%EC%84%A4%EC%A0%95.tvr");
    // The slash is escaped too, which keeps an item name within a single path segment.
    EXPECT_EQ(web::vault_item_path("a b/c.tvr"), "/api/vault/a%20b%2Fc.tvr");
    EXPECT_EQ(web::vault_item_path("A-z_0.9~"), "/api/vault/A-z_0.9~");
    EXPECT_EQ(web::vault_item_path("*"), "/api/vault/%2A");

    // Decoding is a single pass: "a%2Bb" gives "a+b", and that plus is not turned into a space
    // afterwards. Incomplete or non-hex escapes stay as written, and a byte that is not valid
    // UTF-8, such as %FF, becomes U+FFFD.
    const std::vector<std::pair<std::string, std::string>> decode = {
        {"a+b", "a b"}, {"a%2Bb", "a+b"}, {"%zz", "%zz"}, {"%4", "%4"}, {"%", "%"}, {"x%", "x%"},
        {"%ED%95%9C", "한"}, {"%ed%95%9c", "한"}, {"%FF", "\xEF\xBF\xBD"}, {"100%25", "100%"}};
    for (const auto& [in, out] : decode) EXPECT_EQ(web::percent_decode(in), out) << in;
}

TEST(SignInLink, FindsTheFirstNonEmptyCodeByItsDecodedKey) {
    using Pair = std::optional<std::pair<std::string, std::string>>;
    // Key and value come back as they stood in the query: "%74" matches as "t" but is returned
    // undecoded. The key is case-sensitive, the split is at the first "=", so "t=a=b" yields
    // "a=b", and empty values or empty parts are passed over.
    const std::vector<std::pair<std::string, Pair>> cases = {
        {"t=&t=abc", std::pair{std::string("t"), std::string("abc")}},
        {"x=1&t=a%2Bb+c", std::pair{std::string("t"), std::string("a%2Bb+c")}},
        {"%74=code", std::pair{std::string("%74"), std::string("code")}},
        {"t", std::nullopt},
        {"T=code", std::nullopt},
        {"t=a=b", std::pair{std::string("t"), std::string("a=b")}},
        {"&&t=z", std::pair{std::string("t"), std::string("z")}},
        {"", std::nullopt},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(web::find_link_code(query), expected) << query;
    // Decoding the value found is a separate step, shown here on the value from the second case.
    EXPECT_EQ(web::percent_decode("a%2Bb+c"), "a+b c");
}

// Success needs a boolean true in "ok" and a non-empty token; the email may be missing and is then
// empty. The failure is one ready-to-show text made of a fixed lead, the reason and a hint.
TEST(SignIn, ExchangeOutcomesAndHints) {
    struct Case {
        ScriptedReply reply;
        std::optional<Cloud> account;
        std::string failure;
    };
    // Expected for the 401 reply. The other failures, including a 503 and a normal reply with "ok"
    // false, end with the network hint.
    const std::string refused_hint = "웹에서 ‘tavrune 실행’을 다시 누르세요.";
    const std::string network_hint = "인터넷에 연결한 뒤 ‘로그인’을 다시 누르세요.";
    auto failed = [](std::string_view text, std::string_view hint) {
        return "로그인하지 못했습니다. " + std::string(text) + "\n\n" + std::string(hint);
    };
    // Control characters in the email and in the server's error text are replaced one for one,
    // including U+009B, which lies outside ASCII.
    const std::vector<Case> cases = {
        {ScriptedReply{.body = R"({"ok":true,"token":"T1","email":"a@b.c"})"}, Cloud{"a@b.c", "T1"}, ""},
        {ScriptedReply{.body = R"({"ok":true,"token":"T1"})"}, Cloud{"", "T1"}, ""},
        {ScriptedReply{.body = R"({"ok":true,"token":"T1","email":"a@b.c\r\n\u001b[2J"})"},
         Cloud{"a@b.c\uFFFD\uFFFD\uFFFD[2J", "T1"}, ""},
        {ScriptedReply{.body = R"({"ok":true,"token":""})"}, std::nullopt,
         failed("연결에 실패했습니다.", network_hint)},
        {ScriptedReply{.body = R"({"ok":"true","token":"T1"})"}, std::nullopt,
         failed("연결에 실패했습니다.", network_hint)},
        {ScriptedReply{.body = R"({"ok":false,"error":"만료된 코드"})"}, std::nullopt,
         failed("만료된 코드", network_hint)},
        {ScriptedReply{.body = R"({"ok":false,"error":"만료\u0007\n된\u009b코드"})"}, std::nullopt,
         failed("만료\uFFFD\uFFFD된\uFFFD코드", network_hint)},
        {ScriptedReply{.body = R"({"ok":false,"error":["만료"]})"}, std::nullopt,
         failed("연결에 실패했습니다.", network_hint)},
        {ScriptedReply{.body = "not json"}, std::nullopt,
         failed("서버 응답을 읽지 못했습니다.", network_hint)},
        {ScriptedReply{.status = 401, .body = R"({"error":"코드가 틀렸습니다"})"}, std::nullopt,
         failed("코드가 틀렸습니다", refused_hint)},
        {ScriptedReply{.status = 503}, std::nullopt, failed("서버가 거절했습니다 (503).", network_hint)},
        {ScriptedReply{.send_error = "시간 초과"}, std::nullopt,
         failed("웹에 연결하지 못했습니다 — 시간 초과", network_hint)},
    };
    for (const Case& c : cases) {
        // The test keeps its own pointer to the client, so the recorded requests can be read after
        // the exchange has returned.
        auto client = std::make_shared<FakeHttpClient>();
        client->replies = {c.reply};
        const auto result = web::web_login_exchange(web::WebTarget{client, std::string(kServiceOrigin)}, "code+1");
        if (c.account) {
            ASSERT_TRUE(result) << c.reply.body;
            EXPECT_EQ(result->email, c.account->email);
            EXPECT_EQ(result->token, c.account->token);
        } else {
            ASSERT_FALSE(result) << c.reply.body;
            EXPECT_EQ(result.error(), c.failure);
        }
        // Holds for failures too: the exchange makes one attempt and does not retry.
        ASSERT_EQ(client->requests.size(), 1u);
        EXPECT_EQ(client->requests[0].url, "https://svc.example/api/applogin");
        // The code is sent exactly as passed in, with its "+" intact, so any percent-decoding has
        // to happen before this call.
        EXPECT_EQ(client->requests[0].body, R"({"token":"code+1"})");
        // The exchange is what yields a token, so there is none to send yet.
        EXPECT_FALSE(client->header(0, "Authorization"));
    }
}

}  // namespace
}  // namespace tav
