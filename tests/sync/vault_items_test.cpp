/*
 * Tests the sync code's handling of vault listings, uploads, received settings and backup files,
 * with canned replies in place of a server. Listing and settings tests hand text or bytes straight
 * to a reader and check both what is accepted and what is refused. Upload tests share
 * UploadFixture: they choose a reply, call upload_vault_item, then compare the request log, the
 * sent-hash and revision maps and the Korean log lines. Backup tests work on real files in a
 * temporary folder.
 */
#include "sync/vault_items.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/storage_support.h"
#include "sync/fake_vault.h"
#include "tvr/macro_file.h"

namespace tav {
namespace {

using ::testing::ElementsAre;

// Gathers what one upload needs. The pass holds raw pointers to the fixture's own target and maps,
// so a fixture must stay where it was built: a copy's pass would still point into the original.
struct UploadFixture {
    std::shared_ptr<test::FakeVault> vault = std::make_shared<test::FakeVault>();
    web::WebTarget target{vault, "https://vault.test"};
    CloudSentMap sent;
    CloudRevMap rev;
    sync::SyncPass pass;
    UploadFixture() {
        pass.target = &target;
        pass.token = "토큰";
        pass.cloud_sent = &sent;
        pass.cloud_rev = &rev;
    }
    // Answers each request with the same reply until the next call replaces the hook. The lambda
    // keeps its own copy, because the parameter is gone by the time a request arrives.
    void reply_with(test::CannedReply reply) {
        vault->hook = [reply](const web::HttpRequest&) { return std::optional(reply); };
    }
};

TEST(VaultItems, ListingReaderTakesDefaultsAndRefusesWhatIsNotAListing) {
    // The first item gives only name and rev, so its other fields must take defaults, and its
    // negative rev is kept. The second fills every field and adds an unknown "x", which is passed
    // over like the top-level "more".
    const auto listing = sync::read_listing(
        R"({"items":[{"name":"a.tvr","rev":-3},{"name":"b.tvr","rev":2,"at":5,"hash":"ab","size":9,"deleted":true,"x":[1]}],"more":1})");
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->items.size(), 2u);
    EXPECT_EQ(listing->items[0].rev, -3);
    EXPECT_FALSE(listing->items[0].deleted);
    EXPECT_TRUE(listing->items[1].deleted);
    EXPECT_EQ(listing->items[1].hash, "ab");
    // An object without "items" counts as an empty listing, not as an error.
    ASSERT_TRUE(sync::read_listing("{}"));
    EXPECT_TRUE(sync::read_listing("{}")->items.empty());

    // Each body breaks one rule: a missing rev or name, a rev or deleted of the wrong type, a
    // repeated key, a wrong container, text after the end. The last rev is one more than a signed
    // 64-bit integer holds.
    for (const char* bad :
         {R"({"items":[{"name":"a"}]})", R"({"items":[{"rev":1}]})", R"({"items":[{"name":"a","rev":1.5}]})",
          R"({"items":[{"name":"a","rev":"1"}]})", R"({"items":[{"name":"a","rev":1,"deleted":1}]})",
          R"({"items":[{"name":"a","rev":1,"name":"b"}]})", R"({"items":{}})", R"([])", R"({"items":[]} x)",
          R"({"items":[{"name":"a","rev":9223372036854775808}]})"}) {
        EXPECT_FALSE(sync::read_listing(bad)) << bad;
    }
}

TEST(VaultItems, ListingReaderKeepsToTheJsonReadersBounds) {
    std::string big = R"({"items":[)";
    for (int i = 0; i < 5000; ++i) {
        if (i != 0) big += ',';
        big += R"({"name":"매크로 )" + std::to_string(i) + R"(.tvr","rev":)" + std::to_string(i + 1) +
               R"(,"hash":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08","size":4096})";
    }
    big += "]}";
    // Puts 300000 empty arrays under a key the listing does not use. The text is only about 900
    // KB, so this case is about the number of values and not the length.
    std::string empties = R"({"items":[],"x":[)";
    for (int i = 0; i < 300000; ++i) empties += i == 0 ? "[]" : ",[]";
    empties += "]}";
    // No value in items means that the body must be refused; otherwise it is the number of items
    // expected.
    struct Case {
        const char* what;
        std::string body;
        std::optional<std::size_t> items;
    };
    // The four refused bodies show that an unused key is no way round the bounds: depth, repeated
    // keys and value count still matter there, even when "items" itself is fine.
    const std::vector<Case> cases = {
        {"a large real listing", big, 5000},
        {"a byte-order mark first", "\xEF\xBB\xBF{\"items\":[{\"name\":\"a.tvr\",\"rev\":1}]}", 1},
        {"deep nesting under an ignored key",
         R"({"items":[],"x":)" + std::string(200, '[') + std::string(200, ']') + "}", std::nullopt},
        {"a key twice in an ignored object", R"({"items":[],"x":{"k":1,"k":2}})", std::nullopt},
        {"\"items\" twice", R"({"items":[],"items":[{"name":"a.tvr","rev":1}]})", std::nullopt},
        {"hundreds of thousands of empty arrays", empties, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto listing = sync::read_listing(c.body);
        // Has to be an ASSERT: once both sides agree, a listing that was read guarantees that
        // c.items can be dereferenced below.
        ASSERT_EQ(listing.has_value(), c.items.has_value()) << c.what;
        if (listing) {
            EXPECT_EQ(listing->items.size(), *c.items) << c.what;
        }
    }
}

