/*
 * Runs whole sync passes against an in-memory vault and a temporary macro folder, then checks what
 * is left on both sides. A test lays out local files, web items and the bookkeeping (content hash
 * and revision last recorded for a name), runs the pass, and compares the log lines, the files,
 * the vault and the bookkeeping with what it expects. The bookkeeping lives in the fixture and
 * outlasts a pass, so a second run on the same fixture starts from what the first one recorded.
 * Replies that the fake vault would not give by itself come from its hook, which must be set
 * before the run. The order of the log lines is part of most expectations, because it shows the
 * order in which names were handled.
 */
#include "sync/sync_pass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "core/printable.h"
#include "core/utf8.h"
#include "model/storage_support.h"
#include "settings/settings.h"
#include "sync/fake_vault.h"
#include "sync/sync_start.h"
#include "sync/vault_items.h"
#include "tvr/atomic_write.h"
#include "tvr/macro_file.h"

namespace tav {
namespace {

using sync::sha256_hex;
using test::FakeVault;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The tests rely on one tag giving the same bytes on every call, and on different tags giving
// different bytes: expected content and hashes are built again from the tag instead of being kept.
std::string mf(std::string_view tag) {
    return test::macro_file_bytes(tag);
}

// A macro folder, a vault, the bookkeeping, and the settings item already in step, so
// that only the macro files make requests.
struct PassFixture {
    // Declaration order matters in this struct: folder is built from dir, and target from vault,
    // so dir and vault have to be initialised first.
    test::TempFolder dir;
    std::filesystem::path folder = dir / "내 매크로";
    std::shared_ptr<FakeVault> vault = std::make_shared<FakeVault>();
    web::WebTarget target{vault, "https://vault.test"};
    CloudSentMap sent;
    CloudRevMap rev;
    std::string payload = sync::settings_payload(default_settings()).value();
    std::optional<std::filesystem::path> open_file;
    bool dirty = false;
    // The pass gets the address of this flag, so a test can raise it from the vault's hook while a
    // pass is running.
    std::atomic<bool> cancel{false};
    std::size_t requests = 0;

    // Stores the settings item with the same payload that run() passes in, and records its hash
    // and revision 7. Without both records the settings would take part in the pass and add
    // requests and log lines to every expectation.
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
    // Test names are UTF-8 strings, many of them Korean, so they go through path_from_utf8 instead
    // of the platform's narrow encoding.
    [[nodiscard]] std::filesystem::path file(const std::string& name) const {
        return folder / path_from_utf8(name);
    }
    // A missing file gives nullopt, which keeps it apart from a file that exists and is empty.
    [[nodiscard]] std::optional<std::string> content(const std::string& name) const {
        if (!std::filesystem::exists(file(name))) return std::nullopt;
        return test::read_bytes(file(name));
    }
    // Lists one level of the folder, with backups and anything else in it, so a stray file left by
    // a pass shows up in a comparison.
    [[nodiscard]] std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            out.insert(file_name_utf8(e.path()));
        return out;
    }

