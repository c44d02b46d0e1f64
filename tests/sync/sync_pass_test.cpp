#include "sync/sync_pass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/printable.h"
#include "model/storage_support.h"
#include "settings/settings.h"
#include "sync/fake_vault.h"
#include "sync/sync_start.h"
#include "sync/vault_items.h"

namespace tav {
namespace {

using sync::sha256_hex;
using test::FakeVault;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A macro folder, a vault, the bookkeeping, and the settings item already in step, so
// that only the macro files make requests.
struct PassFixture {
    test::TempFolder dir;
    std::filesystem::path folder = dir / "내 매크로";
    std::shared_ptr<FakeVault> vault = std::make_shared<FakeVault>();
    web::WebTarget target{vault, "https://vault.test"};
    CloudSentMap sent;
    CloudRevMap rev;
    std::string payload = sync::settings_payload(default_settings()).value();
    std::optional<std::filesystem::path> open_file;
    bool dirty = false;
    std::atomic<bool> cancel{false};
    std::size_t requests = 0;

    PassFixture() {
        std::filesystem::create_directories(folder);
        const std::string s(sync::SETTINGS_ITEM_NAME);
        vault->put(s, payload, 7);
        sent[s] = sha256_hex(payload);
        rev[s] = 7;
    }

    void local(const std::string& name, std::string_view content) const {
        test::write_bytes(file(name), content);
    }
    [[nodiscard]] std::filesystem::path file(const std::string& name) const {
        return folder / path_from_utf8(name);
    }
    [[nodiscard]] std::optional<std::string> content(const std::string& name) const {
        if (!std::filesystem::exists(file(name))) return std::nullopt;
        return test::read_bytes(file(name));
    }
    [[nodiscard]] std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            out.insert(file_name_utf8(e.path()));
        return out;
    }

