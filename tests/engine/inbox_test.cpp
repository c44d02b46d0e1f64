/*
 * Sends worker messages into the engine's queue and checks what a call of engine_inbox makes of
 * them: events for the window, calls on the faked ops, engine fields and the state file. The
 * harness counts ops by name and has a clock that moves only by hand, so times can be compared
 * exactly. Events are removed as they are taken, so a later check sees only what came since. Where
 * the user must decide, the message ends in an Ask event, and the rest happens when
 * answer_engine_question is given its id and a button index. Sync results are first matched by
 * account token, then bring bookkeeping, files and settings, each with its own rule for what the
 * local side keeps.
 */
#include "engine/inbox.h"

#include <gtest/gtest.h>

#include "core/path.h"
#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "engine/setting_changes.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using test::EngineHarness;

// Takes the toasts out of the harness, so a test can call this after each message and an empty
// result means that message raised none.
std::vector<app_event::Toast> toasts(EngineHarness& h) {
    return h.take_events_of<app_event::Toast>();
}

using test::log_has;

// The return value tells the caller to stop: true for Quit, with the state file already written
// and the window told. Messages behind it stay in the queue instead of being applied to an engine
// that is closing.
TEST(EngineInbox, QuitSavesStateTellsTheWindowAndLeavesLaterMessagesQueued) {
    EngineHarness h;
    h.engine.inbox_tx.send(worker_msg::Quit{});
    h.engine.inbox_tx.send(worker_msg::AutoUpdateCheck{});
    EXPECT_TRUE(engine_inbox(h.engine));
    EXPECT_TRUE(std::filesystem::exists(h.folder / "tavrune_state.json"));
    EXPECT_EQ(h.take_events_of<app_event::Quit>().size(), 1u);
    EXPECT_EQ(h.ops.count("update_check auto"), 0u) << "nothing behind Quit is applied";
    EXPECT_TRUE(h.engine.inbox_rx.ready());
    // The true belonged to the Quit message alone: a second call takes up the leftover check and
    // reports no quit.
    EXPECT_FALSE(engine_inbox(h.engine));
}

TEST(EngineInbox, QuitRestartsIntoAStagedUpdateAndLogsAFailure) {
    EngineHarness h;
    h.engine.restart_after_quit = true;
    // Makes the faked relaunch fail. The failure may only reach the log; the quit itself must
    // still go through, with its event and its true result, or the program would hang on a version
    // that cannot start.
    h.ops.relaunch_error = "새 버전을 띄우지 못했습니다. tavrune 를 직접 다시 여세요.\n\n없음";
    h.engine.inbox_tx.send(worker_msg::Quit{});
    EXPECT_TRUE(engine_inbox(h.engine));
    EXPECT_EQ(h.ops.count("relaunch"), 1u);
    EXPECT_TRUE(log_has(h.engine, "새 버전을 띄우지 못했습니다."));
    EXPECT_EQ(h.take_events_of<app_event::Quit>().size(), 1u);
}

// Three things silence a countdown: no run, a run told to stop, and a run whose thread is over. A
// countdown message can still be queued when any of these comes about, so the engine checks at the
// time of showing it.
TEST(EngineInbox, CountdownIsShownOnlyForALiveUnstoppedRun) {
    EngineHarness h;
    h.engine.inbox_tx.send(worker_msg::Countdown{3});
    EXPECT_FALSE(engine_inbox(h.engine));
    EXPECT_TRUE(toasts(h).empty()) << "no run";

    h.start_fake_run("매크로", 0, {});
    h.engine.inbox_tx.send(worker_msg::Countdown{3});
    engine_inbox(h.engine);
    EXPECT_EQ(toasts(h), (std::vector<app_event::Toast>{{"3초 후 시작 · 매크로", 950}}));

    h.engine.run_context->stop = true;
    h.engine.inbox_tx.send(worker_msg::Countdown{2});
    engine_inbox(h.engine);
    EXPECT_TRUE(toasts(h).empty()) << "stopped";

    // The stop flag is taken back first, so that the ended thread is the only reason left for the
    // silence.
    h.engine.run_context->stop = false;
    // Lets the fake run thread finish. The engine has not been told of the end by a message, so
    // the check has to look at the thread itself.
    h.platform->fake_threads.run("tavrune-run");
    h.engine.inbox_tx.send(worker_msg::Countdown{1});
    engine_inbox(h.engine);
    EXPECT_TRUE(toasts(h).empty()) << "its thread has ended";
}

TEST(EngineInbox, TheDelayedCheckStartsAnAutomaticCheckOnlyWhenStillWanted) {
    struct Case {
        Json auto_update;
        bool quitting;
        std::size_t checks;
    };
    // The setting must be the boolean true: the string "true" counts as off. The last row shows
    // that quitting outweighs a setting that is on.
    for (const auto& c : std::vector<Case>{{Json(true), false, 1},
                                           {Json("true"), false, 0},
                                           {Json(false), false, 0},
                                           {Json(true), true, 0}}) {
        EngineHarness h;
        h.engine.settings["auto_update"] = c.auto_update;
        h.engine.quitting = c.quitting;
        h.engine.inbox_tx.send(worker_msg::AutoUpdateCheck{});
        engine_inbox(h.engine);
        EXPECT_EQ(h.ops.count("update_check auto"), c.checks) << json_write(c.auto_update) << c.quitting;
    }
}