    // Clears the vault's log first, so request counts and log expectations cover the latest pass
    // alone. The sent and rev maps are handed over as they stand and carry over from one run to
    // the next.
    SyncOutcome run() {
        vault->log.clear();
        sync::SyncPassInput input{"토큰", folder, payload, open_file, dirty, &cancel};
        return sync::sync_pass(target, input, sent, rev, &requests);
    }
    // For passes that should finish. Another outcome is recorded as a failure but does not stop
    // the test, which goes on with an empty Done; tests that expect Failed call run() instead.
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
    // Rows that give only a tag get revision 4, which is why a successful upload over such an item
    // is expected as rev 5.
    std::int64_t rev = 4;
    bool deleted = false;
};

// One row: the state before the pass and the state after it. Strings are tags for mf(), not file
// bytes. The recorded hash and the known revision are separate fields because some rows have one
// without the other, as in row 10.
struct DecisionCase {
    const char* what;
    std::optional<std::string> local;
    std::optional<WebSide> web;
    std::optional<std::string> sent;  // content whose hash is recorded
    std::optional<std::int64_t> known;
    // Expected afterwards.
    std::optional<std::string> local_after;
    std::optional<std::string> copy_after;  // "x (웹에서 가져옴).tvr"
    // nullopt stands both for an item that does not exist and for one that is marked deleted.
    std::optional<std::string> web_after;
    std::optional<std::string> sent_after;
    std::optional<std::int64_t> known_after;
    std::vector<std::string> lines;
};

// Each row sets up x.tvr on both sides and checks files, vault, bookkeeping and log together. Row
// 9, for example: L is here, W is on the web at rev 4, and the record holds the hash of O. Neither
// side matches the record, so W is saved beside the file and uploaded as a new item at rev 1, and
// then L replaces the web's version as rev 5.
TEST(SyncPass, EveryRowOfTheDecisionTable) {
    // Both changed: the web's version goes beside this PC's under a name of its own and up
    // as a new item, then this PC's version replaces the web's.
    const std::vector<std::string> kBothChanged = {
        "x.tvr 이 양쪽에서 바뀌어 웹 것을 x (웹에서 가져옴).tvr 로 옆에 두었습니다",
        "x (웹에서 가져옴).tvr 올림 (rev 1)", "x.tvr 올림 (rev 5)"};
    // The number that opens a description is the row of the table, and variants of a row share it.
    // Some outcomes are easy to miss: a file deleted here comes back from the web (row 1), equal
    // content only updates the record and logs nothing (row 6), and a refused upload with a stale
    // record keeps the old hash but drops the known revision (row 3).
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
        {"9 both changed", "L", WebSide{"W"}, "O", 3, "L", "W", "L", "L", 5, kBothChanged},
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
        {"11 no record at all", "L", WebSide{"W"}, std::nullopt, std::nullopt, "L", "W", "L", "L", 5,
         kBothChanged},
        {"11 no hash, other revision", "L", WebSide{"W"}, std::nullopt, 2, "L", "W", "L", "L", 5,
         kBothChanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each row, so no file, item or record from an earlier row can decide
        // this one.
        PassFixture f;
        const std::string name = "x.tvr";
        // Turns an expected tag into file bytes and keeps nullopt as nullopt, so absence can be
        // compared the same way as content.
        const auto bytes = [](const std::optional<std::string>& tag) {
            return tag ? std::optional(mf(*tag)) : std::nullopt;
        };
        if (c.local) f.local(name, mf(*c.local));
        // The entry is assigned directly, since the row also chooses the deletion flag.
        if (c.web) f.vault->items[name] = {mf(c.web->content), c.web->rev, c.web->deleted};
        if (c.sent) f.sent[name] = sha256_hex(mf(*c.sent));
        if (c.known) f.rev[name] = *c.known;

        const auto done = f.done();
        EXPECT_EQ(done.log_lines, c.lines);
        EXPECT_EQ(f.content(name), bytes(c.local_after));
        EXPECT_EQ(f.content("x (웹에서 가져옴).tvr"), bytes(c.copy_after));
        const auto web = f.vault->items.find(name);
        // A deleted item stays in the map with its content, so finding the name is not enough; the
        // flag decides whether the web still has it.
        const bool web_live = web != f.vault->items.end() && !web->second.deleted;
        EXPECT_EQ(web_live ? std::optional(web->second.content) : std::nullopt, bytes(c.web_after));
        // The record must hold the hash of the content both sides last agreed on, or be gone. A
        // wrong hash here would make the next pass take an unchanged file for a changed one.
        EXPECT_EQ(f.sent.contains(name) ? std::optional(f.sent.at(name)) : std::nullopt,
                  c.sent_after ? std::optional(sha256_hex(mf(*c.sent_after))) : std::nullopt);
        EXPECT_EQ(f.rev.contains(name) ? std::optional(f.rev.at(name)) : std::nullopt, c.known_after);
        // A file that was replaced or removed keeps its last content as backup 1.
        const bool replaced = c.local && c.local_after != c.local;
        // In row 7, L gives way to W and must be found in x.bak1.tvr. In row 9 the local file
        // stays L, so no backup may appear.
        EXPECT_EQ(f.content("x.bak1.tvr"), replaced ? bytes(c.local) : std::nullopt);
    }
}

// Follows one file through two PCs. The first text goes up as rev 1 and A's edit as rev 2. B then
// finds its own edit and A's both different from the recorded hash, so it keeps A's text as a copy
// and uploads its own as rev 3. A's last pass brings both files down, and after that neither PC
// has anything to do.
TEST(SyncPass, AFileChangedOnTwoPcsEndsWithBothVersionsOnBothAndNothingRepeats) {
    PassFixture a;
    PassFixture b;
    // Both members are replaced: requests go through target, while run() and the expectations read
    // the log through vault.
    b.vault = a.vault;
    b.target = a.target;
    a.local("작업.tvr", mf("처음"));
    // A has to run first so that the item exists when B lists the vault. Both then hold the hash
    // of the same text, the common starting point for the conflict below.
    a.done();
    b.done();
    ASSERT_EQ(b.content("작업.tvr"), mf("처음"));

    a.local("작업.tvr", mf("A"));
    b.local("작업.tvr", mf("B"));
    a.done();  // A's edit goes up: the web had not changed
    auto done = b.done();
    EXPECT_THAT(done.log_lines,
                ElementsAre("작업.tvr 이 양쪽에서 바뀌어 웹 것을 작업 (웹에서 가져옴).tvr 로 옆에 두었습니다",
                            "작업 (웹에서 가져옴).tvr 올림 (rev 1)", "작업.tvr 올림 (rev 3)"));
    ASSERT_EQ(done.web_copies.size(), 1u);
    EXPECT_EQ(done.web_copies[0].copy, "작업 (웹에서 가져옴).tvr");
    // A has not touched the file since sending its edit, so B's text simply replaces it, and the
    // copy arrives as a new file.
    a.done();

    const std::set<std::string> both = {"작업.tvr", "작업 (웹에서 가져옴).tvr"};
    for (auto* pc : {&a, &b}) {
        std::set<std::string> macros;
        for (const auto& n : pc->names()) {
            // Backups are left out because the PCs differ in them: A's file was replaced during
            // the test and B's was not.
            if (!tvr::is_backup_name(n)) macros.insert(n);
        }
        EXPECT_EQ(macros, both);
        EXPECT_EQ(pc->content("작업.tvr"), mf("B"));
        EXPECT_EQ(pc->content("작업 (웹에서 가져옴).tvr"), mf("A"));
    }
    EXPECT_EQ(a.content("작업.bak1.tvr"), mf("A")) << "A's version was replaced with a backup";

    // Nothing is left to do on either PC.
    for (auto* pc : {&a, &b, &a, &b}) {
        // Each PC runs twice in turn, to show that a quiet pass leaves nothing behind that would
        // wake the other PC or its own next pass.
        done = pc->done();
        EXPECT_THAT(done.log_lines, IsEmpty());
        EXPECT_TRUE(done.web_copies.empty());
        EXPECT_THAT(pc->vault->log, ElementsAre("GET /api/sync"));
    }
}

// The web's version W already lies beside the file under the copy's name, as after an interrupted
// pass. Local L and web W both differ from the recorded O, so the conflict is met in both passes
// below, and both must use the existing copy.
TEST(SyncPass, AWebCopyThatIsAlreadyBesideTheFileIsNotMadeTwice) {
    PassFixture f;
    f.local("작업.tvr", mf("L"));
    f.local("작업 (웹에서 가져옴).tvr", mf("W"));
    f.vault->put("작업.tvr", mf("W"), 4);
    f.sent["작업.tvr"] = sha256_hex(mf("O"));
    // A quota refusal of the first attempt leaves the copy on this PC only.
    f.vault->hook = [&](const web::HttpRequest& r) -> std::optional<test::CannedReply> {
        // run() clears the log, so this counts the uploads of the current pass, not those of the
        // whole test.
        if (r.method == "PUT" && f.vault->count("PUT") == 1) return test::CannedReply{429, ""};
        return std::nullopt;
    };
    auto done = f.done();
    EXPECT_TRUE(done.daily_limit);
    // The order protects the web's version: until its copy is stored as an item of its own, the
    // original item must still hold W.
    EXPECT_EQ(f.vault->items.at("작업.tvr").content, mf("W")) << "not replaced before the copy is up";
    f.vault->hook = nullptr;
    done = f.done();
    EXPECT_THAT(done.log_lines,
                ::testing::Contains(
                    "작업.tvr 이 양쪽에서 바뀌어 웹 것을 작업 (웹에서 가져옴).tvr 로 옆에 두었습니다"));
    // This is the name a second copy would take if the identical content in the first were not
    // recognised.
    EXPECT_FALSE(std::filesystem::exists(f.file("작업 (웹에서 가져옴) (2).tvr")));
    EXPECT_EQ(f.vault->items.at("작업.tvr").content, mf("L"));
    EXPECT_EQ(f.vault->items.at("작업 (웹에서 가져옴).tvr").content, mf("W"));
}

// The removed file moves to backup 1 and the older backups move down by one: now goes to bak1, b1
// to bak2 and b2 to bak3, while b3 falls off the end.
TEST(SyncPass, WebDeletionLeavesBackupsThreeDeep) {
    PassFixture f;
    f.local("a.tvr", "now");
    f.local("a.bak1.tvr", "b1");
    f.local("a.bak2.tvr", "b2");
    f.local("a.bak3.tvr", "b3");
    f.vault->items["a.tvr"] = {"now", 6, true};
    // The recorded hash matches the local file, so nothing was changed here since the last pass.
    // With a different hash the file would be uploaded again instead of removed.
    f.sent["a.tvr"] = sha256_hex("now");
    f.rev["a.tvr"] = 6;
    const auto done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre("a.tvr 은 웹에서 지워져 여기서도 치웠습니다 (백업 있음)"));
    EXPECT_FALSE(f.content("a.tvr"));
    EXPECT_EQ(f.content("a.bak1.tvr"), "now");
    EXPECT_EQ(f.content("a.bak2.tvr"), "b1");
    EXPECT_EQ(f.content("a.bak3.tvr"), "b2");
    // The hash goes with the file, but the revision of the deleted item stays known.
    EXPECT_FALSE(f.sent.contains("a.tvr"));
    EXPECT_EQ(f.rev.at("a.tvr"), 6);
}