TEST(VaultItems, UploadSendsTheBaseRevisionAndRecordsTheNewOne) {
    struct Case {
        std::string reply;
        std::int64_t recorded;
    };
    // A rev that is missing, zero or not an integer is recorded as 1, whatever the base revision
    // of 4 was. A negative one is a usable integer and is kept, so -3 stays -3.
    for (const Case& c : std::vector<Case>{{R"({"rev":12})", 12},
                                           {R"({"rev":0})", 1},
                                           {R"({"rev":"7"})", 1},
                                           {R"({})", 1},
                                           {R"({"rev":2.5})", 1},
                                           {R"([1])", 1},
                                           {R"({"rev":-3})", -3}}) {
        SCOPED_TRACE(c.reply);
        // A new fixture for each case keeps log.front() and the log lines down to this one upload.
        UploadFixture f;
        f.reply_with({200, c.reply});
        sync::upload_vault_item(f.pass, "작 업.tvr", "bytes", "hash", 4);
        // The name travels as percent-encoded UTF-8, three bytes for each Korean letter, and its
        // space becomes %20.
        EXPECT_EQ(f.vault->log.front(), "PUT /api/vault/%EC%9E%91%20%EC%97%85.tvr?rev=4&force=false");
        EXPECT_EQ(f.rev.at("작 업.tvr"), c.recorded);
        EXPECT_EQ(f.sent.at("작 업.tvr"), "hash");
        EXPECT_THAT(f.pass.done.log_lines,
                    ElementsAre("작 업.tvr 올림 (rev " + std::to_string(c.recorded) + ")"));
    }
    // Status 200 alone is not success: an empty body is no JSON, so the upload is reported as
    // failed and no hash is stored. Without a base revision the request says rev=0.
    UploadFixture f;
    f.reply_with({200, ""});
    sync::upload_vault_item(f.pass, "a.tvr", "bytes", "hash", std::nullopt);
    EXPECT_EQ(f.vault->log.front(), "PUT /api/vault/a.tvr?rev=0&force=false");
    EXPECT_THAT(f.pass.done.log_lines, ElementsAre("a.tvr 올리지 못함: 서버 응답을 읽지 못했습니다."));
    EXPECT_FALSE(f.sent.contains("a.tvr"));
}