TEST(EngineInbox, ACheckWithoutOfferSaysSoOnlyWhenAskedAndNeverClaimsSuccessAfterAFailure) {
    struct Case {
        bool manual;
        bool failed;
        bool auto_install;
        std::vector<std::string> texts;
    };
    // An automatic check stays silent with or without an error, and a manual one gets an answer
    // either way, but never the up-to-date text after a failure. In the last row the check is
    // manual and still silent, because the automatic install is on.
    const std::vector<Case> cases = {
        {true, false, false, {"최신 버전입니다 (v14.1.2)"}},
        {false, false, false, {}},
        {true, true, false, {"업데이트를 확인하지 못했습니다. 인터넷 연결을 확인한 뒤 다시 확인하세요."}},
        {false, true, false, {}},
        {true, false, true, {}},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        // Both flags start set, so the checks at the end prove that a result without an offer
        // clears them in every row, failed or not.
        h.engine.update_busy = true;
        h.engine.auto_install_update = c.auto_install;
        h.engine.inbox_tx.send(worker_msg::UpdateCheckResult{std::nullopt, c.manual, c.failed});
        engine_inbox(h.engine);
        std::vector<std::string> texts;
        for (auto& t : toasts(h)) texts.push_back(t.text);
        EXPECT_EQ(texts, c.texts);
        EXPECT_FALSE(h.engine.update_busy);
        EXPECT_FALSE(h.engine.auto_install_update) << "no offer ends the automatic install";
    }
}

TEST(EngineInbox, AnOfferIsAskedAboutWithTrimmedNotesAndTheAnswerDecides) {
    EngineHarness h;
    // The notes come with spaces in front and a line break behind. Trimmed, they form a paragraph
    // of their own between blank lines in the question.
    h.engine.inbox_tx.send(
        worker_msg::UpdateCheckResult{UpdateInfo{"14.2.0", "u", "s", "  고친 점\n"}, false});
    engine_inbox(h.engine);
    auto asks = h.take_events_of<app_event::Ask>();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].title, "업데이트");
    EXPECT_EQ(asks[0].text,
              "새 버전 v14.2.0이 나왔습니다. (지금 v14.1.2)\n\n고친 점\n\n지금 받아서 바꿀까요?");
    EXPECT_EQ(asks[0].buttons, (std::vector<std::string>{"지금 업데이트", "나중에"}));
    EXPECT_FALSE(asks[0].danger);
    EXPECT_FALSE(asks[0].initial_input);

    // The answer is the index into the buttons, so 1 is "나중에": nothing is downloaded, and the
    // question is still used up.
    answer_engine_question(h.engine, asks[0].question_id, question_answer::Button{1});
    EXPECT_EQ(h.ops.count("update_download 14.2.0"), 0u);
    EXPECT_TRUE(h.engine.pending_questions.empty());

    // Notes of nothing but white space count as no notes: their paragraph goes, and a single line
    // break is left before the closing question.
    h.engine.inbox_tx.send(worker_msg::UpdateCheckResult{UpdateInfo{"14.2.0", "u", "s", " \n"}, true});
    engine_inbox(h.engine);
    asks = h.take_events_of<app_event::Ask>();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].text, "새 버전 v14.2.0이 나왔습니다. (지금 v14.1.2)\n지금 받아서 바꿀까요?");
    EXPECT_GT(asks[0].question_id, 1u) << "every question gets the next id";
    answer_engine_question(h.engine, asks[0].question_id, question_answer::Button{0});
    EXPECT_EQ(h.ops.count("update_download 14.2.0"), 1u);
    // The same answer comes twice, as from a double click. The first one removed the question, so
    // the second finds no id to match and starts no second download.
    answer_engine_question(h.engine, asks[0].question_id, question_answer::Button{0});
    EXPECT_EQ(h.ops.count("update_download 14.2.0"), 1u) << "an answered question is gone";
}

TEST(EngineInbox, AnOfferIsDownloadedAtOnceWhenInstallingAutomaticallyAndDroppedWhileQuitting) {
    EngineHarness h;
    h.engine.auto_install_update = true;
    h.engine.inbox_tx.send(worker_msg::UpdateCheckResult{UpdateInfo{"14.2.0", "", "", ""}, true});
    engine_inbox(h.engine);
    EXPECT_EQ(h.ops.count("update_download 14.2.0"), 1u);
    // The flag has to outlive the offer, because the download result reads it later to choose
    // between opening the new version and only reporting it as ready.
    EXPECT_TRUE(h.engine.auto_install_update);
    EXPECT_TRUE(h.take_events_of<app_event::Ask>().empty());

    // Quitting is checked ahead of the install flag, which is still on here: the newer offer is
    // neither downloaded nor asked about.
    h.engine.quitting = true;
    h.engine.inbox_tx.send(worker_msg::UpdateCheckResult{UpdateInfo{"14.3.0", "", "", ""}, false});
    engine_inbox(h.engine);
    EXPECT_EQ(h.ops.count("update_download 14.3.0"), 0u);
    EXPECT_TRUE(h.take_events_of<app_event::Ask>().empty());
}