TEST(SyncPass, FallbackListingTreatsDeletedItemsAsLiveAndAFolderThatIsMissingIsMade) {
    PassFixture f;
    // Removes the folder that the fixture made; the download below succeeds only if the pass
    // creates it again.
    std::filesystem::remove_all(f.folder);
    f.vault->sync_path_missing = true;
    f.vault->items["a.tvr"] = {mf("A"), 3, true};
    // The older service lists the item with a deletion flag it does not mean, and serves it.
    f.vault->hook = [](const web::HttpRequest& r) -> std::optional<test::CannedReply> {
        if (r.url.ends_with("/api/vault/a.tvr")) return test::CannedReply{200, mf("A"), {{"x-rev", "3"}}};
        return std::nullopt;
    };
    const auto done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre("a.tvr 을 가져왔습니다 (rev 3)"));
    EXPECT_EQ(f.content("a.tvr"), mf("A"));
    // The second listing is requested only after the first path turns out to be missing, and the
    // item is fetched in spite of its deletion flag.
    EXPECT_THAT(f.vault->log, ElementsAre("GET /api/sync", "GET /api/vault", "GET /api/vault/a.tvr"));
}

// Without a usable listing the pass cannot tell a new file from a changed or deleted one, so it
// must end as Failed with the bookkeeping as it was. The cases cover a refusal, an entry without
// its other fields, a repeated key and a broken connection.
TEST(SyncPass, NoListingFailsAndTouchesNothing) {
    struct Case {
        const char* what;
        // A status of 0 with an error text stands for a connection that gave no reply.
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
        // A fatal check, because std::get on the next line throws if the outcome is another
        // alternative.
        ASSERT_TRUE(std::holds_alternative<sync_outcome::Failed>(outcome));
        EXPECT_EQ(std::get<sync_outcome::Failed>(outcome).message, c.message);
        EXPECT_EQ(f.sent, sent_before);
        // The listing is the only request. A 500 is not taken for a missing path, so the older
        // listing is not tried either.
        EXPECT_EQ(f.vault->log.size(), 1u);
    }
}