TEST(VaultItems, UploadFailuresKeepTheHashAndForgetOnlyAConflictingRevision) {
    UploadFixture f;
    f.sent["a.tvr"] = "old";
    f.rev["a.tvr"] = 3;
    // A 409 counts as a conflict only when the body says so. Here it does not, so revision 3 stays
    // and the log line falls back to the status code.
    f.reply_with({409, R"({"conflict":false})"});
    sync::upload_vault_item(f.pass, "a.tvr", "x", "new", 3);
    EXPECT_EQ(f.rev.at("a.tvr"), 3);
    // A real conflict drops the stored revision but leaves the old hash, and the server's own
    // error text becomes the reason in the log.
    f.reply_with({409, R"({"conflict":true,"error":"충돌"})"});
    sync::upload_vault_item(f.pass, "a.tvr", "x", "new", 3);
    EXPECT_FALSE(f.rev.contains("a.tvr"));
    EXPECT_EQ(f.sent.at("a.tvr"), "old");
    // Status 429 also sets daily_limit and adds a second log line, so three failed uploads leave
    // four lines.
    f.reply_with({429, ""});
    sync::upload_vault_item(f.pass, "a.tvr", "x", "new", 3);
    EXPECT_TRUE(f.pass.done.daily_limit);
    EXPECT_THAT(f.pass.done.log_lines,
                ElementsAre("a.tvr 올리지 못함: 서버가 거절했습니다 (409).", "a.tvr 올리지 못함: 충돌",
                            "a.tvr 올리지 못함: 서버가 거절했습니다 (429).",
                            "오늘 웹 저장 한도를 다 썼습니다 — 한 시간 뒤 다시 올립니다"));
}

TEST(VaultItems, UploadLimitIsOneMebibyteInclusive) {
    UploadFixture f;
    f.reply_with({200, R"({"rev":2})"});
    // Exactly the limit is sent. One byte more is refused before any request is made, which is why
    // the vault's log holds a single entry.
    sync::upload_vault_item(f.pass, "a.tvr", std::string(sync::UPLOAD_LIMIT, 'a'), "h", 1);
    sync::upload_vault_item(f.pass, "b.tvr", std::string(sync::UPLOAD_LIMIT + 1, 'b'), "h", 1);
    EXPECT_EQ(f.vault->log.size(), 1u);
    EXPECT_THAT(
        f.pass.done.log_lines,
        ElementsAre("a.tvr 올림 (rev 2)", "b.tvr 올리지 못함: 파일이 너무 큽니다 (1.0MB · 한도 1MB)."));
    EXPECT_EQ(sync::too_large_text(1572864), "파일이 너무 큽니다 (1.5MB · 한도 1MB).");
}

// Builds a gzip file by hand: a fixed header, the raw deflate data, then the CRC-32 and the length
// of the unpacked text.
std::string gzip_of(std::string_view text) {
    // The explicit length is needed because the header contains zero bytes; without it the string
    // would end after three.
    std::string out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\xFF", 10);
    out += test::raw_deflate(text);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
    const auto size = static_cast<std::uint32_t>(text.size());
    // Lowest byte first, as for the checksum above: a length of 300 is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    return out;
}

TEST(VaultItems, ReceivedSettingsReaderAcceptsGzipAndPlainJsonWithinItsLimit) {
    // The result has two layers: the outer one says whether the bytes could be read, the inner one
    // whether they held a settings object. Both are checked before the double dereference.
    const auto plain = sync::read_received_settings("\xEF\xBB\xBF{\"settings\":{\"theme\":\"light\"}}");
    ASSERT_TRUE(plain && *plain);
    EXPECT_EQ((**plain).at("theme"), "light");
    const auto packed = sync::read_received_settings(gzip_of(R"({"settings":{"font_size":12}})"));
    ASSERT_TRUE(packed && *packed);
    EXPECT_EQ((**packed).at("font_size"), 12);

    // Valid JSON without a settings object is a successful read with nothing in it, not an error.
    for (const char* nothing : {R"({"macros":[]})", R"({"settings":[1]})", R"([1])"}) {
        const auto read = sync::read_received_settings(nothing);
        ASSERT_TRUE(read) << nothing;
        EXPECT_FALSE(*read) << nothing;
    }
    EXPECT_FALSE(sync::read_received_settings("{\"settings\":"));
    // Bytes that start like gzip but do not unpack are refused.
    EXPECT_FALSE(sync::read_received_settings("\x1F\x8B garbage"));

    // Exactly the limit inflated is read; one byte more is refused.
    const std::string head = R"({"settings":{},"pad":")";
    // Pads the JSON to exactly total bytes. The head takes 22 and the closing quote and brace 2,
    // so a total of 100 gets 76 fill characters; total must be at least 24.
    const auto padded = [&](std::size_t total) {
        return head + std::string(total - head.size() - 2, 'x') + "\"}";
    };
    const auto at_limit = sync::read_received_settings(gzip_of(padded(sync::RECEIVED_SETTINGS_LIMIT)));
    EXPECT_TRUE(at_limit && *at_limit);
    // Every size over the limit, packed or plain, gets the same sentence.
    for (const std::size_t extra : {std::size_t{1}, std::size_t{2}, std::size_t{1} << 20}) {
        const std::string big = padded(sync::RECEIVED_SETTINGS_LIMIT + extra);
        for (const auto& bytes : {gzip_of(big), big}) {
            const auto over = sync::read_received_settings(bytes);
            ASSERT_FALSE(over) << extra;
            EXPECT_EQ(over.error(), "받은 설정 파일이 너무 큽니다.") << extra;
        }
    }
}