    SyncOutcome run() {
        vault->log.clear();
        sync::SyncPassInput input{"토큰", folder, payload, open_file, dirty, &cancel};
        return sync::sync_pass(target, input, sent, rev, &requests);
    }
    sync_outcome::Done done() {
        auto outcome = run();
        EXPECT_TRUE(std::holds_alternative<sync_outcome::Done>(outcome));
        if (auto* d = std::get_if<sync_outcome::Done>(&outcome)) return std::move(*d);
        return {};
    }
};

// --- The decision table, row by row.

struct WebSide {
    std::string content;
    std::int64_t rev = 4;
    bool deleted = false;
};

struct DecisionCase {
    const char* what;
    std::optional<std::string> local;
    std::optional<WebSide> web;
    std::optional<std::string> sent;  // content whose hash is recorded
    std::optional<std::int64_t> known;
    // Expected afterwards.
    std::optional<std::string> local_after;
    std::optional<std::string> copy_after;  // "x (웹에서 가져옴).tvr"
    std::optional<std::string> web_after;
    std::optional<std::string> sent_after;
    std::optional<std::int64_t> known_after;
    std::vector<std::string> lines;
};

TEST(SyncPass, EveryRowOfTheDecisionTable) {
    const std::vector<DecisionCase> cases = {
        {"1 absent, live, no record",
         std::nullopt,
         WebSide{"W"},
         std::nullopt,
         std::nullopt,
         "W",
         std::nullopt,
         "W",
         "W",
         4,
         {"x.tvr 을 가져왔습니다 (rev 4)"}},
        {"1 absent, live, recorded (deleted here)",
         std::nullopt,
         WebSide{"W"},
         "W",
         4,
         "W",
         std::nullopt,
         "W",
         "W",
         4,
         {"x.tvr 을 가져왔습니다 (rev 4)"}},
        {"2 absent, deleted",
         std::nullopt,
         WebSide{"W", 4, true},
         "W",
         4,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         4,
         {}},
        {"3 present, absent, no record",
         "L",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "L",
         std::nullopt,
         "L",
         "L",
         1,
         {"x.tvr 올림 (rev 1)"}},
        {"3 present, absent, stale record: refused as a conflict",
         "L",
         std::nullopt,
         "O",
         5,
         "L",
         std::nullopt,
         std::nullopt,
         "O",
         std::nullopt,
         {"x.tvr 올리지 못함: 다른 곳에서 바뀌었습니다"}},
        {"4 present, deleted, unchanged",
         "L",
         WebSide{"L", 4, true},
         "L",
         4,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         4,
         {"x.tvr 은 웹에서 지워져 여기서도 치웠습니다 (백업 있음)"}},
        {"5 present, deleted, changed",
         "L",
         WebSide{"O", 4, true},
         "O",
         4,
         "L",
         std::nullopt,
         "L",
         "L",
         5,
         {"x.tvr 올림 (rev 5)"}},
        {"5 present, deleted, no record",
         "L",
         WebSide{"O", 4, true},
         std::nullopt,
         std::nullopt,
         "L",
         std::nullopt,
         "L",
         "L",
         5,
         {"x.tvr 올림 (rev 5)"}},
        {"6 same content, no record",
         "S",
         WebSide{"S"},
         std::nullopt,
         std::nullopt,
         "S",
         std::nullopt,
         "S",
         "S",
         4,
         {}},
        {"6 same content, old record", "S", WebSide{"S", 9}, "O", 2, "S", std::nullopt, "S", "S", 9, {}},
        {"7 local unchanged, web changed",
         "L",
         WebSide{"W"},
         "L",
         3,
         "W",
         std::nullopt,
         "W",
         "W",
         4,
         {"x.tvr 을 가져왔습니다 (rev 4)"}},
        {"8 web unchanged, local changed",
         "L",
         WebSide{"W"},
         "W",
         4,
         "L",
         std::nullopt,
         "L",
         "L",
         5,
         {"x.tvr 올림 (rev 5)"}},
        {"9 both changed",
         "L",
         WebSide{"W"},
         "O",
         3,
         "L",
         "W",
         "W",
         "O",
         3,
         {"x.tvr 이 양쪽에서 바뀌어 웹 것을 옆에 두었습니다",
          "x (웹에서 가져옴).tvr 을 가져왔습니다 (rev 4)"}},
        {"10 no hash, known revision matches",
         "L",
         WebSide{"W"},
         std::nullopt,
         4,
         "L",
         std::nullopt,
         "L",
         "L",
         5,
         {"x.tvr 올림 (rev 5)"}},
        {"11 no record at all",
         "L",
         WebSide{"W"},
         std::nullopt,
         std::nullopt,
         "L",
         "W",
         "W",
         std::nullopt,
         std::nullopt,
         {"x.tvr 이 양쪽에서 바뀌어 웹 것을 옆에 두었습니다",
          "x (웹에서 가져옴).tvr 을 가져왔습니다 (rev 4)"}},
        {"11 no hash, other revision",
         "L",
         WebSide{"W"},
         std::nullopt,
         2,
         "L",
         "W",
         "W",
         std::nullopt,
         2,
         {"x.tvr 이 양쪽에서 바뀌어 웹 것을 옆에 두었습니다",
          "x (웹에서 가져옴).tvr 을 가져왔습니다 (rev 4)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PassFixture f;
        const std::string name = "x.tvr";
        if (c.local) f.local(name, *c.local);
        if (c.web) f.vault->items[name] = {c.web->content, c.web->rev, c.web->deleted};
        if (c.sent) f.sent[name] = sha256_hex(*c.sent);
        if (c.known) f.rev[name] = *c.known;

        const auto done = f.done();
        EXPECT_EQ(done.log_lines, c.lines);
        EXPECT_EQ(f.content(name), c.local_after);
        EXPECT_EQ(f.content("x (웹에서 가져옴).tvr"), c.copy_after);
        const auto web = f.vault->items.find(name);
        const bool web_live = web != f.vault->items.end() && !web->second.deleted;
        EXPECT_EQ(web_live ? std::optional(web->second.content) : std::nullopt, c.web_after);
        EXPECT_EQ(f.sent.contains(name) ? std::optional(f.sent.at(name)) : std::nullopt,
                  c.sent_after ? std::optional(sha256_hex(*c.sent_after)) : std::nullopt);
        EXPECT_EQ(f.rev.contains(name) ? std::optional(f.rev.at(name)) : std::nullopt, c.known_after);
        // A file that was replaced or removed keeps its last content as backup 1.
        const bool replaced = c.local && c.local_after != c.local;
        EXPECT_EQ(f.content("x.bak1.tvr"), replaced ? c.local : std::nullopt);
    }
}

TEST(SyncPass, AWebCopyIsAnOrdinaryFileAtTheNextPassAndIsNotRewrittenWhenEqual) {
    PassFixture f;
    f.local("작업.tvr", "L");
    f.vault->put("작업.tvr", "W", 4);
    f.sent["작업.tvr"] = sha256_hex("O");
    f.done();
    ASSERT_EQ(f.content("작업 (웹에서 가져옴).tvr"), "W");

    // Next pass: the copy is uploaded as a new item; the copy stays as it is, lines again.
    const auto done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre("작업 (웹에서 가져옴).tvr 올림 (rev 1)",
                                            "작업.tvr 이 양쪽에서 바뀌어 웹 것을 옆에 두었습니다",
                                            "작업 (웹에서 가져옴).tvr 을 가져왔습니다 (rev 4)"));
    EXPECT_FALSE(std::filesystem::exists(f.file("작업 (웹에서 가져옴).bak1.tvr")))
        << "identical: not rewritten";
    EXPECT_EQ(f.content("작업.tvr"), "L");
}

TEST(SyncPass, WebDeletionLeavesBackupsThreeDeep) {
    PassFixture f;
    f.local("a.tvr", "now");
    f.local("a.bak1.tvr", "b1");
    f.local("a.bak2.tvr", "b2");
    f.local("a.bak3.tvr", "b3");
    f.vault->items["a.tvr"] = {"now", 6, true};
    f.sent["a.tvr"] = sha256_hex("now");
    f.rev["a.tvr"] = 6;
    f.sent["a.bak1.tvr"] = sha256_hex("b1");  // the backups are macro files too: keep them in step
    f.sent["a.bak2.tvr"] = sha256_hex("b2");
    f.sent["a.bak3.tvr"] = sha256_hex("b3");
    for (const auto* n : {"a.bak1.tvr", "a.bak2.tvr", "a.bak3.tvr"})
        f.vault->put(n, test::read_bytes(f.file(n)), 1);
    const auto done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre("a.tvr 은 웹에서 지워져 여기서도 치웠습니다 (백업 있음)"));
    EXPECT_FALSE(f.content("a.tvr"));
    EXPECT_EQ(f.content("a.bak1.tvr"), "now");
    EXPECT_EQ(f.content("a.bak2.tvr"), "b1");
    EXPECT_EQ(f.content("a.bak3.tvr"), "b2");
    EXPECT_FALSE(f.sent.contains("a.tvr"));
    EXPECT_EQ(f.rev.at("a.tvr"), 6);
}

TEST(SyncPass, FallbackListingTreatsDeletedItemsAsLiveAndAFolderThatIsMissingIsMade) {
    PassFixture f;
    std::filesystem::remove_all(f.folder);
    f.vault->sync_path_missing = true;
    f.vault->items["a.tvr"] = {"A", 3, true};
    // The older service lists the item with a deletion flag it does not mean, and serves it.
    f.vault->hook = [](const web::HttpRequest& r) -> std::optional<test::CannedReply> {
        if (r.url.ends_with("/api/vault/a.tvr")) return test::CannedReply{200, "A", {{"x-rev", "3"}}};
        return std::nullopt;
    };
    const auto done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre("a.tvr 을 가져왔습니다 (rev 3)"));
    EXPECT_EQ(f.content("a.tvr"), "A");
    EXPECT_THAT(f.vault->log, ElementsAre("GET /api/sync", "GET /api/vault", "GET /api/vault/a.tvr"));
}