// Names are handled in order: a.tvr goes up, b.tvr meets the limit, c.tvr is left without a
// request or a line of its own, and d.tvr is still fetched, since a download does not count
// against the storage limit.
TEST(SyncPass, ADailyLimitMidPassStopsLaterUploadsButNotDownloads) {
    PassFixture f;
    f.local("a.tvr", mf("A"));
    f.local("b.tvr", mf("B"));
    f.local("c.tvr", mf("C"));
    f.vault->put("d.tvr", mf("D"), 2);
    f.vault->hook = [](const web::HttpRequest& r) -> std::optional<test::CannedReply> {
        // Upload addresses carry a query, so the question mark ties the match to the end of the
        // name.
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
    // A refused upload leaves no hash, so b.tvr does not look as if it were in step at the next
    // pass.
    EXPECT_FALSE(f.sent.contains("b.tvr"));
}

// Item names come from the web and turn into file names, so each one is checked before it is
// fetched. The list holds names that Windows would redirect, shorten or run, and names that would
// leave the folder. The names put afterwards that must pass sit close to the refused ones, to
// catch a check that refuses too much.
TEST(SyncPass, HostileAndInvalidWebNamesWriteNothing) {
    PassFixture f;
    // Device names are reserved on Windows in either letter case, with an extension after them
    // (nul.txt.tvr) and with the superscript digits. Trailing spaces and dots are dropped by
    // Windows, so such a name would end up as another file.
    const std::vector<std::string> invalid = {
        "x.lnk",
        "x.url",
        "run.exe",
        "CON.tvr",
        "com1.tvr",
        "LPT¹.tvr",
        "con .tvr",
        "a:b.tvr",
        "x.tvr ",
        "x.tvr.",
        "../x.tvr",
        "..\\x.tvr",
        "sub/x.tvr",
        "x.tvr\x01",
        "nul.txt.tvr",
        std::string(240, 'a') + ".tvr",
        // A generated 8.3 alias would write to the file it stands for.
        "REPORT~1.tvr",
        "ab~12.TVR",
        "~1.tvr",
        // No stem: its copies and backups would not end in ".tvr".
        ".tvr",
    };
    for (const auto& name : invalid) f.vault->put(name, "EVIL", 1);
    f.vault->put("T\x1b[2J.tvr", "EVIL", 1);  // twins that differ only in case
    f.vault->put("t\x1b[2J.tvr", "EVIL", 1);
    // The near misses: a space before the extension is fine when the stem is no device name, COM0
    // is not taken for one, and the extension may be in upper case.
    f.vault->put("x .tvr", mf("ok1"), 1);
    f.vault->put("COM0.tvr", mf("ok2"), 1);
    f.vault->put("작업.TVR", mf("ok3"), 1);
    f.vault->put("보고서~1.tvr", mf("ok4"), 1);  // too long for an alias
    f.vault->put("a~b.tvr", mf("ok5"), 1);
    const auto done = f.done();
    for (const auto& name : invalid) {
        EXPECT_THAT(done.log_lines,
                    ::testing::Contains(printable_text(name) + " 은 파일 이름으로 사용할 수 없습니다."))
            << name;
        EXPECT_FALSE(f.sent.contains(name));
    }
    // Printing a line a second time changes nothing, so control characters from a web name, such
    // as the escape sequence above, cannot reach the log.
    for (const auto& line : done.log_lines)
        EXPECT_EQ(printable_text(line), line) << "the log shows what it gets";
    EXPECT_EQ(f.names(),
              (std::set<std::string>{"x .tvr", "COM0.tvr", "작업.TVR", "보고서~1.tvr", "a~b.tvr"}));
    // The fixture's folder lies directly inside dir, so "../x.tvr" would have landed here.
    EXPECT_FALSE(std::filesystem::exists(f.dir / "x.tvr")) << "nothing outside the folder";
    // Five is the number of valid names. The two names with the escape sequence are not fetched
    // either.
    EXPECT_EQ(f.vault->count("GET /api/vault/"), 5u) << "invalid names are not even fetched";
}

// The check leaves room for more than the name itself. In the second line the path is 233 units of
// folder, a separator and a 10-unit name, 244 in all, and it is still refused; with the shorter
// folder it comes to 214 and passes.
TEST(SyncPass, ALongFolderLeavesNoRoomForANameThatWouldNotFitWindowsPaths) {
    EXPECT_TRUE(sync::fits_windows_path("C:/Users/a/Documents/tavrune", "작업.tvr"));
    EXPECT_FALSE(sync::fits_windows_path("C:/" + std::string(230, 'f'), "작업작업작업.tvr"));
    EXPECT_TRUE(sync::fits_windows_path("C:/" + std::string(200, 'f'), "작업작업작업.tvr"));
    EXPECT_FALSE(sync::fits_windows_path("C:/f", std::string(236, 'a') + ".tvr")) << "one name, 255 at most";
}

// On a folder that folds case the second download would overwrite the first. A.tvr sorts before
// a.tvr and takes the name; the other item is skipped, gets no record and is reported again on the
// next pass.
TEST(SyncPass, NamesThatDifferOnlyInCaseAreOneFile) {
    PassFixture f;
    f.vault->put("A.tvr", mf("upper"), 2);
    f.vault->put("a.tvr", mf("lower"), 3);
    auto done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre("A.tvr 을 가져왔습니다 (rev 2)",
                                            "a.tvr 은 대소문자만 다른 A.tvr 과 겹쳐 건너뜁니다"));
    EXPECT_EQ(f.names(), std::set<std::string>{"A.tvr"});
    EXPECT_EQ(f.content("A.tvr"), mf("upper"));
    EXPECT_FALSE(f.sent.contains("a.tvr"));

    // The next pass leaves it in step and keeps reporting the twin.
    done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre("a.tvr 은 대소문자만 다른 A.tvr 과 겹쳐 건너뜁니다"));
    EXPECT_EQ(f.content("A.tvr"), mf("upper"));
}

