// The update check's strict reading and the download's staging over a scripted client and
// a temporary data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/path.h"
#include "core/sha256.h"
#include "tvr/file_ops.h"
#include "update/stage_update.h"
#include "update/update_check.h"
#include "web/fake_http.h"
#include "web/web_request.h"

namespace tav {
namespace {

using test::FakeHttpClient;
using test::ScriptedReply;
namespace fs = std::filesystem;

// The origin that the manifests' addresses are measured against. The scripted client opens no
// connection, so the name is never looked up.
constexpr std::string_view kOrigin = "https://svc.example";

// Digest of the whole text in one update, as lowercase hex. The staging tests use it both for the
// manifest's digest and for the digests quoted in failure messages.
std::string sha(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.finish_hex();
}

TEST(Sha256, KnownDigestsInOneOrManyPieces) {
    EXPECT_EQ(sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    Sha256 pieces;
    const std::string million(1'000'000, 'a');
    // 777 is not a multiple of SHA-256's 64-byte block, so pieces end in the middle of blocks and
    // the carried-over bytes are tested. 1287 pieces cover 999,999 bytes and the last one holds a
    // single byte, since substr stops at the end.
    for (std::size_t i = 0; i < million.size(); i += 777) pieces.update(std::string_view(million).substr(i, 777));
    EXPECT_EQ(pieces.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(UpdateCheck, VersionTriples) {
    using T = std::array<std::uint64_t, 3>;
    EXPECT_EQ(update::parse_version_triple("14.1.2"), (T{14, 1, 2}));
    EXPECT_EQ(update::parse_version_triple("v14.1.3"), (T{14, 1, 3}));
    // Characters other than digits are dropped within a part, so "1-rc5" reads as 15. Missing
    // parts count as 0, and a fourth part, as in the next line, is ignored.
    EXPECT_EQ(update::parse_version_triple("14.1-rc5"), (T{14, 15, 0}));
    EXPECT_EQ(update::parse_version_triple("14.1.2.9"), (T{14, 1, 2}));
    EXPECT_EQ(update::parse_version_triple(""), (T{0, 0, 0}));
    // A number too large for 64 bits stops at the maximum instead of wrapping round to a small
    // one.
    EXPECT_EQ(update::parse_version_triple("123456789012345678901234567890.1"), (T{UINT64_MAX, 1, 0}));
}

// Puts the texts in without escaping, so they must not contain quotes or backslashes. Cases that
// need a different JSON shape write it out by hand.
std::string manifest(std::string_view version, std::string_view url) {
    return "{\"version\":\"" + std::string(version) + "\",\"url\":\"" + std::string(url) + "\"}";
}

TEST(UpdateCheck, OffersOnlyANewerWellFormedVersionOnTheOrigin) {
    const std::string good_url = "https://svc.example/dl/tavrune.exe";
    struct Case {
        std::string body;
        bool offered;
    };
    const std::vector<Case> cases = {
        {manifest("14.1.3", good_url), true},
        {manifest("14.2", good_url), true},
        {manifest("15", good_url), true},
        {manifest("v14.1.3", good_url), true},
        {manifest("14.1.3-beta", good_url), true},
        {manifest("14.1-rc5", good_url), true},
        {manifest("14.1.2", good_url), false},
        {manifest("14.1.2.9", good_url), false},
        {manifest("14.1", good_url), false},
        {manifest(std::string(65, '9'), good_url), false},
        {manifest("", good_url), false},
        {manifest("99 .0", good_url), false},
        {manifest("99+1", good_url), false},
        {manifest("99/1", good_url), false},
        {manifest("99", "https://other.example/dl/tavrune.exe"), false},
        {manifest("99", "http://svc.example/dl/tavrune.exe"), false},
        {manifest("99", "https://svc.example"), false},
        {manifest("99", "https://svc.example.evil/x"), false},
        {R"({"version":99,"url":"https://svc.example/x"})", false},
        {R"({"version":"99","url":"https://svc.example/x","version":"98"})", false},
        {R"({"version":"99","url":"https://svc.example/x","sha256":5})", false},
        {R"({"url":"https://svc.example/x"})", false},
        {R"(["99"])", false},
        {"not json", false},
    };
    for (const Case& c : cases) {
        // A new client for each case starts with an empty request log, which the count below
        // depends on.
        auto client = std::make_shared<FakeHttpClient>();
        client->replies = {ScriptedReply{.body = c.body}};
        const auto check = update::check_for_update_on(web::WebTarget{client, std::string(kOrigin)},
                                                       std::chrono::seconds(6), "14.1.2");
        EXPECT_EQ(check.offer.has_value(), c.offered) << c.body;
        // The fake logs a request even when no reply is left for it, so a second request would
        // show up here. It is an ASSERT because the lines below index the first entry.
        ASSERT_EQ(client->requests.size(), 1u);
        EXPECT_EQ(client->requests[0].url, "https://svc.example/version.json");
        const std::vector<std::pair<std::string, std::string>> headers = {{"User-Agent", "tavrune/14.1.2"}};
        // Compares the whole list, so an additional header fails the test as well as a wrong one.
        EXPECT_EQ(client->requests[0].headers, headers);
    }
}

TEST(UpdateCheck, ManifestKeepsItsTextsAndDefaults) {
    // An unknown key is ignored, and an absent digest or notes becomes an empty text. The address
    // "u" passes here, since parsing doesn't judge it; the origin is checked elsewhere.
    const auto info = update::parse_manifest(R"({"version":"14.2.0","url":"u","extra":[1]})");
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (UpdateInfo{"14.2.0", "u", "", ""}));
    // The order of the keys doesn't matter, and the digest keeps its upper case.
    const auto full = update::parse_manifest(R"({"notes":"고침","sha256":"AB","url":"u","version":"1"})");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (UpdateInfo{"1", "u", "AB", "고침"}));
}

TEST(UpdateCheck, FailedRequestsOfferNothingAndSaySo) {
    // The oversize body is one byte past the limit. The redirect stays on the same origin, so it
    // shows that even such a redirect counts as a failure.
    const std::vector<ScriptedReply> replies = {
        ScriptedReply{.status = 404}, ScriptedReply{.status = 500}, ScriptedReply{.send_error = "시간 초과"},
        ScriptedReply{.body = std::string(web::kWebBodyLimit + 1, ' ')},
        ScriptedReply{.status = 302, .headers = {{"Location", "https://svc.example/v2.json"}}, .body = ""}};
    for (const auto& reply : replies) {
        auto client = std::make_shared<FakeHttpClient>();
        client->replies = {reply};
        const auto check = update::check_for_update_on(web::WebTarget{client, std::string(kOrigin)},
                                                       std::chrono::seconds(6), "14.1.2");
        EXPECT_FALSE(check.offer);
        // The cases with a send error or an oversize body print 200 here, the default status,
        // because they don't set one.
        EXPECT_TRUE(check.failure) << reply.status;
        EXPECT_EQ(client->requests.size(), 1u);  // a redirect is not followed
    }
    auto client = std::make_shared<FakeHttpClient>();
    client->replies = {ScriptedReply{.body = manifest("14.1.2", "https://svc.example/x")}};
    const auto current = update::check_for_update_on(web::WebTarget{client, std::string(kOrigin)},
                                                     std::chrono::seconds(6), "14.1.2");
    EXPECT_FALSE(current.offer);
    EXPECT_FALSE(current.failure);  // answered: this version is the newest
}

// Runs the staging with real file operations in a fresh folder, while the network side is
// scripted. A test sets `client->replies`, calls stage(), then looks at the folder, the reports
// and the logged requests.
class Staging : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's own name is part of the folder, so tests running at the same time in separate
        // processes don't delete each other's files. The space and the Korean text also exercise
        // paths outside ASCII.
        dir = fs::temp_directory_path() / path_from_utf8("tav 업데이트 " + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        client = std::make_shared<FakeHttpClient>();
    }
    void TearDown() override { fs::remove_all(dir); }

    // Returns nothing on success and the failure text otherwise, as stage_update_on does. Each
    // progress call is added to `reports`.
    std::optional<std::string> stage(const UpdateInfo& info,
                                     std::chrono::seconds timeout = update::kDownloadTimeout) {
        const auto files = tvr::make_platform_file_ops();
        return update::stage_update_on(
            web::WebTarget{client, std::string(kOrigin)}, dir, *files, info,
            [&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); }, timeout);
    }
    // Binary mode keeps line ends as they were written, so contents can be compared byte for byte.
    // A file that can't be opened reads as empty.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Sorted because a directory iterator gives no fixed order, and the tests compare the whole
    // list to catch leftover files.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(path_to_utf8(e.path().filename()));
        std::sort(out.begin(), out.end());
        return out;
    }
    // The digest is that of `body`; a test gets a mismatch by scripting a reply with other bytes.
    UpdateInfo info_for(std::string_view body) const {
        return UpdateInfo{"14.2.0", "https://svc.example/dl/new.exe", sha(body), ""};
    }

    fs::path dir;
    std::shared_ptr<FakeHttpClient> client;
    // Pairs of bytes done and total, in the order they were reported. They add up over a test and
    // are not cleared between calls to stage().
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
};

TEST_F(Staging, AVerifiedDownloadIsStagedWithItsReservation) {
    const std::string body(200'000, 'x');
    // With at most 65,536 bytes per read, the 200,000 bytes need at least four reads, so hashing
    // and writing are tested over several pieces.
    client->replies = {ScriptedReply{.headers = {{"Content-Length", std::to_string(body.size())}}, .body = body, .chunk = 65536}};
    UpdateInfo info = info_for(body);
    // An upper-case digest must match too. The cast to unsigned char is needed because toupper is
    // undefined for negative values.
    for (char& c : info.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(stage(info), std::nullopt);

    EXPECT_EQ(names(), (std::vector<std::string>{"tavrune.log", "tavrune_v14.2.0.exe.part", "update.pending"}));
    EXPECT_EQ(read(dir / "tavrune_v14.2.0.exe.part"), body);
    // The reservation is two lines, the full path of the part in UTF-8 and then the version, each
    // ended by a bare newline.
    EXPECT_EQ(read(dir / "update.pending"), path_to_utf8(dir / "tavrune_v14.2.0.exe.part") + "\n14.2.0\n");
    EXPECT_NE(read(dir / "tavrune.log").find("] 업데이트 — 14.2.0 을 받아 뒀습니다 — 다시 시작하면 바뀝니다"), std::string::npos);
    ASSERT_FALSE(reports.empty());
    // The first report comes before any bytes are counted and takes its total from Content-Length.
    EXPECT_EQ(reports.front(), (std::pair<std::uint64_t, std::uint64_t>{0, body.size()}));
    EXPECT_EQ(reports.back(), (std::pair<std::uint64_t, std::uint64_t>{body.size(), body.size()}));
    EXPECT_EQ(client->requests[0].url, "https://svc.example/dl/new.exe");
    const std::vector<std::pair<std::string, std::string>> headers = {{"User-Agent", "tavrune"}};
    EXPECT_EQ(client->requests[0].headers, headers);
}

TEST_F(Staging, WithoutALengthTheTotalIsKnownOnlyAtTheEnd) {
    client->replies = {ScriptedReply{.body = "abc"}};
    ASSERT_EQ(stage(info_for("abc")), std::nullopt);
    // A total of 0 stands for an unknown length. Only the last report can give the real one, here
    // 3 of 3.
    EXPECT_EQ(reports.front(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    EXPECT_EQ(reports.back(), (std::pair<std::uint64_t, std::uint64_t>{3, 3}));
}

TEST_F(Staging, FailuresLeaveNoPartsAndAnEarlierReservationAlone) {
    const std::string body = "new program";
    struct Case {
        ScriptedReply reply;
        UpdateInfo info;
        std::string failure;
    };
    UpdateInfo short_digest = info_for(body);
    // The remaining 63 digits are all correct. The message quotes only the first 12 of each
    // digest, so both look the same there, yet the comparison must still refuse.
    short_digest.sha256.pop_back();
    // The digest with control bytes shows that each unprintable or invalid byte is replaced by
    // U+FFFD while brackets stay, which keeps the message on one line. The empty body comes with
    // its correct digest, so emptiness alone refuses it. The read error strikes after the 4 bytes
    // "new ", when part of the body has already arrived.
    const std::vector<Case> cases = {
        {ScriptedReply{.body = "other bytes"}, info_for(body),
         "받은 파일의 해시가 다릅니다 (기대 " + sha(body).substr(0, 12) + "…, 받음 " + sha("other bytes").substr(0, 12) + "…)"},
        {ScriptedReply{.body = body}, short_digest,
         "받은 파일의 해시가 다릅니다 (기대 " + sha(body).substr(0, 12) + "…, 받음 " + sha(body).substr(0, 12) + "…)"},
        {ScriptedReply{.body = body},
         UpdateInfo{"14.2.0", "https://svc.example/dl/new.exe", "ab\r\n[x]\x1b\x7f\xff", ""},
         "받은 파일의 해시가 다릅니다 (기대 ab\uFFFD\uFFFD[x]\uFFFD\uFFFD\uFFFD…, 받음 " +
             sha(body).substr(0, 12) + "…)"},
        {ScriptedReply{.body = ""}, info_for(""), "받은 업데이트 파일이 비어 있습니다."},
        {ScriptedReply{.status = 404}, info_for(body), "내려받기 실패: 서버가 거절했습니다 (404)."},
        {ScriptedReply{.status = 302, .headers = {{"Location", "https://svc.example/x"}}}, info_for(body), "서버가 거절했습니다 (302)."},
        {ScriptedReply{.send_error = "연결 거부"}, info_for(body), "내려받기 실패: 연결 거부"},
        {ScriptedReply{.body = body, .read_error = "끊김", .read_error_after = 4}, info_for(body), "내려받기 실패: 끊김"},
    };
    for (const Case& c : cases) {
        // Each case starts from a folder holding only an earlier reservation, so a leftover from
        // one case can't hide in the next.
        fs::remove_all(dir);
        fs::create_directories(dir);
        { std::ofstream(dir / "update.pending", std::ios::binary) << "earlier\n1.0\n"; }
        client->replies = {c.reply};
        EXPECT_EQ(stage(c.info), c.failure);
        // The log is the one new file: the unfinished part is gone, and the earlier reservation is
        // still there with its old contents.
        EXPECT_EQ(names(), (std::vector<std::string>{"tavrune.log", "update.pending"})) << c.failure;
        EXPECT_EQ(read(dir / "update.pending"), "earlier\n1.0\n");
        EXPECT_NE(read(dir / "tavrune.log").find(c.failure), std::string::npos);
    }
}

TEST_F(Staging, UnacceptableInfoIsRefusedBeforeAnythingHappens) {
    // In turn: a space in the version, an address on another origin, an empty digest, and a
    // version with path characters. The last matters because the version becomes part of the file
    // name.
    for (const UpdateInfo& info : {UpdateInfo{"1.0 beta", "https://svc.example/x", "ab", ""},
                                   UpdateInfo{"2.0", "https://other.example/x", "ab", ""},
                                   UpdateInfo{"2.0", "https://svc.example/x", "", ""},
                                   UpdateInfo{"../2.0", "https://svc.example/x", "ab", ""}}) {
        EXPECT_EQ(stage(info), "업데이트 정보를 읽지 못했습니다.");
    }
    EXPECT_TRUE(client->requests.empty());
    EXPECT_TRUE(names().empty());  // nothing written, not even the log
}

TEST_F(Staging, TheSizeLimitHolds) {
    // One byte over the limit, sent without a Content-Length, so the excess can only be noticed by
    // counting what arrives. The digest doesn't match either, but the size must be what is
    // reported.
    const std::string over(update::kUpdateSizeLimit + 1, '\0');
    client->replies = {ScriptedReply{.body = over, .chunk = update::kDownloadChunk}};
    // Hashing and writing 150 MB under the sanitizers on a busy machine can take longer
    // than the download's real time limit, which is not what this checks.
    EXPECT_EQ(stage(info_for("x"), std::chrono::hours(1)), "업데이트 파일이 너무 큽니다.");
    // The part written up to the limit has been removed again, and no reservation was made.
    EXPECT_EQ(names(), (std::vector<std::string>{"tavrune.log"}));
}

}  // namespace
}  // namespace tav