// Sends a failure and then a success through one engine. The failure turns the automatic install
// off, so the success that follows ends in Ready and waits for the user instead of quitting into
// the new version.
TEST(EngineInbox, DownloadResultsBecomeUpdateStates) {
    EngineHarness h;
    h.engine.update_busy = true;
    h.engine.auto_install_update = true;
    h.engine.inbox_tx.send(worker_msg::UpdateDownloadResult{std::unexpected("해시가 맞지 않습니다")});
    engine_inbox(h.engine);
    EXPECT_TRUE(log_has(h.engine, "업데이트 실패: 해시가 맞지 않습니다"));
    EXPECT_FALSE(h.engine.auto_install_update) << "a failed download ends the automatic install";
    EXPECT_FALSE(h.engine.update_busy);

    h.engine.inbox_tx.send(worker_msg::UpdateDownloadResult{std::string("14.2.0")});
    engine_inbox(h.engine);
    auto states = h.take_events_of<app_event::UpdateState>();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].state, UpdateUiState(update_ui::Failed{"해시가 맞지 않습니다"}));
    EXPECT_EQ(states[1].state, UpdateUiState(update_ui::Ready{"14.2.0"}));
    EXPECT_FALSE(h.engine.quitting);
}

TEST(EngineInbox, AnAutomaticallyInstalledUpdateSavesAndQuitsIntoTheNewVersion) {
    EngineHarness h;
    // This flag alone turns the result from Ready into Opening, and with it come the restart flag
    // and the quit.
    h.engine.auto_install_update = true;
    h.engine.geometry = WindowRect{10, 20, 800, 600};
    // Gives the engine something to lose: the macros have to be saved before quitting is set in
    // motion.
    mark_dirty(h.engine);
    h.engine.inbox_tx.send(worker_msg::UpdateDownloadResult{std::string("14.2.0")});
    engine_inbox(h.engine);
    EXPECT_EQ(h.take_events_of<app_event::UpdateState>().front().state,
              UpdateUiState(update_ui::Opening{"14.2.0"}));
    EXPECT_TRUE(h.engine.restart_after_quit);
    EXPECT_EQ(h.ops.count("save_macros"), 1u) << "unsaved macros are saved first";
    EXPECT_TRUE(h.engine.quitting);
}

// Three sign-ins run through one engine, each building on the last: the same token keeps the sync
// bookkeeping, another account resets it once the question is answered, and a failed sign-in
// leaves the account alone.
TEST(EngineInbox, ASignInKeepsOrResetsTheSyncBookkeepingByToken) {
    EngineHarness h;
    h.engine.cloud = Cloud{"a@b.c", "same"};
    h.engine.cloud_sent = {{"내 매크로.tvr", "h1"}};
    h.engine.cloud_rev = {{"내 매크로.tvr", 3}};
    h.engine.login_busy = true;
    // Five minutes away, so that the sign-in visibly pulls the next sync forward to the present
    // moment.
    h.engine.next_sync_at = h.platform->now() + 300s;
    h.engine.sign_in_page_opened_at = h.platform->now();  // the user asked for this sign-in
    h.engine.inbox_tx.send(worker_msg::LoginResult{Cloud{"a@b.c", "same"}});
    engine_inbox(h.engine);
    EXPECT_EQ(h.engine.cloud_sent.size(), 1u);
    EXPECT_FALSE(h.engine.login_busy);
    EXPECT_EQ(h.engine.next_sync_at, h.platform->now());
    EXPECT_EQ(h.engine.settings.at("cloud_sync"), true);
    EXPECT_TRUE(std::filesystem::exists(h.folder / "tavrune_state.json"));
    EXPECT_EQ(toasts(h),
              (std::vector<app_event::Toast>{{"로그인했습니다. 웹에 저장된 매크로를 맞춥니다", 1800}}));

    // Values that differ from the reset state, so the checks after the answer can tell a reset
    // from a field that was never touched.
    h.engine.current_file_synced = true;
    h.engine.last_sync_ms = 5;
    h.engine.inbox_tx.send(worker_msg::LoginResult{Cloud{"x@y.z", "new"}});
    engine_inbox(h.engine);
    const auto asks = h.take_events_of<app_event::Ask>();  // another account: always asked
    ASSERT_EQ(asks.size(), 1u);
    answer_engine_question(h.engine, asks[0].question_id, question_answer::Button{0});
    EXPECT_TRUE(h.engine.cloud_sent.empty());
    EXPECT_TRUE(h.engine.cloud_rev.empty());
    EXPECT_EQ(h.engine.last_sync_ms, 0u);
    EXPECT_FALSE(h.engine.current_file_synced);
    EXPECT_EQ(h.engine.cloud.email, "x@y.z");
    h.take_events();

    h.engine.inbox_tx.send(worker_msg::LoginResult{std::unexpected("코드가 만료되었습니다")});
    engine_inbox(h.engine);
    // The batch is taken once and then searched twice, as both the toast and the refresh are
    // wanted from it.
    auto events = h.take_events();
    EXPECT_EQ(h.take<app_event::Toast>(events),
              (std::vector<app_event::Toast>{{"코드가 만료되었습니다", 2500}}));
    EXPECT_EQ(h.take<app_event::Refresh>(events).size(), 1u);
    // The failed sign-in must not sign the user out: the token of the second account stays.
    EXPECT_EQ(h.engine.cloud.token, "new");
}