// The bookkeeping goes by the item's spelling and the disk by the file's. Report.TVR must be
// paired with report.tvr, found unchanged through the record kept under the item's name, and
// replaced without being renamed; its backup keeps the file's spelling as well.
TEST(SyncPass, ALocalFileMatchesItsItemWhateverTheLetterCase) {
    PassFixture f;
    f.local("Report.TVR", mf("old"));
    f.sent["report.tvr"] = sha256_hex(mf("old"));
    f.rev["report.tvr"] = 1;
    f.vault->put("report.tvr", mf("new"), 2);
    const auto done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre("report.tvr 을 가져왔습니다 (rev 2)"));
    // The existing file is replaced, through the table, under its own name.
    EXPECT_EQ(f.names(), (std::set<std::string>{"Report.TVR", "Report.bak1.TVR"}));
    EXPECT_EQ(f.content("Report.TVR"), mf("new"));
    EXPECT_EQ(f.vault->count("PUT"), 0u) << "no second item for the same file";
}

TEST(SyncPass, ALocalFileOverTheLimitIsSkippedWithoutReading) {
    PassFixture f;
    // One byte over the limit. The padding is no macro file, yet the line speaks of the size, so
    // the size is judged first.
    f.local("big.tvr", std::string(sync::UPLOAD_LIMIT + 1, 'x'));
    std::string fits = mf("fits");  // bytes after the gzip member are not read
    // Padded to exactly the limit, which is still allowed. The valid content at the front keeps it
    // readable as a macro file.
    fits.resize(sync::UPLOAD_LIMIT, 'y');
    f.local("fits.tvr", fits);
    const auto done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre("big.tvr 올리지 못함: 파일이 너무 큽니다 (1.0MB · 한도 1MB).",
                                            "fits.tvr 올림 (rev 1)"));
    EXPECT_EQ(f.vault->count("PUT"), 1u);
}