TEST(SyncPass, NoListingFailsAndTouchesNothing) {
    struct Case {
        const char* what;
        test::CannedReply reply;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"refused", {500, ""}, "서버가 거절했습니다 (500)."},
        {"not a listing", {200, R"({"items":[{"name":"a.tvr"}]})"}, "서버 응답을 읽지 못했습니다."},
        {"a key twice", {200, R"({"items":[],"items":[]})"}, "서버 응답을 읽지 못했습니다."},
        {"no connection", {0, "", {}, "시간 초과"}, "웹에 연결하지 못했습니다 — 시간 초과"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PassFixture f;
        f.local("a.tvr", "L");
        const auto sent_before = f.sent;
        f.vault->hook = [&](const web::HttpRequest& r) -> std::optional<test::CannedReply> {
            if (r.url.ends_with("/api/sync")) return c.reply;
            return std::nullopt;
        };
        const auto outcome = f.run();
        ASSERT_TRUE(std::holds_alternative<sync_outcome::Failed>(outcome));
        EXPECT_EQ(std::get<sync_outcome::Failed>(outcome).message, c.message);
        EXPECT_EQ(f.sent, sent_before);
        EXPECT_EQ(f.vault->log.size(), 1u);
    }
}

TEST(SyncPass, ADailyLimitMidPassStopsLaterUploadsButNotDownloads) {
    PassFixture f;
    f.local("a.tvr", "A");
    f.local("b.tvr", "B");
    f.local("c.tvr", "C");
    f.vault->put("d.tvr", "D", 2);
    f.vault->hook = [](const web::HttpRequest& r) -> std::optional<test::CannedReply> {
        if (r.method == "PUT" && r.url.find("/b.tvr?") != std::string::npos)
            return test::CannedReply{429, ""};
        return std::nullopt;
    };
    const auto done = f.done();
    EXPECT_TRUE(done.daily_limit);
    EXPECT_THAT(done.log_lines,
                ElementsAre("a.tvr 올림 (rev 1)", "b.tvr 올리지 못함: 서버가 거절했습니다 (429).",
                            "오늘 웹 저장 한도를 다 썼습니다 — 한 시간 뒤 다시 올립니다",
                            "d.tvr 을 가져왔습니다 (rev 2)"));
    EXPECT_EQ(f.vault->count("PUT"), 2u) << "c.tvr is not sent";
    EXPECT_FALSE(f.sent.contains("b.tvr"));
}

