/*
 * Runs the settings item's sync step against the in-memory vault, checking which requests it makes
 * and what it records. The outcome depends on how the local payload, the web copy and the recorded
 * hash and revision compare: do nothing, record, fetch, upload or merge. Each test prepares these
 * in a SettingsFixture, calls run, then reads the vault's log, the sent and rev maps and
 * pass.done. Records and results carry over between runs, so a second run acts as the next pass,
 * and tests clear the log or done where they need a fresh view.
 */
#include "sync/settings_item.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "settings/settings.h"
#include "sync/fake_vault.h"
#include "sync/sync_start.h"

namespace tav {
namespace {

using sync::sha256_hex;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string S(sync::SETTINGS_ITEM_NAME);
// The name's Korean letters as percent-encoded UTF-8. FakeVault logs the path undecoded, so
// expectations need this form, while items are keyed by the decoded S.
const std::string kItemPath = "/api/vault/_%EC%84%A4%EC%A0%95.tvr";

// All other keys keep their defaults, so a payload built from this differs from the default one in
// a single setting.
Settings with(std::string_view key, Json value) {
    Settings s = default_settings();
    s[std::string(key)] = std::move(value);
    return s;
}

// The exact text matters: the hashes put in sent are taken over it, so two payloads with equal
// settings but different text count as different there.
std::string payload_of(const Settings& s) {
    return sync::settings_payload(s).value();
}

// The pass holds plain pointers to target, sent and rev in this same object, so a copied fixture
// would still work on the original's records.
struct SettingsFixture {
    std::shared_ptr<test::FakeVault> vault = std::make_shared<test::FakeVault>();
    web::WebTarget target{vault, "https://vault.test"};
    // Hash of the content recorded at the last pass; comparing it with both sides tells which of
    // them changed since.
    CloudSentMap sent;
    CloudRevMap rev;
    sync::SyncPass pass;
    // False when the local payload merely stands for a settings file that did not read, so it must
    // not win over the account's.
    bool known = true;
    // The settings both sides last agreed on, used as the base of a merge; empty when none are
    // known.
    std::optional<Json> synced;
    SettingsFixture() {
        pass.target = &target;
        pass.token = "토큰";
        pass.cloud_sent = &sent;
        pass.cloud_rev = &rev;
    }
    // Builds the listing entry straight from the vault's map, so no listing request shows up in
    // the log. With no item on the web the pass gets a null entry.
    void run(const std::string& payload) {
        std::optional<sync::Item> entry;
        if (const auto it = vault->items.find(S); it != vault->items.end()) {
            entry = sync::Item{S, it->second.rev, 0, sha256_hex(it->second.content), 0, it->second.deleted};
        }
        sync::sync_settings_item(pass, entry ? &*entry : nullptr,
                                 sync::LocalSettings{payload, known, synced ? &*synced : nullptr});
    }
};

// The first upload names revision 0 because the vault has nothing, and is stored as 1. After the
// deletion the local hash still equals the record, yet the item is sent again, with rev=1 as the
// vault requires.
TEST(SettingsItem, Row1NoWebItemOrADeletedOneIsUploaded) {
    SettingsFixture f;
    const std::string local = payload_of(default_settings());
    f.run(local);
    EXPECT_THAT(f.vault->log, ElementsAre("PUT " + kItemPath + "?rev=0&force=false"));
    EXPECT_EQ(f.sent.at(S), sha256_hex(local));

    // Deleted on the web: uploaded again whatever the record says, with the known revision.
    f.vault->items[S].deleted = true;
    f.vault->log.clear();
    f.run(local);
    EXPECT_THAT(f.vault->log, ElementsAre("PUT " + kItemPath + "?rev=1&force=false"));
    EXPECT_FALSE(f.vault->items[S].deleted);
}

// With equal hashes on both sides nothing is transferred: the first run only notes the hash and
// revision 6, and the second finds everything in place and stays silent.
TEST(SettingsItem, Rows2And3OnlyRecord) {
    SettingsFixture f;
    const std::string local = payload_of(default_settings());
    f.vault->put(S, local, 6);
    f.run(local);  // row 3: same content, no record yet
    EXPECT_THAT(f.vault->log, IsEmpty());
    EXPECT_EQ(f.sent.at(S), sha256_hex(local));
    EXPECT_EQ(f.rev.at(S), 6);
    f.run(local);  // row 2
    EXPECT_THAT(f.vault->log, IsEmpty());
    EXPECT_THAT(f.pass.done.log_lines, IsEmpty());
}

// With no record the differing web copy wins over the local defaults. The pass does not apply it
// but leaves it in done.settings, and records the web text's hash and revision.
TEST(SettingsItem, Row4TheWebSettingsAreFetchedForTheEngine) {
    SettingsFixture f;
    const std::string web = payload_of(with("turbo_cps", 20));
    f.vault->put(S, web, 3);
    f.run(payload_of(default_settings()));  // first pass after sign-in: no record
    EXPECT_THAT(f.vault->log, ElementsAre("GET " + kItemPath));
    ASSERT_TRUE(f.pass.done.settings);
    EXPECT_EQ(f.pass.done.settings->at("turbo_cps"), 20);
    EXPECT_FALSE(f.pass.done.settings->contains("macro_dir"));
    EXPECT_THAT(f.pass.done.log_lines, ElementsAre("설정을 가져왔습니다"));
    EXPECT_EQ(f.sent.at(S), sha256_hex(web));
    EXPECT_EQ(f.rev.at(S), 3);
}

// The two texts hash differently, so only comparing the settings themselves shows that they agree.
// The hash recorded is the local text's, and no settings are handed on.
TEST(SettingsItem, Row4ADifferenceInFormOnlyIsRecorded) {
    SettingsFixture f;
    // Another macro_dir and a default written out: equal once both are normalised.
    Json web_file = Json::object();
    web_file["version"] = "13.0.0";
    web_file["settings"] = Json{{"macro_dir", "D:/다른"}, {"theme", "dark"}};
    web_file["macros"] = Json::array();
    f.vault->put(S, json_write(web_file), 8);
    const std::string local = payload_of(default_settings());
    f.run(local);
    EXPECT_FALSE(f.pass.done.settings);
    EXPECT_THAT(f.pass.done.log_lines, IsEmpty());
    EXPECT_EQ(f.sent.at(S), sha256_hex(local));
    EXPECT_EQ(f.rev.at(S), 8);
}

TEST(SettingsItem, Row5ALocalChangeIsUploadedUnlessItEqualsTheWebCopy) {
    SettingsFixture f;
    const std::string old_web = payload_of(default_settings());
    f.vault->put(S, old_web, 4);
    f.sent[S] = sha256_hex(old_web);
    f.rev[S] = 2;  // the web copy is as recorded, the revision is not
    f.run(payload_of(with("theme", "light")));
    // The GET lets the contents be compared before anything is sent. The PUT then names the
    // recorded revision 2, the vault holds 4, and it answers 409.
    EXPECT_THAT(f.vault->log, ElementsAre("GET " + kItemPath, "PUT " + kItemPath + "?rev=2&force=false"));
    EXPECT_THAT(f.pass.done.log_lines, ElementsAre("_설정.tvr 올리지 못함: 다른 곳에서 바뀌었습니다"));
    EXPECT_FALSE(f.rev.contains(S)) << "a conflict forgets the revision";

    // A local payload that differs only in form is recorded, not uploaded.
    SettingsFixture g;
    g.vault->put(S, old_web, 4);
    g.sent[S] = sha256_hex(old_web);
    Json local_file = Json::object();
    local_file["version"] = "14.1.2";
    local_file["settings"] = Json{{"font_size", 10}};
    local_file["macros"] = Json::array();
    const std::string local = json_write(local_file);
    g.run(local);
    EXPECT_THAT(g.vault->log, ElementsAre("GET " + kItemPath));
    EXPECT_EQ(g.sent.at(S), sha256_hex(local));
    EXPECT_EQ(g.rev.at(S), 4);
}

// A three-way merge: the base is the defaults, the web changed theme and run_key2, this side
// changed font_size and run_key2. With the base known, the result keeps blue, 14 and f7.
TEST(SettingsItem, Row6BothChangedMergesOverTheWebsCurrentSettingsAndSettlesInOnePass) {
    struct Case {
        const char* what;
        // Either 4 or nothing, while the vault holds 5. The upload must name rev=5 in every case,
        // so it has to use the web's current revision, not the recorded one.
        std::optional<std::int64_t> known_rev;  // a refusal earlier forgot the revision
        bool base_known;
    };
    for (const auto& c : std::vector<Case>{{"record intact", 4, true},
                                           {"revision forgotten after a refusal", std::nullopt, true},
                                           {"no agreed settings known", 4, false}}) {
        SCOPED_TRACE(c.what);
        SettingsFixture f;
        Settings base = default_settings();
        Settings web = with("theme", "blue");  // changed on the other PC
        web["run_key2"] = "f7";
        f.vault->put(S, payload_of(web), 5);
        // The base's hash matches neither side, which is what marks both as changed.
        f.sent[S] = sha256_hex(payload_of(base));
        if (c.known_rev) f.rev[S] = *c.known_rev;
        if (c.base_known) f.synced = base;
        Settings local = with("font_size", json_uint(14));  // changed here
        local["run_key2"] = "f7";                           // the same change on both
        f.run(payload_of(local));
        EXPECT_THAT(f.vault->log, ElementsAre("GET " + kItemPath, "PUT " + kItemPath + "?rev=5&force=false"));
        const auto up = sync::read_received_settings(f.vault->items.at(S).content);
        // Two layers to check before using **up: whether the file could be read, and whether it
        // held any settings.
        ASSERT_TRUE(up && *up);
        EXPECT_EQ((**up).at("font_size"), 14);
        EXPECT_EQ((**up).at("run_key2"), "f7");
        // Without the agreed settings every local key counts as changed here.
        EXPECT_EQ((**up).at("theme"), c.base_known ? "blue" : "dark");
        if (c.base_known) {
            ASSERT_TRUE(f.pass.done.settings);
            EXPECT_EQ(f.pass.done.settings->at("theme"), "blue");
            EXPECT_THAT(f.pass.done.log_lines, ElementsAre("_설정.tvr 올림 (rev 6)", "설정을 가져왔습니다"));
        }
        // The merged result becomes the agreed settings, so the next merge starts from it.
        ASSERT_TRUE(f.pass.done.settings_synced);
        EXPECT_EQ(f.pass.done.settings_synced->at("font_size"), 14);

        // The engine takes the merged settings: the next pass finds both sides agreeing.
        Settings applied = local;
        // Applies only the keys handed over, on top of the local ones; when none were handed over,
        // local already is the result.
        if (f.pass.done.settings)
            for (const auto& [key, value] : f.pass.done.settings->items()) applied[key] = value;
        f.vault->log.clear();
        f.pass.done = {};
        // This pass is silent only if the applied settings give a payload that matches what was
        // recorded, so a merge that kept uploading would show here.
        f.run(payload_of(applied));
        EXPECT_THAT(f.vault->log, IsEmpty());
        EXPECT_THAT(f.pass.done.log_lines, IsEmpty());
    }
}

// In the first case the web matches the record and only the local side differs, which would
// normally mean an upload. With known false the account's copy is fetched instead, whatever the
// record says.
TEST(SettingsItem, SettingsThatStandForAFileThatDidNotReadNeverReplaceTheAccounts) {
    struct Case {
        const char* what;
        std::optional<std::string> sent;  // content recorded at the last pass
    };
    const std::string account = payload_of(with("theme", "light"));
    const std::string defaults = payload_of(default_settings());
    for (const auto& c : std::vector<Case>{{"web unchanged since the record", account},
                                           {"both changed", payload_of(with("theme", "blue"))},
                                           {"never recorded", std::nullopt}}) {
        SCOPED_TRACE(c.what);
        SettingsFixture f;
        f.known = false;
        f.vault->put(S, account, 5);
        if (c.sent) f.sent[S] = sha256_hex(*c.sent);
        f.rev[S] = 5;
        f.run(defaults);
        EXPECT_THAT(f.vault->log, ElementsAre("GET " + kItemPath));
        EXPECT_EQ(f.vault->items.at(S).content, account);
        ASSERT_TRUE(f.pass.done.settings);
        EXPECT_EQ(f.pass.done.settings->at("theme"), "light") << "this PC takes the account's";
    }

    // An account without settings of its own gets them: nothing of its is replaced.
    SettingsFixture g;
    g.known = false;
    g.run(defaults);
    EXPECT_THAT(g.vault->log, ElementsAre("PUT " + kItemPath + "?rev=0&force=false"));
}

TEST(SettingsItem, UnreadableOrEmptyWebItemsChangeNothing) {
    SettingsFixture f;
    // Reads as JSON but has no settings, so the item is skipped without a log line or a record.
    f.vault->put(S, R"({"macros":[]})", 3);
    f.run(payload_of(default_settings()));
    EXPECT_FALSE(f.pass.done.settings);
    EXPECT_THAT(f.pass.done.log_lines, IsEmpty());
    EXPECT_FALSE(f.sent.contains(S));

    // Starts with gzip's two marker bytes but no valid stream follows, so reading fails and is
    // logged. The run before logged nothing, so the single line comes from this one.
    f.vault->put(S, "\x1F\x8B not gzip", 3);
    f.run(payload_of(default_settings()));
    ASSERT_EQ(f.pass.done.log_lines.size(), 1u);
    EXPECT_TRUE(f.pass.done.log_lines[0].starts_with("받은 설정을 읽지 못했습니다: "));

    // Every request now gets 503. done was not cleared, so the earlier read failure is still
    // listed and the check below looks at the last line.
    f.vault->hook = [](const web::HttpRequest&) { return std::optional(test::CannedReply{503, ""}); };
    f.run(payload_of(default_settings()));
    EXPECT_EQ(f.pass.done.log_lines.back(), "설정을 가져오지 못했습니다: 서버가 거절했습니다 (503).");
}

TEST(SettingsItem, PayloadLeavesOutMachineLocalKeysAndTheMacroFolder) {
    Settings a = default_settings();
    Settings b = default_settings();
    b["macro_dir"] = "D:/다른";
    b["telemetry"] = false;
    b["install_id"] = std::string(32, 'a');
    // Equal text means equal hashes, so changing just these keys gives a sync pass nothing to
    // upload.
    EXPECT_EQ(payload_of(a), payload_of(b));
    const auto read = sync::read_received_settings(payload_of(b));
    ASSERT_TRUE(read && *read);
    // Equality alone would also hold if both payloads carried the same default values, so the keys
    // are checked to be absent.
    for (const char* key : {"macro_dir", "telemetry", "install_id"})
        EXPECT_FALSE((**read).contains(key)) << key;
}

}  // namespace
}  // namespace tav