// Neither content is a valid macro file, and still the only line is about unsaved changes, so that
// check comes before the content is judged. The item is spelled .TVR and the open file .tvr, which
// shows that the open file is recognised across letter case.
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

// Here the open file has no unsaved changes, so it may be replaced. The outcome then names its
// path, because the editor still holds the old content.
TEST(SyncPass, ADownloadOfTheOpenFileAsksTheEngineToReopenIt) {
    PassFixture f;
    f.local("작업.tvr", mf("old"));
    f.sent["작업.tvr"] = sha256_hex(mf("old"));
    f.open_file = f.file("작업.tvr");
    f.vault->put("작업.tvr", mf("new"), 5);
    const auto done = f.done();
    EXPECT_EQ(done.reopen, f.file("작업.tvr"));
    EXPECT_EQ(f.content("작업.tvr"), mf("new"));
    EXPECT_TRUE(done.downloaded.empty()) << "a file this PC had is no new file";
}

TEST(SyncPass, AThousandUnchangedFilesCostOneRequest) {
    PassFixture f;
    for (int i = 0; i < 1000; ++i) {
        // The contents are plain text, not macro files. Equal hashes settle the matter before a
        // file is read as a macro, so none of them may produce a line.
        const std::string name = "매크로 " + std::to_string(i) + ".tvr";
        const std::string content = "내용 " + std::to_string(i);
        f.local(name, content);
        f.vault->put(name, content, i + 1);
        f.sent[name] = sha256_hex(content);
        f.rev[name] = i + 1;
    }
    const auto done = f.done();
    EXPECT_THAT(done.log_lines, IsEmpty());
    // The one request is the listing; its entries are enough to see that nothing changed.
    EXPECT_EQ(f.requests, 1u);
    EXPECT_THAT(f.vault->log, ElementsAre("GET /api/sync"));
}

// The flag is looked at between requests. The download under way is finished and its file written,
// and the pass still ends as Done with what it achieved; b.tvr and c.tvr are not asked for.
TEST(SyncPass, CancellingStopsBeforeTheNextRequest) {
    PassFixture f;
    for (const auto* n : {"a.tvr", "b.tvr", "c.tvr"}) f.vault->put(n, mf("W"), 1);
    f.vault->hook = [&](const web::HttpRequest& r) -> std::optional<test::CannedReply> {
        if (r.url.ends_with("/a.tvr")) f.cancel = true;  // the user quits while a.tvr comes
        return std::nullopt;
    };
    const auto done = f.done();
    EXPECT_THAT(f.vault->log, ElementsAre("GET /api/sync", "GET /api/vault/a.tvr"));
    EXPECT_EQ(f.names(), std::set<std::string>{"a.tvr"});

    // Quitting before the listing: nothing at all is sent.
    f.vault->hook = nullptr;
    // The flag is still set from the first run, so this pass stops before it has a listing and has
    // nothing to report but Failed.
    const auto outcome = f.run();
    EXPECT_TRUE(std::holds_alternative<sync_outcome::Failed>(outcome));
    EXPECT_THAT(f.vault->log, IsEmpty());
}

// Backups belong to one PC and are passed over in both directions, without a log line. The names
// cover a backup of a backup, upper case and a number above three.
TEST(SyncPass, BackupsNeverTravel) {
    PassFixture f;
    f.local("a.tvr", mf("A"));
    for (const auto* backup : {"a.bak1.tvr", "a.bak2.tvr", "a.bak1.bak1.tvr", "B.BAK3.TVR", "c.bak12.tvr"})
        f.local(backup, mf("old"));
    f.vault->put("d.bak1.tvr", mf("theirs"), 2);  // put there by an older version
    // For an ordinary file, a deleted item whose recorded hash matches the local content means
    // removing the file. Here that must not happen.
    f.vault->items["c.bak12.tvr"] = {mf("old"), 3, true};
    f.sent["c.bak12.tvr"] = sha256_hex(mf("old"));
    f.sent["d.bak1.tvr"] = sha256_hex(mf("mine"));
    const auto done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre("a.tvr 올림 (rev 1)"));
    // A new item is sent with revision 0 and without force.
    EXPECT_THAT(f.vault->log, ElementsAre("GET /api/sync", "PUT /api/vault/a.tvr?rev=0&force=false"));
    EXPECT_FALSE(f.content("d.bak1.tvr"));
    EXPECT_TRUE(f.content("c.bak12.tvr")) << "a deletion on the web does not reach a backup";
    EXPECT_EQ(f.vault->items.at("d.bak1.tvr").content, mf("theirs"));
}