// Any web page can open a sign-in link: an account is taken without a question only
// when this program opened the sign-in page within ten minutes and no other account is
// connected; "취소" leaves everything as it was.
TEST(EngineInbox, AnAccountFromALinkIsAskedAboutUnlessTheUserJustAskedForIt) {
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> page_opened_ago;
        Cloud connected;
        bool asked;
    };
    // The rows at 540 and 660 seconds lie on either side of the ten minutes, 600 seconds. The last
    // row has the same e-mail address but an older token, which shows that another account is
    // recognised by its address and not by its token.
    const std::vector<Case> cases = {
        {"page opened a minute ago, nobody connected", 60s, Cloud{}, false},
        {"page opened 9 minutes ago", 540s, Cloud{}, false},
        {"page opened 11 minutes ago", 660s, Cloud{}, true},
        {"page never opened", std::nullopt, Cloud{}, true},
        {"another account connected", 60s, Cloud{"old@b.c", "old"}, true},
        {"the same account signs in again", 60s, Cloud{"new@b.c", "old"}, false},
    };
    for (const Case& c : cases) {
        for (const std::size_t answer : {std::size_t{0}, std::size_t{1}}) {
            EngineHarness h;
            h.engine.cloud = c.connected;
            h.engine.cloud_sent = {{"a.tvr", "h"}};
            if (c.page_opened_ago) {
                // The clock moves forward first and the same span is then taken off, so the page
                // counts as opened at the harness's starting time and never before it.
                h.platform->advance(*c.page_opened_ago);
                h.engine.sign_in_page_opened_at = h.platform->now() - *c.page_opened_ago;
            }
            h.engine.login_busy = true;
            h.engine.inbox_tx.send(worker_msg::LoginResult{Cloud{"new@b.c", "tok"}});
            engine_inbox(h.engine);
            EXPECT_FALSE(h.engine.login_busy);
            const auto asks = h.take_events_of<app_event::Ask>();
            ASSERT_EQ(asks.size(), c.asked ? 1u : 0u) << c.name;
            if (c.asked) {
                EXPECT_EQ(asks[0].text, "new@b.c 계정으로 연결할까요?");
                EXPECT_EQ(asks[0].buttons, (std::vector<std::string>{"연결", "취소"}));
                // While the question is open the old token must still be in force, since the user
                // may yet press the second button.
                EXPECT_EQ(h.engine.cloud.token, c.connected.token) << "nothing changes before the answer";
                answer_engine_question(h.engine, asks[0].question_id, question_answer::Button{answer});
            }
            // The account is taken over when no question was needed or the first button answered
            // it. The bookkeeping is then emptied in each such row, even for the same address,
            // because the token is new.
            const bool adopted = !c.asked || answer == 0;
            EXPECT_EQ(h.engine.cloud.token, adopted ? "tok" : c.connected.token) << c.name << " " << answer;
            EXPECT_EQ(h.engine.cloud_sent.size(), adopted ? 0u : 1u) << c.name;
            // Without a question the answer is never used, so a second round would only repeat the
            // first.
            if (!c.asked) break;
        }
    }
}

// Builds the result of a finished pass. The hash h2 and revision 4 appear in no starting state, so
// a test can tell whether the engine took the bookkeeping from the result. The token is the
// account the pass ran under, and at_start the settings as they were when it began.
worker_msg::SyncResult sync_done(std::string token, sync_outcome::Done done, Settings at_start) {
    worker_msg::SyncResult r;
    r.outcome = std::move(done);
    r.token = std::move(token);
    r.cloud_sent = {{"내 매크로.tvr", "h2"}};
    r.cloud_rev = {{"내 매크로.tvr", 4}};
    r.settings_at_start = std::move(at_start);
    return r;
}

// The account changed while the pass was running, so its result describes someone else's files. It
// is dropped before the bookkeeping, the events or the state file are touched; only sync_busy is
// cleared, as otherwise no further pass could be told from a running one.
TEST(EngineInbox, ASyncResultForAnotherAccountLeavesNoTrace) {
    EngineHarness h;
    h.engine.cloud.token = "now";
    h.engine.sync_busy = true;
    h.engine.inbox_tx.send(sync_done("before", {}, h.engine.settings));
    engine_inbox(h.engine);
    EXPECT_FALSE(h.engine.sync_busy);
    EXPECT_TRUE(h.engine.cloud_sent.empty());
    EXPECT_TRUE(h.take_events().empty());
    EXPECT_FALSE(std::filesystem::exists(h.folder / "tavrune_state.json"));
}