TEST(SyncPass, HostileAndInvalidWebNamesWriteNothing) {
    PassFixture f;
    const std::vector<std::string> invalid = {
        "x.lnk",     "x.url",     "run.exe",     "CON.tvr",
        "com1.tvr",  "LPT¹.tvr",  "con .tvr",    "a:b.tvr",
        "x.tvr ",    "x.tvr.",    "../x.tvr",    "..\\x.tvr",
        "sub/x.tvr", "x.tvr\x01", "nul.txt.tvr", std::string(240, 'a') + ".tvr",
    };
    for (const auto& name : invalid) f.vault->put(name, "EVIL", 1);
    f.vault->put("T\x1b[2J.tvr", "EVIL", 1);  // twins that differ only in case
    f.vault->put("t\x1b[2J.tvr", "EVIL", 1);
    f.vault->put("x .tvr", "ok1", 1);
    f.vault->put("COM0.tvr", "ok2", 1);
    f.vault->put("작업.TVR", "ok3", 1);
    const auto done = f.done();
    for (const auto& name : invalid) {
        EXPECT_THAT(done.log_lines,
                    ::testing::Contains(printable_text(name) + " 은 파일 이름으로 사용할 수 없습니다."))
            << name;
        EXPECT_FALSE(f.sent.contains(name));
    }
    for (const auto& line : done.log_lines)
        EXPECT_EQ(printable_text(line), line) << "the log shows what it gets";
    EXPECT_EQ(f.names(), (std::set<std::string>{"x .tvr", "COM0.tvr", "작업.TVR"}));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "x.tvr")) << "nothing outside the folder";
    EXPECT_EQ(f.vault->count("GET /api/vault/"), 3u) << "invalid names are not even fetched";
}

TEST(SyncPass, ALongFolderLeavesNoRoomForANameThatWouldNotFitWindowsPaths) {
    EXPECT_TRUE(sync::fits_windows_path("C:/Users/a/Documents/tavrune", "작업.tvr"));
    EXPECT_FALSE(sync::fits_windows_path("C:/" + std::string(230, 'f'), "작업작업작업.tvr"));
    EXPECT_TRUE(sync::fits_windows_path("C:/" + std::string(200, 'f'), "작업작업작업.tvr"));
    EXPECT_FALSE(sync::fits_windows_path("C:/f", std::string(236, 'a') + ".tvr")) << "one name, 255 at most";
}

TEST(SyncPass, NamesThatDifferOnlyInCaseAreOneFile) {
    PassFixture f;
    f.vault->put("A.tvr", "upper", 2);
    f.vault->put("a.tvr", "lower", 3);
    auto done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre("A.tvr 을 가져왔습니다 (rev 2)",
                                            "a.tvr 은 대소문자만 다른 A.tvr 과 겹쳐 건너뜁니다"));
    EXPECT_EQ(f.names(), std::set<std::string>{"A.tvr"});
    EXPECT_EQ(f.content("A.tvr"), "upper");
    EXPECT_FALSE(f.sent.contains("a.tvr"));

    // The next pass leaves it in step and keeps reporting the twin.
    done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre("a.tvr 은 대소문자만 다른 A.tvr 과 겹쳐 건너뜁니다"));
    EXPECT_EQ(f.content("A.tvr"), "upper");
}

TEST(SyncPass, ALocalFileMatchesItsItemWhateverTheLetterCase) {
    PassFixture f;
    f.local("Report.TVR", "old");
    f.sent["report.tvr"] = sha256_hex("old");
    f.rev["report.tvr"] = 1;
    f.vault->put("report.tvr", "new", 2);
    const auto done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre("report.tvr 을 가져왔습니다 (rev 2)"));
    // The existing file is replaced, through the table, under its own name.
    EXPECT_EQ(f.names(), (std::set<std::string>{"Report.TVR", "Report.bak1.TVR"}));
    EXPECT_EQ(f.content("Report.TVR"), "new");
    EXPECT_EQ(f.vault->count("PUT"), 0u) << "no second item for the same file";
}