// A damaged file must not spread. Whichever side is unreadable, both sides and the bookkeeping
// stay as they were, and one line says why. In the third case both sides changed, and even then no
// copy of the web's version is made.
TEST(SyncPass, AFileThatDoesNotReadIsNeverSentAndNeverWrittenOverOneThatDoes) {
    const std::string good = mf("좋음");
    // The first half of a valid file, as if writing or transfer had broken off.
    const std::string cut = good.substr(0, good.size() / 2);
    struct Case {
        const char* what;
        std::optional<std::string> local;
        std::optional<std::string> web;
        std::optional<std::string> sent;
        // Only the start of the line; the reason that follows it is not compared.
        std::string line;
    };
    const std::vector<Case> cases = {
        {"damaged here, web unchanged", cut, good, good,
         "x.tvr 은 매크로 파일로 읽히지 않아 올리지 않았습니다: "},
        {"damaged here, never sent", cut, std::nullopt, std::nullopt,
         "x.tvr 은 매크로 파일로 읽히지 않아 올리지 않았습니다: "},
        {"damaged here, changed on the web too", cut, mf("웹"), good,
         "x.tvr 은 매크로 파일로 읽히지 않아 올리지 않았습니다: "},
        {"damaged on the web, unchanged here", good, cut, good,
         "x.tvr 은 웹 것이 매크로 파일로 읽히지 않아 받지 않았습니다: "},
        {"damaged on the web, new here", std::nullopt, cut, std::nullopt,
         "x.tvr 은 웹 것이 매크로 파일로 읽히지 않아 받지 않았습니다: "},
        {"not a macro file on the web", good, std::string(R"({"hello":1})"), good,
         "x.tvr 은 웹 것이 매크로 파일로 읽히지 않아 받지 않았습니다: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PassFixture f;
        if (c.local) f.local("x.tvr", *c.local);
        if (c.web) f.vault->put("x.tvr", *c.web, 4);
        if (c.sent) f.sent["x.tvr"] = sha256_hex(*c.sent);
        // The web is at revision 4, so the known revision does not match. In the first case it is
        // the recorded hash alone that shows the web as unchanged.
        if (c.sent) f.rev["x.tvr"] = 3;
        const auto sent_before = f.sent;
        const auto done = f.done();
        // Fatal, because the next line reads the first element.
        ASSERT_EQ(done.log_lines.size(), 1u);
        EXPECT_TRUE(done.log_lines[0].starts_with(c.line)) << done.log_lines[0];
        EXPECT_EQ(f.vault->count("PUT"), 0u);
        EXPECT_EQ(f.content("x.tvr"), c.local);
        EXPECT_FALSE(f.content("x (웹에서 가져옴).tvr"));
        EXPECT_EQ(f.vault->items.contains("x.tvr") ? std::optional(f.vault->items.at("x.tvr").content)
                                                   : std::nullopt,
                  c.web);
        EXPECT_EQ(f.sent, sent_before);
    }
}

// Three limits of case matching. An item prefers the file with exactly its name over a twin, a
// deleted item does not occupy a name, and ß does not match SS although upper-casing turns one
// into the other.
TEST(SyncPass, CaseTwinsUseTheExactlyNamedFileAndDeletedEntriesHideNothing) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> local;
        std::vector<std::tuple<std::string, std::string, bool>> web;  // name, tag, deleted
        std::map<std::string, std::string> web_after;                 // live items
        std::set<std::string> names_after;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"the item's own file is sent, its twin reported",
         {{"A.tvr", "upper"}, {"a.tvr", "lower"}},
         {{"a.tvr", "old", false}},
         {{"a.tvr", "lower"}},
         {"A.tvr", "a.tvr"},
         {"a.tvr 올림 (rev 2)", "A.tvr 은 대소문자만 다른 a.tvr 과 겹쳐 건너뜁니다"}},
        {"a deleted twin does not hide the live item",
         {},
         {{"A.tvr", "gone", true}, {"a.tvr", "live", false}},
         {{"a.tvr", "live"}},
         {"a.tvr"},
         {"a.tvr 을 가져왔습니다 (rev 1)"}},
        {"letters whose upper case is longer are not twins",
         {{"Straße.tvr", "street"}},
         {{"STRASSE.tvr", "shout", false}},
         {{"STRASSE.tvr", "shout"}, {"Straße.tvr", "street"}},
         {"STRASSE.tvr", "Straße.tvr"},
         {"STRASSE.tvr 을 가져왔습니다 (rev 1)", "Straße.tvr 올림 (rev 1)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PassFixture f;
        for (const auto& [name, tag] : c.local) f.local(name, mf(tag));
        // On a folder that folds case the second write goes into the first file, so fewer names
        // are found than were written.
        if (f.names().size() != c.local.size()) {
            // Windows' folders fold case: the twins are one file there.
            std::printf("skipped here (the folder folds case): %s\n", c.what);
            continue;
        }
        for (const auto& [name, tag, deleted] : c.web) {
            f.vault->items[name] = {mf(tag), 1, deleted};
            f.sent[name] = sha256_hex(mf(tag));  // in step at the last pass
            f.rev[name] = 1;
        }
        const auto done = f.done();
        EXPECT_EQ(done.log_lines, c.lines);
        // Built by looking up each live item's content among the case's tags. Content that matches
        // no tag leaves the name out, so the comparison below fails instead of passing over it.
        std::map<std::string, std::string> live;
        for (const auto& [name, entry] : f.vault->items) {
            if (entry.deleted || name == sync::SETTINGS_ITEM_NAME) continue;
            for (const auto& [n, tag, d] : c.web) {
                if (mf(tag) == entry.content) live[name] = tag;
            }
            for (const auto& [n, tag] : c.local) {
                if (mf(tag) == entry.content) live[name] = tag;
            }
        }
        EXPECT_EQ(live, c.web_after);
        EXPECT_EQ(f.names(), c.names_after);
    }
}