TEST(EngineInbox, AFailedSyncKeepsTheBookkeepingAndLogsTheAdvice) {
    EngineHarness h;
    h.engine.cloud.token = "t";
    worker_msg::SyncResult r = sync_done("t", {}, h.engine.settings);
    // Only the outcome is replaced; the bookkeeping made by sync_done stays in the message.
    r.outcome = sync_outcome::Failed{"연결 끊김"};
    h.engine.inbox_tx.send(std::move(r));
    engine_inbox(h.engine);
    EXPECT_TRUE(h.engine.sync_failed);
    // Revision 4 comes from the failed result itself: what the pass recorded up to its failure is
    // taken over, not thrown away with it.
    EXPECT_EQ(h.engine.cloud_rev.at("내 매크로.tvr"), 4);
    EXPECT_TRUE(log_has(
        h.engine,
        "웹에 저장하지 못했습니다. 인터넷이 돌아오면 자동으로 다시 올립니다. 로그인이 만료된 경우 웹에서 "
        "‘tavrune 실행’을 다시 누르세요.\n\n연결 끊김"));
    // The time of the last sync stands for a pass that was completed, so a failure leaves it at
    // zero.
    EXPECT_EQ(h.engine.last_sync_ms, 0u);
}

// Reopening needs three things at once: the result names a file to reopen, that file is still the
// open one, and there are no unsaved changes. The first pass meets them all, and the later two
// each miss one.
TEST(EngineInbox, ADoneSyncLogsReopensAndMarksTheFileSynced) {
    EngineHarness h;
    h.engine.cloud.token = "t";
    h.engine.sync_failed = true;
    const auto file = h.folder / "내 매크로.tvr";
    h.engine.current_file = file;
    sync_outcome::Done done;
    done.log_lines = {"올림: 내 매크로.tvr"};
    done.reopen = file;
    auto r = sync_done("t", done, h.engine.settings);
    // The file open when the pass began. The engine compares it with the file open now to notice
    // that the user has moved on.
    r.file_at_start = file;
    // The message is copied, not moved, because the same result is sent twice more below.
    h.engine.inbox_tx.send(r);
    engine_inbox(h.engine);
    EXPECT_FALSE(h.engine.sync_failed);
    EXPECT_TRUE(log_has(h.engine, "올림: 내 매크로.tvr"));
    EXPECT_EQ(h.ops.count("import 내 매크로.tvr"), 1u);
    EXPECT_TRUE(h.engine.current_file_synced);
    // Milliseconds since 1970: the first number is 09:00 UTC on that day, and 3600000 adds the
    // hour up to 10:00.
    EXPECT_EQ(h.engine.last_sync_ms, 1715936400000u + 3600000u)
        << "the wall clock of the fake: 2024-05-17 10:00 UTC";

    // Not reopened over unsaved changes, nor when another file is open now.
    mark_dirty(h.engine);
    h.engine.inbox_tx.send(r);
    engine_inbox(h.engine);
    // Dirty is cleared again so that only the other open file can hold the reopening back this
    // time.
    h.engine.dirty = false;
    h.engine.current_file = h.folder / "다른.tvr";
    h.engine.inbox_tx.send(r);
    engine_inbox(h.engine);
    EXPECT_EQ(h.ops.count("import 내 매크로.tvr"), 1u);
    // The bookkeeping lists 내 매크로.tvr but not 다른.tvr, so the mark is worked out anew for the file
    // now open.
    EXPECT_FALSE(h.engine.current_file_synced);
}