TEST(VaultItems, DropMacroDirFillsDefaultsSoFormDoesNotCount) {
    // One side spells out a default and the other leaves it out. With defaults filled in and
    // macro_dir removed, the two must compare equal.
    Json a = Json::object();
    a["macro_dir"] = "C:/a";
    a["theme"] = "dark";  // the default
    Json b = Json::object();
    b["macro_dir"] = "D:/b";
    EXPECT_TRUE(json_equal(sync::drop_macro_dir(a), sync::drop_macro_dir(b)));
    EXPECT_FALSE(sync::drop_macro_dir(a).contains("macro_dir"));
    EXPECT_EQ(sync::drop_macro_dir(b).at("run_key"), "ctrl+alt+1");
}

TEST(VaultItems, NamesHashesAndBackups) {
    EXPECT_EQ(sync::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sync::path_with_stem_suffix(path_from_utf8("작업.tvr"), " (웹에서 가져옴)"),
              "작업 (웹에서 가져옴).tvr");
    // Only the last extension is split off, so the suffix goes after "a.b". A name without an
    // extension, or one that is nothing but a leading dot and letters, gets it at the end.
    EXPECT_EQ(sync::path_with_stem_suffix(path_from_utf8("a.b.tvr"), " (웹에서 가져옴)"),
              "a.b (웹에서 가져옴).tvr");
    EXPECT_EQ(sync::path_with_stem_suffix(path_from_utf8("memo"), " (웹에서 가져옴)"),
              "memo (웹에서 가져옴)");
    EXPECT_EQ(sync::path_with_stem_suffix(path_from_utf8(".tvr"), ".bak1"), ".tvr.bak1");
    EXPECT_TRUE(sync::same_path_ignore_case(std::string("작업.TVR"), "작업.tvr"));
    // No path at all is different from an empty path.
    EXPECT_FALSE(sync::same_path_ignore_case(std::nullopt, ""));

    test::TempFolder dir;
    const auto file = dir / "작업.tvr";
    test::write_bytes(file, "v1");
    ASSERT_TRUE(sync::rotate_sync_backups(file));
    EXPECT_EQ(dir.names(), (std::set<std::string>{"작업.tvr", "작업.bak1.tvr"}));
    // Each round moves the older backups up one number and copies the current file to bak1. After
    // v4 the backups hold v4, v3 and v2, and v1 has dropped out.
    for (const char* v : {"v2", "v3", "v4"}) {
        test::write_bytes(file, v);
        ASSERT_TRUE(sync::rotate_sync_backups(file));
    }
    EXPECT_EQ(test::read_bytes(dir / "작업.bak1.tvr"), "v4");
    EXPECT_EQ(test::read_bytes(dir / "작업.bak2.tvr"), "v3");
    EXPECT_EQ(test::read_bytes(dir / "작업.bak3.tvr"), "v2");
    EXPECT_EQ(dir.names().size(), 4u);
    EXPECT_TRUE(sync::rotate_sync_backups(dir / "없음.tvr")) << "nothing to keep";
}

}  // namespace
}  // namespace tav