// An upload only reads the file, so its own path has to fit and nothing more. A download writes
// under a longer temporary name first, so the same file can be sent but not replaced.
TEST(SyncPass, AFileNearThePathLimitIsSentAndOnlyWritesCountTheTemporaryName) {
    PassFixture f;
    // The file's own path fits; with the suffix of a download's temporary name it would not.
    const std::size_t folder_units = utf8_char_count(path_to_utf8(f.folder));
    // Keeps the subtraction below from wrapping around: the stem is 244 minus the folder's length,
    // at least 45 here.
    ASSERT_LT(folder_units, 200u);
    // Folder, separator, stem and extension add up to 249 units, ten short of 259: enough for the
    // file itself but not for the temporary suffix.
    const std::string name = std::string(259 - folder_units - 1 - 4 - 10, 'n') + ".tvr";
    ASSERT_FALSE(sync::fits_windows_path(f.folder, name));
    f.local(name, mf("long"));
    auto done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre(name + " 올림 (rev 1)"));

    // A change on the web cannot be written through the temporary name: said, not tried.
    f.vault->put(name, mf("web"), 5);
    done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre(name + " 은 파일 이름으로 사용할 수 없습니다."));
    EXPECT_EQ(f.content(name), mf("long"));
}

// Both backup names are links to a path outside the folder that does not exist. Writing the backup
// by opening a.bak1.tvr would create that outside file; the link itself has to be moved or
// replaced.
TEST(SyncPass, SyncWritesNeverFollowALinkOutOfTheFolder) {
    PassFixture f;
    const auto outside = f.dir / "밖.tvr";
    f.local("a.tvr", mf("old"));
    f.sent["a.tvr"] = sha256_hex(mf("old"));
    f.vault->put("a.tvr", mf("new"), 3);
    std::error_code ec;
    std::filesystem::create_symlink(outside, f.file("a.bak1.tvr"), ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    std::filesystem::create_symlink(outside, f.file("a.bak2.tvr"), ec);
    const auto done = f.done();
    EXPECT_THAT(done.log_lines, ElementsAre("a.tvr 을 가져왔습니다 (rev 3)"));
    // symlink_status does not follow links, so this looks at the outside path itself.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside)))
        << "nothing was written through a link";
    EXPECT_EQ(f.content("a.tvr"), mf("new"));
    EXPECT_FALSE(std::filesystem::is_symlink(f.file("a.bak1.tvr")));
    EXPECT_EQ(f.content("a.bak1.tvr"), mf("old"));
}

// Calls the scan directly, without a pass. A folder named like a macro file, another extension,
// the settings item's own name and a link are all left out, while the extension counts in any
// letter case. If the link cannot be made, the expected result is the same.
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

    // A second fixture, because on a folder that folds case _설정.tvr and _설정.TVR would be one file.
    // Only the exact spelling is kept for the settings.
    PassFixture g;
    g.local("_설정.TVR", "an ordinary item");
    EXPECT_EQ(scanned(g.folder), std::set<std::string>{"_설정.TVR"});
}

}  // namespace
}  // namespace tav