// Decides key by key between three versions: the settings at the start of the pass, those of now,
// and those from the web. Where start and now differ, the user's change wins; where they agree,
// the web's value is taken, except for keys that belong to this PC.
TEST(EngineInbox, ReceivedSettingsWinOnlyWhereTheUserChangedNothingDuringThePass) {
    EngineHarness h;
    h.engine.cloud.token = "t";
    h.engine.settings["macro_dir"] = "C:/내 폴더";
    // The snapshot falls between the two assignments. The folder is in it and so counts as
    // unchanged, while the theme set next differs from it and counts as the user's change.
    Settings at_start = h.engine.settings;
    h.engine.settings["theme"] = "light";  // changed by the user during the pass
    Json web = Json::object();
    web["theme"] = "blue";
    web["turbo_cps"] = json_uint(30);
    // The start and present values agree here, so the rule for user changes would let this one in.
    // It is refused because the folder, like telemetry and install_id below, stays with each PC.
    web["macro_dir"] = "D:/남의 폴더";
    web["telemetry"] = false;
    web["install_id"] = std::string(32, 'f');
    sync_outcome::Done done;
    done.settings = web;
    h.engine.inbox_tx.send(sync_done("t", done, at_start));
    // A stand-alone flag for an auto-fire that is running. The settings it was started with may no
    // longer hold, so applying received ones must switch it off.
    const TurboFlag firing = new_turbo_flag();
    h.engine.turbo_key_flag = firing;
    engine_inbox(h.engine);
    EXPECT_EQ(h.engine.settings.at("theme"), "light");
    EXPECT_EQ(h.engine.settings.at("turbo_cps"), 30);
    EXPECT_EQ(h.engine.settings.at("macro_dir"), "C:/내 폴더");
    EXPECT_EQ(h.engine.settings.at("telemetry"), true);
    EXPECT_FALSE(h.engine.settings.contains("install_id"));
    EXPECT_TRUE(h.engine.dirty);
    EXPECT_FALSE(firing->load());
    EXPECT_EQ(h.ops.count("refresh_indicators"), 1u);

    // Second pass with settings equal to the local ones. If this marked the engine dirty, a sync
    // would cause a save with nothing new in it.
    h.engine.dirty = false;
    sync_outcome::Done same;
    same.settings = h.engine.settings;
    h.engine.inbox_tx.send(sync_done("t", same, h.engine.settings));
    engine_inbox(h.engine);
    EXPECT_FALSE(h.engine.dirty) << "nothing changed, nothing marked";
}

TEST(EngineInbox, ReceivedSettingsThatASettingsChangeWouldRefuseKeepTheLocalValue) {
    EngineHarness h;
    h.engine.cloud.token = "t";
    // Known local values that differ from the received ones, so a refused value shows as the old
    // one still standing. Each key is judged alone: the bad ones are skipped and the good ones of
    // the same batch still arrive.
    h.engine.settings["turbo_cps"] = json_uint(15);
    h.engine.settings["font_size"] = json_uint(12);
    h.engine.settings["run_key"] = "ctrl+alt+9";
    h.engine.settings["log_to_file"] = false;
    Json web = Json::object();
    web["turbo_cps"] = json_uint(0);      // would divide by zero in auto-fire
    web["font_size"] = json_uint(500);    // beyond the page's 8 to 24
    web["interval_ms"] = -5;              // below 0
    web["start_delay"] = 2.5;             // not a whole number
    web["log_to_file"] = "yes";           // wrong type
    web["run_key"] = "ctrl+없는키이름";   // no such key
    web["pause_key"] = "ctrl+";           // no main key
    web["theme"] = "light";               // fine
    web["key_hold_ms"] = json_uint(80);   // fine
    web["toggle_key"] = "";               // a cleared hotkey is fine
    web["record_key"] = "ctrl+shift+f5";  // fine
    web["future_key"] = Json{{"a", 1}};   // unknown keys are carried
    sync_outcome::Done done;
    done.settings = web;
    h.engine.inbox_tx.send(sync_done("t", done, h.engine.settings));
    engine_inbox(h.engine);
    const Settings& s = h.engine.settings;
    EXPECT_EQ(s.at("turbo_cps"), 15);
    EXPECT_EQ(s.at("font_size"), 12);
    // The test never set interval_ms, start_delay or pause_key, so these are the values the
    // harness starts with.
    EXPECT_EQ(s.at("interval_ms"), 100);
    EXPECT_EQ(s.at("start_delay"), 0);
    EXPECT_EQ(s.at("log_to_file"), false);
    EXPECT_EQ(s.at("run_key"), "ctrl+alt+9");
    EXPECT_EQ(s.at("pause_key"), "ctrl+alt+2");
    EXPECT_EQ(s.at("theme"), "light");
    EXPECT_EQ(s.at("key_hold_ms"), 80);
    EXPECT_EQ(s.at("toggle_key"), "");
    EXPECT_EQ(s.at("record_key"), "ctrl+shift+f5");
    EXPECT_TRUE(s.contains("future_key"));
}

TEST(EngineInbox, ReceivedSettingsChecksUseTheSettingsPagesRanges) {
    struct Case {
        const char* key;
        Json ok;
        Json bad;
    };
    // Most pairs sit close to a limit: 24 passes for font_size and 7 does not, 60000 passes for
    // interval_ms and 60001 does not. The last three are about kind instead: seq_start may be
    // negative but not a fraction, a hotkey must name a real key, and close_action must be text.
    for (const auto& c : std::vector<Case>{{"turbo_cps", 1, 51},
                                           {"font_size", 24, 7},
                                           {"interval_ms", 60000, 60001},
                                           {"key_hold_ms", 0, 10001},
                                           {"click_hold_ms", 10000, -1},
                                           {"type_delay_ms", 0, 10001},
                                           {"start_delay", 3600, 3601},
                                           {"seq_start", -7, 1.5},
                                           {"turbo_keyboard_key", "f8", "f99"},
                                           {"close_action", "tray", true}}) {
        EXPECT_TRUE(received_setting_ok(c.key, c.ok)) << c.key;
        EXPECT_FALSE(received_setting_ok(c.key, c.bad)) << c.key;
    }
}