TEST(SyncPass, ALocalFileOverTheLimitIsSkippedWithoutReading) {
    PassFixture f;
    f.local("big.tvr", std::string(sync::UPLOAD_LIMIT + 1, 'x'));
    f.local("fits.tvr", std::string(sync::UPLOAD_LIMIT, 'y'));
    const auto done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre("big.tvr 올리지 못함: 파일이 너무 큽니다 (1.0MB · 한도 1MB).",
                                            "fits.tvr 올림 (rev 1)"));
    EXPECT_EQ(f.vault->count("PUT"), 1u);
}

TEST(SyncPass, TheOpenFileWithUnsavedChangesIsNeitherSentNorReplaced) {
    PassFixture f;
    f.local("작업.tvr", "local");
    f.open_file = f.file("작업.tvr");
    f.dirty = true;
    f.vault->put("작업.TVR", "web", 5);
    const auto done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre("작업.TVR 은 저장 안 한 변경이 있어 건너뜁니다"));
    EXPECT_EQ(f.content("작업.tvr"), "local");
    EXPECT_EQ(f.vault->count("PUT"), 0u);
}

TEST(SyncPass, ADownloadOfTheOpenFileAsksTheEngineToReopenIt) {
    PassFixture f;
    f.local("작업.tvr", "old");
    f.sent["작업.tvr"] = sha256_hex("old");
    f.open_file = f.file("작업.tvr");
    f.vault->put("작업.tvr", "new", 5);
    const auto done = f.done();
    EXPECT_EQ(done.reopen, f.file("작업.tvr"));
    EXPECT_EQ(f.content("작업.tvr"), "new");
}

TEST(SyncPass, AThousandUnchangedFilesCostOneRequest) {
    PassFixture f;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "매크로 " + std::to_string(i) + ".tvr";
        const std::string content = "내용 " + std::to_string(i);
        f.local(name, content);
        f.vault->put(name, content, i + 1);
        f.sent[name] = sha256_hex(content);
        f.rev[name] = i + 1;
    }
    const auto done = f.done();
    EXPECT_THAT(done.log_lines, IsEmpty());
    EXPECT_EQ(f.requests, 1u);
    EXPECT_THAT(f.vault->log, ElementsAre("GET /api/sync"));
}

TEST(SyncPass, CancellingStopsBeforeTheNextRequest) {
    PassFixture f;
    for (const auto* n : {"a.tvr", "b.tvr", "c.tvr"}) f.vault->put(n, "W", 1);
    f.vault->hook = [&](const web::HttpRequest& r) -> std::optional<test::CannedReply> {
        if (r.url.ends_with("/a.tvr")) f.cancel = true;  // the user quits while a.tvr comes
        return std::nullopt;
    };
    const auto done = f.done();
    EXPECT_THAT(f.vault->log, ElementsAre("GET /api/sync", "GET /api/vault/a.tvr"));
    EXPECT_EQ(f.names(), std::set<std::string>{"a.tvr"});

    // Quitting before the listing: nothing at all is sent.
    f.vault->hook = nullptr;
    const auto outcome = f.run();
    EXPECT_TRUE(std::holds_alternative<sync_outcome::Failed>(outcome));
    EXPECT_THAT(f.vault->log, IsEmpty());
}

TEST(SyncPass, SubfoldersLinksAndOtherFilesAreNotMacroFiles) {
    const auto scanned = [](const std::filesystem::path& folder) {
        std::set<std::string> names;
        for (const auto& [name, file] : sync::scan_local_macros(folder)) names.insert(name);
        return names;
    };
    PassFixture f;
    std::filesystem::create_directories(f.file("폴더.tvr"));
    f.local("메모.txt", "x");
    f.local("_설정.tvr", "the settings item is not a file of the folder");
    f.local("작업.Tvr", "a macro file");
    std::error_code no_links;  // Windows may refuse links to an unprivileged user
    std::filesystem::create_symlink(f.file("작업.Tvr"), f.file("링크.tvr"), no_links);
    EXPECT_EQ(scanned(f.folder), std::set<std::string>{"작업.Tvr"});

    PassFixture g;
    g.local("_설정.TVR", "an ordinary item");
    EXPECT_EQ(scanned(g.folder), std::set<std::string>{"_설정.TVR"});
}

}  // namespace
}  // namespace tav
