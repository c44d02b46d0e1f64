/*
 * Checks starting a cloud sync pass, running it and taking its result into the engine, with a fake
 * vault answering in place of a web server. The fixture gives a signed-in engine and its own macro
 * folder. start_sync hands the pass to a fake thread, which does its work when the test runs it by
 * name, and engine_inbox then brings the outcome into the engine state. Tests that look at the
 * outcome have to keep that order.
 */
#include "sync/sync_start.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "engine/inbox.h"
#include "engine/shutdown.h"
#include "model/storage_support.h"
#include "sync/fake_vault.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using test::EngineHarness;

// Members are initialised in declaration order: target reads vault and folder reads h, so h and
// vault must stay above them.
struct SyncStartFixture {
    EngineHarness h;
    std::shared_ptr<test::FakeVault> vault = std::make_shared<test::FakeVault>();
    web::WebTarget target{vault, "https://vault.test"};
    std::filesystem::path folder = h.folder / "매크로";

    SyncStartFixture() {
        std::filesystem::create_directories(folder);
        h.engine.settings["macro_dir"] = path_to_utf8(folder);
        h.engine.cloud = Cloud{"a@b.c", "토큰"};
    }
};

TEST(SyncStart, WithoutAnAccountNothingStarts) {
    SyncStartFixture f;
    f.h.engine.cloud = Cloud{};
    EXPECT_EQ(sync::start_sync(f.h.engine, f.target), "제목줄의 ‘로그인’을 눌러 웹 계정에 연결하세요.");
    EXPECT_TRUE(f.h.platform->fake_threads.labels().empty());
    EXPECT_FALSE(f.h.engine.sync_busy);
}

TEST(SyncStart, APassRunsOnItsThreadAndItsResultIsAdopted) {
    SyncStartFixture f;
    test::write_bytes(f.folder / path_from_utf8("작업.tvr"), test::macro_file_bytes("local"));
    f.vault->put("받은.tvr", test::macro_file_bytes("web"), 3);
    const Instant before = f.h.engine.now();
    EXPECT_EQ(sync::start_sync(f.h.engine, f.target), std::nullopt);
    EXPECT_TRUE(f.h.engine.sync_busy);
    // The fake clock has not moved since before was read, so the due time can be compared exactly.
    // It is set when the pass starts, not when it ends.
    EXPECT_EQ(f.h.engine.next_sync_at, before + 300s);
    EXPECT_EQ(f.h.take_events_of<app_event::Refresh>().size(), 1u);
    EXPECT_EQ(sync::start_sync(f.h.engine, f.target), std::nullopt) << "one pass at a time";
    EXPECT_EQ(f.h.platform->fake_threads.labels(), std::vector<std::string>{"tavrune-sync"});

    f.h.platform->fake_threads.run("tavrune-sync");
    engine_inbox(f.h.engine);
    EXPECT_FALSE(f.h.engine.sync_busy);
    EXPECT_TRUE(f.h.engine.cloud_sent.contains("작업.tvr"));
    EXPECT_EQ(f.h.engine.cloud_rev.at("받은.tvr"), 3);
    EXPECT_EQ(test::read_bytes(f.folder / path_from_utf8("받은.tvr")), test::macro_file_bytes("web"));
    EXPECT_TRUE(f.vault->items.contains("_설정.tvr")) << "the settings went up too";
    EXPECT_EQ(f.vault->header_of_first("Authorization"), "Bearer 토큰");
}

TEST(SyncStart, AThreadThatCannotStartLeavesTheFlagsForTheNextTick) {
    SyncStartFixture f;
    f.h.platform->fake_threads.fail_name("tavrune-sync");
    // Read before the attempt: a failed start must leave this due time as it was.
    const Instant due = f.h.engine.next_sync_at;
    const auto text = sync::start_sync(f.h.engine, f.target);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("작업을 시작하지 못했습니다. 프로그램을 다시 열고 시도하세요.\n\n"));
    EXPECT_FALSE(f.h.engine.sync_busy);
    EXPECT_EQ(f.h.engine.next_sync_at, due);
}

TEST(SyncStart, QuittingCancelsTheRunningPass) {
    SyncStartFixture f;
    // Two remote files give the pass something to fetch, so an empty vault log shows the
    // cancellation and not a lack of work.
    for (const auto* n : {"a.tvr", "b.tvr"}) f.vault->put(n, "web", 1);
    ASSERT_EQ(sync::start_sync(f.h.engine, f.target), std::nullopt);
    shutdown(f.h.engine, ShutdownMode::Discard, std::nullopt);
    // The pass that runs now sends nothing more.
    f.h.platform->fake_threads.run("tavrune-sync");
    EXPECT_TRUE(f.vault->log.empty());
    EXPECT_FALSE(std::filesystem::exists(f.folder / path_from_utf8("a.tvr")));
}

}  // namespace
}  // namespace tav