// Every value here is valid by itself and only the combination is wrong. The keys of the broken
// rule go back to their local values together, as mixing received and local ones could break the
// rule again.
TEST(EngineInbox, ReceivedSettingsThatBreakARuleAcrossKeysKeepTheLocalGroup) {
    struct Case {
        const char* what;
        Json web;
        std::vector<std::string> kept;  // keys that keep this PC's value
        std::vector<std::string> taken;
    };
    // A clash between two hotkeys sends this whole group back, also the keys that had no part in
    // it.
    const std::vector<std::string> hotkeys = {"run_key",     "run_key2",          "turbo_key",
                                              "pause_key",   "toggle_key",        "record_key",
                                              "capture_key", "turbo_keyboard_key"};
    // In the third row record_key arrives as ctrl+alt+1, which this PC holds as run_key, so the
    // clash exists only after merging and cannot be seen in the received settings alone. In the
    // first row the rule covers just the two run keys, so pause_key still arrives. In the last row
    // one run key is enough.
    const std::vector<Case> cases = {
        {"both run keys empty",
         Json{{"run_key", ""}, {"run_key2", ""}, {"pause_key", "f6"}, {"theme", "light"}},
         {"run_key", "run_key2"},
         {"pause_key", "theme"}},
        {"one combination on two hotkeys",
         Json{{"pause_key", "f9"}, {"capture_key", "f9"}, {"theme", "light"}},
         hotkeys,
         {"theme"}},
        {"a received key on a combination this PC keeps",
         Json{{"record_key", "ctrl+alt+1"}, {"theme", "light"}},
         hotkeys,
         {"theme"}},
        {"one run key left", Json{{"run_key", ""}, {"run_key2", "f7"}}, {}, {"run_key", "run_key2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        h.engine.cloud.token = "t";
        h.engine.settings["run_key"] = "ctrl+alt+1";
        h.engine.settings["run_key2"] = "f8";
        h.engine.settings["pause_key"] = "f5";
        h.engine.settings["capture_key"] = "f4";
        const Settings before = h.engine.settings;
        sync_outcome::Done done;
        done.settings = c.web;
        h.engine.inbox_tx.send(sync_done("t", done, h.engine.settings));
        engine_inbox(h.engine);
        for (const auto& key : c.kept) EXPECT_EQ(h.engine.settings.at(key), before.at(key)) << key;
        for (const auto& key : c.taken) EXPECT_EQ(h.engine.settings.at(key), c.web.at(key)) << key;
        // Whatever was kept or taken, the merged settings must satisfy the cross-key rules
        // themselves.
        EXPECT_TRUE(refused_setting_groups(h.engine.settings).empty());
    }
}

// Opens at most one of the files a pass brought down, and only when the user has nothing to lose:
// no macros in memory, and either no file open or an empty one.
TEST(EngineInbox, TheFirstPassThatBringsFilesDownOpensTheAccountsFile) {
    using Downloads = std::vector<std::pair<std::string, std::int64_t>>;
    struct Case {
        const char* what;
        bool file_open;
        bool with_macros;
        Downloads downloads;
        std::optional<std::string> opened;
    };
    // The number beside each name is its time, the larger the newer. In the first row 내 매크로.tvr
    // has 1 against 9 and still wins by its name; in the second that name is missing, so b.tvr
    // with 9 is chosen.
    const std::vector<Case> cases = {
        {"nothing open: the default name first",
         false,
         false,
         {{"a.tvr", 9}, {"내 매크로.tvr", 1}},
         "내 매크로.tvr"},
        {"nothing open: else the newest", false, false, {{"a.tvr", 5}, {"b.tvr", 9}, {"c.tvr", 2}}, "b.tvr"},
        {"an untouched empty file open", true, false, {{"a.tvr", 5}}, "a.tvr"},
        {"a file with macros open", true, true, {{"a.tvr", 5}}, std::nullopt},
        {"macros made before any file", false, true, {{"a.tvr", 5}}, std::nullopt},
        {"nothing came down", false, false, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        h.engine.cloud.token = "t";
        if (c.file_open) h.engine.current_file = h.folder / "내 매크로 (2).tvr";
        if (c.with_macros) h.engine.macros.push_back(new_macro("내 것", {}));
        sync_outcome::Done done;
        for (const auto& [name, at] : c.downloads)
            done.downloaded.push_back(sync_outcome::Downloaded{h.folder / name, at});
        auto r = sync_done("t", done, h.engine.settings);
        // The same file at the start and now, so none of the rows is held back by a change of file
        // during the pass.
        r.file_at_start = h.engine.current_file;
        h.engine.inbox_tx.send(std::move(r));
        engine_inbox(h.engine);
        // Imports are added up over all the downloads, so opening a wrong file, or a second one,
        // shows up even where the expected one was opened.
        std::size_t imports = 0;
        for (const auto& [name, at] : c.downloads) imports += h.ops.count("import " + name);
        EXPECT_EQ(imports, c.opened ? 1u : 0u);
        if (c.opened) {
            EXPECT_EQ(h.ops.count("import " + *c.opened), 1u);
        }
    }
}

TEST(EngineInbox, SettingsInsideAFileFromTheWebNeverOutvoteTheSyncedSettings) {
    // A reopened file keeps this PC's settings; a file opened for the first time brings
    // its own, and the account's settings of the same pass go over them.
    struct Case {
        const char* what;
        bool reopen;
        std::optional<std::string> received_theme;
        std::string theme_after;
    };
    // Reopening lets the file write its theme and then puts the local "dark" back; a first opening
    // keeps the file's theme. A received "blue" wins in both, which requires the synced settings
    // to be applied after the import.
    for (const auto& c : std::vector<Case>{{"reopened, settings in step", true, std::nullopt, "dark"},
                                           {"reopened with received settings", true, "blue", "blue"},
                                           {"opened first", false, std::nullopt, "from the file"},
                                           {"opened first with received settings", false, "blue", "blue"}}) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        h.engine.cloud.token = "t";
        // Replaces the recording fake with an import that changes the theme, as a file with
        // settings of its own would. The empty optional it returns means no error.
        h.engine.ops.import_macro_file = [](Engine& e, const std::filesystem::path& p) {
            e.settings["theme"] = "from the file";
            e.current_file = p;
            return std::optional<std::string>();
        };
        const auto file = h.folder / "내 매크로.tvr";
        sync_outcome::Done done;
        if (c.reopen) {
            h.engine.current_file = file;
            h.engine.macros.push_back(new_macro("내 것", {}));
            done.reopen = file;
        } else {
            done.downloaded.push_back(sync_outcome::Downloaded{file, 1});
        }
        if (c.received_theme) done.settings = Json{{"theme", *c.received_theme}};
        // A theme found nowhere else in the test. It must go only into the record of what both
        // sides agreed on and never into the live settings.
        done.settings_synced = Json{{"theme", "agreed"}};
        auto r = sync_done("t", done, h.engine.settings);
        r.file_at_start = h.engine.current_file;
        h.engine.inbox_tx.send(std::move(r));
        engine_inbox(h.engine);
        EXPECT_EQ(h.engine.settings.at("theme"), c.theme_after);
        ASSERT_TRUE(h.engine.settings_synced);
        EXPECT_EQ(h.engine.settings_synced->at("theme"), "agreed");
        EXPECT_EQ(h.engine.local_state.at(std::string(kSyncedSettingsKey)).at("theme"), "agreed")
            << "kept in the state file for the next start";
    }
}

TEST(EngineInbox, AFileChangedOnBothSidesIsToldOnceNamingTheCopy) {
    EngineHarness h;
    h.engine.cloud.token = "t";
    sync_outcome::Done done;
    // The file's own name first, then the name given to the web's version beside it; the toast
    // uses both.
    done.web_copies.push_back({"작업.tvr", "작업 (웹에서 가져옴).tvr"});
    h.engine.inbox_tx.send(sync_done("t", done, h.engine.settings));
    engine_inbox(h.engine);
    const auto t = toasts(h);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].text, "작업.tvr 이 양쪽에서 바뀌어 웹 것을 작업 (웹에서 가져옴).tvr 로 옆에 두었습니다");

    // An empty Done is a pass in which nothing happened. The copy from the pass before must not be
    // announced again.
    h.engine.inbox_tx.send(sync_done("t", {}, h.engine.settings));
    engine_inbox(h.engine);
    EXPECT_TRUE(toasts(h).empty()) << "a pass without a new copy says nothing";
}

