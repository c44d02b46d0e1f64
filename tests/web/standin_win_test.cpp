// The real HTTPS client (WinHTTP, the prefix's certificate store) against the tests'
// stand-in service. Run by web_wine.sh, which makes the test CA, starts the stand-ins
// and names them in the environment; without them these tests are skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/json.h"
#include "core/path.h"
#include "core/sha256.h"
#include "core/web_origin.h"
#include "sync/sync_pass.h"
#include "tvr/file_ops.h"
#include "update/stage_update.h"
#include "update/update_check.h"
#include "web/web_login.h"
#include "web/web_request.h"

namespace tav {
namespace {

namespace fs = std::filesystem;

// An unset variable comes back as an empty string, because building a std::string from a null
// pointer is undefined. Callers can therefore test for a missing setting with empty().
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

class StandIn : public ::testing::Test {
  protected:
    // GTEST_SKIP in SetUp also keeps the test body from running, so the bodies may rely on `dir`
    // being set.
    void SetUp() override {
        dir = env("TAV_STANDIN_DIR");
        if (dir.empty()) GTEST_SKIP() << "no stand-in service (run tests/web/web_wine.sh)";
        // Dropping the old log leaves each test with only its own requests to search. Removing a
        // file that isn't there is no error.
        fs::remove(fs::path(dir) / "requests.jsonl");
    }
    void script(const std::string& json) {
        std::ofstream(fs::path(dir) / "script.json.tmp", std::ios::binary) << json;
        fs::rename(fs::path(dir) / "script.json.tmp", fs::path(dir) / "script.json");
    }
    std::string log_of(const std::string& d) const {
        std::ifstream in(fs::path(d) / "requests.jsonl", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static web::WebTarget target_of(const std::string& port) { return target(port); }
    static web::WebTarget target(const std::string& port) {
        return web::WebTarget{web::shared_agent(), "https://127.0.0.1:" + port};
    }
    std::string dir;
};

TEST_F(StandIn, ARequestCarriesItsHeadersAndReadsTheReply) {
    script(R"({"GET /api/sync": [{"status": 200, "headers": {"x-rev": "42"}, "body": "{\"items\":[]}"}]})");
    const auto reply = web::web_request("GET", "/api/sync", "토큰-abc", "", std::nullopt);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->body, R"({"items":[]})");
    EXPECT_EQ(reply->rev, 42);
    const std::string log = log_of(dir);
    EXPECT_NE(log.find(R"("User-Agent": "tavrune-vault")"), std::string::npos) << log;
    EXPECT_NE(log.find(R"("Accept": "*/*")"), std::string::npos) << log;
    EXPECT_EQ(log.find("Content-Type"), std::string::npos) << log;
}

TEST_F(StandIn, RefusalsAndOversizeRepliesFailWithTheirTexts) {
    // The key for the PUT leaves out the query string that the request below carries. The second
    // body is one byte over kWebBodyLimit, the smallest size that has to be refused.
    script(R"({"PUT /api/vault/a.tvr": [{"status": 409, "body": "{\"conflict\":true}"}],
               "GET /api/big": [{"status": 200, "body": ")" + std::string(web::kWebBodyLimit + 1, 'a') + R"("}]})");
    const auto conflict = web::web_request("PUT", "/api/vault/a.tvr?rev=0&force=false", "t", "data",
                                           "application/octet-stream");
    // ASSERT rather than EXPECT, since the next lines call error(), which is only valid when the
    // request failed.
    ASSERT_FALSE(conflict);
    EXPECT_EQ(conflict.error().status, 409);
    EXPECT_TRUE(conflict.error().conflict);
    const auto big = web::web_request("GET", "/api/big", "t", "", std::nullopt);
    ASSERT_FALSE(big);
    EXPECT_TRUE(big.error().message.starts_with("서버 응답을 읽지 못했습니다: ")) << big.error().message;
}

TEST_F(StandIn, ARedirectToAnotherOriginNeverCarriesTheToken) {
    const std::string port = env("TAVRUNE_TEST_WEB_PORT");
    const std::string other = env("TAV_STANDIN_OTHER_PORT");
    const std::string other_dir = env("TAV_STANDIN_OTHER_DIR");
    const std::string here = "https://127.0.0.1:" + port;
    const std::string there = "127.0.0.1:" + other;
    // Each of these once sent the request, token and all, to the other stand-in, or
    // would if a parser other than the sending client's decided.
    const std::vector<std::string> tricks = {
        "https://" + there,           here + "#@" + there,
        here + "?@" + there,          here + "%40" + there,
        here + "\\@" + there,         "https://user:pw@" + there,
        "https://localhost:" + other, "https://127.0.0.1.:" + other,
        "https://[::1]:" + other,     "http://" + there,
    };
    const fs::path folder = fs::temp_directory_path() / path_from_utf8("리디렉션 동기화");
    // Clears what an interrupted earlier run may have left, as the removal at the end is then not
    // reached.
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const std::string& trick : tricks) {
        const std::string target = trick + "/api/sync";
        // json_write adds the quotes and escapes the backslash that one of the tricks contains, so
        // the script below puts no quotes of its own around this value.
        const std::string json_target = json_write(Json(target));
        script(R"({"GET /api/sync": [{"status": 302, "headers": {"Location": )" + json_target + R"(}}],
                   "POST /api/applogin": [{"status": 307, "headers": {"Location": )" +
               json_target + R"(}}],
                   "GET /version.json": [{"status": 302, "headers": {"Location": )" +
               json_target + R"(}}]})");
        // Both logs are emptied for each trick, so the checks at the end of the loop speak of this
        // trick alone and can name it.
        fs::remove(fs::path(other_dir) / "requests.jsonl");
        fs::remove(fs::path(dir) / "requests.jsonl");

        // Sync: the pass's first request is the listing.
        CloudSentMap sent;
        CloudRevMap revs;
        const auto outcome = sync::sync_pass(
            target_of(port), sync::SyncPassInput{.token = "secret-token", .folder = folder}, sent, revs);
        EXPECT_TRUE(std::holds_alternative<sync_outcome::Failed>(outcome)) << trick;
        // Sign-in: the code would travel in the body of a 307.
        EXPECT_FALSE(web::web_login_exchange(target_of(port), "one-time-code")) << trick;
        // Update check: neither the redirect nor a manifest's address elsewhere is followed.
        EXPECT_FALSE(update::check_for_update_on(target_of(port), std::chrono::seconds(5), "14.1.2").offer)
            << trick;
        // The version and the digest below have an acceptable form, which leaves the address as
        // the reason for the refusal.
        const auto files = tvr::make_platform_file_ops();
        EXPECT_EQ(
            update::stage_update_on(target_of(port), folder, *files,
                                    UpdateInfo{"99.0.0", trick + "/x.exe", std::string(64, 'a'), ""}, {}),
            "업데이트 정보를 읽지 못했습니다.")
            << trick;

        EXPECT_EQ(log_of(other_dir), "") << trick;  // the other origin heard nothing
        const std::string log = log_of(dir);
        EXPECT_NE(log.find("Bearer secret-token"), std::string::npos) << trick;
        EXPECT_NE(log.find("/api/applogin"), std::string::npos) << trick;
    }
    fs::remove_all(folder);
}

TEST_F(StandIn, DripFeedingAndHangingServersAreCutAtTheOverallTimeout) {
    script(R"({"GET /version.json": [{"status": 200, "body": "{\"version\":\"99\",\"url\":\"x\"}", "drip": 0.5},
                                       {"status": 200, "body": "{}", "delay": 30}]})");
    // The two scripted replies are taken in order: the first pass meets the dripping body, the
    // second the delayed answer.
    for (int i = 0; i < 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto check = update::check_for_update_on(target(env("TAVRUNE_TEST_WEB_PORT")), std::chrono::seconds(2),
                                                       "14.1.2");
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(check.offer);
        EXPECT_TRUE(check.failure);
        // Allows three seconds on top of the two-second limit for a slow machine. A limit that
        // started afresh with each piece received would not stop the dripping reply.
        EXPECT_LT(took, std::chrono::seconds(5)) << i;
    }
}

TEST_F(StandIn, UntrustedAndWrongNameCertificatesAreRefused) {
    for (const char* port : {"TAV_UNTRUSTED_PORT", "TAV_WRONG_NAME_PORT"}) {
        const auto check =
            update::check_for_update_on(target(env(port)), std::chrono::seconds(5), "14.1.2");
        EXPECT_FALSE(check.offer) << port;
        ASSERT_TRUE(check.failure) << port;
        // The message must contain the Korean word for certificate, so a port where nobody listens
        // would not pass as a refused certificate.
        EXPECT_NE(check.failure->find("인증서"), std::string::npos) << *check.failure;
    }
}

TEST_F(StandIn, AnUpdateIsOfferedDownloadedVerifiedAndStaged) {
    const std::string program(300'000, 'P');
    Sha256 digest;
    digest.update(program);
    const std::string sha = digest.finish_hex();
    std::ostringstream hex;
    // Each byte becomes two hex digits: 'P' is 0x50 and gives "50", so the body is 600,000
    // characters long in the script. The unsigned type keeps both table indexes within 0 to 15.
    for (const unsigned char c : program) {
        static constexpr char kHex[] = "0123456789abcdef";
        hex << kHex[c >> 4] << kHex[c & 15];
    }
    // check_for_update takes no target, so the address in the manifest has to be built on the
    // program's own origin to be accepted.
    const std::string origin(site_origin());
    script(R"({"GET /version.json": [{"status": 200, "body": "{\"version\":\"14.2.0\",\"url\":\")" + origin +
           R"(/dl/tavrune.exe\",\"sha256\":\")" + sha + R"(\"}"}],
               "GET /dl/tavrune.exe": [{"status": 200, "body_hex": ")" + hex.str() + R"("}]})");
    const auto offer = update::check_for_update(3);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, "14.2.0");

    const fs::path data = fs::temp_directory_path() / path_from_utf8("tav 업데이트 받기");
    fs::remove_all(data);
    fs::create_directories(data);
    const auto files = tvr::make_platform_file_ops();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    const auto failure = update::stage_update_on(web::system_web_target(), data, *files, *offer,
                                                 [&](std::uint64_t d, std::uint64_t t) { reports.emplace_back(d, t); });
    // The streamed `*failure` is evaluated only when the assertion fails, which is when it holds a
    // text.
    ASSERT_EQ(failure, std::nullopt) << *failure;
    EXPECT_EQ(fs::file_size(data / "tavrune_v14.2.0.exe.part"), program.size());
    EXPECT_TRUE(fs::exists(data / "update.pending"));
    // The total is already known at the first report, before the download is complete.
    EXPECT_EQ(reports.front().second, program.size());
    EXPECT_EQ(reports.back(), (std::pair<std::uint64_t, std::uint64_t>{program.size(), program.size()}));
    const std::string log = log_of(dir);
    EXPECT_NE(log.find(R"("User-Agent": "tavrune/14.1.2")"), std::string::npos);
    // The closing quote matters: without it this search would also match the check's
    // "tavrune/14.1.2" and say nothing about the download.
    EXPECT_NE(log.find(R"("User-Agent": "tavrune")"), std::string::npos);

    // The same file with a digest that does not match is refused and nothing is staged.
    fs::remove_all(data);
    fs::create_directories(data);
    UpdateInfo wrong = *offer;
    // Changes the first digit whatever it was, '0' to '1' and others to '0', so the digest stays
    // well formed but can't match.
    wrong.sha256[0] = wrong.sha256[0] == '0' ? '1' : '0';
    const auto refused = update::stage_update_on(web::system_web_target(), data, *files, wrong, {});
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->starts_with("받은 파일의 해시가 다릅니다 (기대 ")) << *refused;
    EXPECT_FALSE(fs::exists(data / "update.pending"));
    EXPECT_FALSE(fs::exists(data / "tavrune_v14.2.0.exe.part"));
    fs::remove_all(data);
}

}  // namespace
}  // namespace tav