TEST(EngineInbox, TheDailyLimitPostponesTheNextSyncByAnHour) {
    EngineHarness h;
    h.engine.cloud.token = "t";
    sync_outcome::Done done;
    done.daily_limit = true;
    h.engine.inbox_tx.send(sync_done("t", done, h.engine.settings));
    engine_inbox(h.engine);
    // Counted from the present time of the clock, so the usual shorter schedule does not run into
    // the limit again.
    EXPECT_EQ(h.engine.next_sync_at, h.platform->now() + 3600s);
    auto t = toasts(h);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].ms, 2500u);
}

// Calls the function directly, without a message. The bookkeeping is keyed by file name without a
// folder, and the name has to match to the letter.
TEST(MarkCurrentFileSynced, ExactNameOfTheOpenFile) {
    EngineHarness h;
    h.engine.cloud_sent = {{"내 매크로.tvr", "h"}};
    mark_current_file_synced(h.engine);
    EXPECT_FALSE(h.engine.current_file_synced) << "no open file";
    h.engine.current_file = h.folder / "내 매크로.tvr";
    mark_current_file_synced(h.engine);
    EXPECT_TRUE(h.engine.current_file_synced);
    // Windows would treat .TVR and .tvr as one file, but the synced name is compared with its
    // case, so this one counts as not synced.
    h.engine.current_file = h.folder / "내 매크로.TVR";
    mark_current_file_synced(h.engine);
    EXPECT_FALSE(h.engine.current_file_synced);
}

}  // namespace
}  // namespace tav
