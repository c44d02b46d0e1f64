#include "engine/inbox.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "engine/setting_changes.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using test::EngineHarness;

std::vector<app_event::Toast> toasts(EngineHarness& h) {
    return h.take_events_of<app_event::Toast>();
}

bool log_has(const Engine& engine, std::string_view text) {
    for (const auto& line : engine.run_log) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(EngineInbox, QuitSavesStateTellsTheWindowAndLeavesLaterMessagesQueued) {
    EngineHarness h;
    h.engine.inbox_tx.send(worker_msg::Quit{});
    h.engine.inbox_tx.send(worker_msg::AutoUpdateCheck{});
    EXPECT_TRUE(engine_inbox(h.engine));
    EXPECT_TRUE(std::filesystem::exists(h.folder / "tavrune_state.json"));
    EXPECT_EQ(h.take_events_of<app_event::Quit>().size(), 1u);
    EXPECT_EQ(h.ops.count("update_check auto"), 0u) << "nothing behind Quit is applied";
    EXPECT_TRUE(h.engine.inbox_rx.ready());
    EXPECT_FALSE(engine_inbox(h.engine));
}

TEST(EngineInbox, QuitRestartsIntoAStagedUpdateAndLogsAFailure) {
    EngineHarness h;
    h.engine.restart_after_quit = true;
    h.ops.relaunch_error = "새 버전을 띄우지 못했습니다. tavrune 를 직접 다시 여세요.\n\n없음";
    h.engine.inbox_tx.send(worker_msg::Quit{});
    EXPECT_TRUE(engine_inbox(h.engine));
    EXPECT_EQ(h.ops.count("relaunch"), 1u);
    EXPECT_TRUE(log_has(h.engine, "새 버전을 띄우지 못했습니다."));
    EXPECT_EQ(h.take_events_of<app_event::Quit>().size(), 1u);
}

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

    h.engine.run_context->stop = false;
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
    const std::vector<Case> cases = {
        {true, false, false, {"최신 버전입니다 (v14.1.2)"}},
        {false, false, false, {}},
        {true, true, false, {"업데이트를 확인하지 못했습니다. 인터넷 연결을 확인한 뒤 다시 확인하세요."}},
        {false, true, false, {}},
        {true, false, true, {}},
    };
    for (const auto& c : cases) {
        EngineHarness h;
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

    answer_engine_question(h.engine, asks[0].question_id, question_answer::Button{1});
    EXPECT_EQ(h.ops.count("update_download 14.2.0"), 0u);
    EXPECT_TRUE(h.engine.pending_questions.empty());

    h.engine.inbox_tx.send(worker_msg::UpdateCheckResult{UpdateInfo{"14.2.0", "u", "s", " \n"}, true});
    engine_inbox(h.engine);
    asks = h.take_events_of<app_event::Ask>();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].text, "새 버전 v14.2.0이 나왔습니다. (지금 v14.1.2)\n지금 받아서 바꿀까요?");
    EXPECT_GT(asks[0].question_id, 1u) << "every question gets the next id";
    answer_engine_question(h.engine, asks[0].question_id, question_answer::Button{0});
    EXPECT_EQ(h.ops.count("update_download 14.2.0"), 1u);
    answer_engine_question(h.engine, asks[0].question_id, question_answer::Button{0});
    EXPECT_EQ(h.ops.count("update_download 14.2.0"), 1u) << "an answered question is gone";
}

TEST(EngineInbox, AnOfferIsDownloadedAtOnceWhenInstallingAutomaticallyAndDroppedWhileQuitting) {
    EngineHarness h;
    h.engine.auto_install_update = true;
    h.engine.inbox_tx.send(worker_msg::UpdateCheckResult{UpdateInfo{"14.2.0", "", "", ""}, true});
    engine_inbox(h.engine);
    EXPECT_EQ(h.ops.count("update_download 14.2.0"), 1u);
    EXPECT_TRUE(h.engine.auto_install_update);
    EXPECT_TRUE(h.take_events_of<app_event::Ask>().empty());

    h.engine.quitting = true;
    h.engine.inbox_tx.send(worker_msg::UpdateCheckResult{UpdateInfo{"14.3.0", "", "", ""}, false});
    engine_inbox(h.engine);
    EXPECT_EQ(h.ops.count("update_download 14.3.0"), 0u);
    EXPECT_TRUE(h.take_events_of<app_event::Ask>().empty());
}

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
    h.engine.auto_install_update = true;
    h.engine.geometry = WindowRect{10, 20, 800, 600};
    mark_dirty(h.engine);
    h.engine.inbox_tx.send(worker_msg::UpdateDownloadResult{std::string("14.2.0")});
    engine_inbox(h.engine);
    EXPECT_EQ(h.take_events_of<app_event::UpdateState>().front().state,
              UpdateUiState(update_ui::Opening{"14.2.0"}));
    EXPECT_TRUE(h.engine.restart_after_quit);
    EXPECT_EQ(h.ops.count("save_macros"), 1u) << "unsaved macros are saved first";
    EXPECT_TRUE(h.engine.quitting);
}

TEST(EngineInbox, ASignInKeepsOrResetsTheSyncBookkeepingByToken) {
    EngineHarness h;
    h.engine.cloud = Cloud{"a@b.c", "same"};
    h.engine.cloud_sent = {{"내 매크로.tvr", "h1"}};
    h.engine.cloud_rev = {{"내 매크로.tvr", 3}};
    h.engine.login_busy = true;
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
    auto events = h.take_events();
    EXPECT_EQ(h.take<app_event::Toast>(events),
              (std::vector<app_event::Toast>{{"코드가 만료되었습니다", 2500}}));
    EXPECT_EQ(h.take<app_event::Refresh>(events).size(), 1u);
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
                EXPECT_EQ(h.engine.cloud.token, c.connected.token) << "nothing changes before the answer";
                answer_engine_question(h.engine, asks[0].question_id, question_answer::Button{answer});
            }
            const bool adopted = !c.asked || answer == 0;
            EXPECT_EQ(h.engine.cloud.token, adopted ? "tok" : c.connected.token) << c.name << " " << answer;
            EXPECT_EQ(h.engine.cloud_sent.size(), adopted ? 0u : 1u) << c.name;
            if (!c.asked) break;
        }
    }
}

worker_msg::SyncResult sync_done(std::string token, sync_outcome::Done done, Settings at_start) {
    worker_msg::SyncResult r;
    r.outcome = std::move(done);
    r.token = std::move(token);
    r.cloud_sent = {{"내 매크로.tvr", "h2"}};
    r.cloud_rev = {{"내 매크로.tvr", 4}};
    r.settings_at_start = std::move(at_start);
    return r;
}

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
    r.outcome = sync_outcome::Failed{"연결 끊김"};
    h.engine.inbox_tx.send(std::move(r));
    engine_inbox(h.engine);
    EXPECT_TRUE(h.engine.sync_failed);
    EXPECT_EQ(h.engine.cloud_rev.at("내 매크로.tvr"), 4);
    EXPECT_TRUE(log_has(
        h.engine,
        "웹에 저장하지 못했습니다. 인터넷이 돌아오면 자동으로 다시 올립니다. 로그인이 만료된 경우 웹에서 "
        "‘tavrune 실행’을 다시 누르세요.\n\n연결 끊김"));
    EXPECT_EQ(h.engine.last_sync_ms, 0u);
}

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
    r.file_at_start = file;
    h.engine.inbox_tx.send(r);
    engine_inbox(h.engine);
    EXPECT_FALSE(h.engine.sync_failed);
    EXPECT_TRUE(log_has(h.engine, "올림: 내 매크로.tvr"));
    EXPECT_EQ(h.ops.count("import 내 매크로.tvr"), 1u);
    EXPECT_TRUE(h.engine.current_file_synced);
    EXPECT_EQ(h.engine.last_sync_ms, 1715936400000u + 3600000u)
        << "the wall clock of the fake: 2024-05-17 10:00 UTC";

    // Not reopened over unsaved changes, nor when another file is open now.
    mark_dirty(h.engine);
    h.engine.inbox_tx.send(r);
    engine_inbox(h.engine);
    h.engine.dirty = false;
    h.engine.current_file = h.folder / "다른.tvr";
    h.engine.inbox_tx.send(r);
    engine_inbox(h.engine);
    EXPECT_EQ(h.ops.count("import 내 매크로.tvr"), 1u);
    EXPECT_FALSE(h.engine.current_file_synced);
}

TEST(EngineInbox, ReceivedSettingsWinOnlyWhereTheUserChangedNothingDuringThePass) {
    EngineHarness h;
    h.engine.cloud.token = "t";
    h.engine.settings["macro_dir"] = "C:/내 폴더";
    Settings at_start = h.engine.settings;
    h.engine.settings["theme"] = "light";  // changed by the user during the pass
    Json web = Json::object();
    web["theme"] = "blue";
    web["turbo_cps"] = json_uint(30);
    web["macro_dir"] = "D:/남의 폴더";
    web["telemetry"] = false;
    web["install_id"] = std::string(32, 'f');
    sync_outcome::Done done;
    done.settings = web;
    h.engine.inbox_tx.send(sync_done("t", done, at_start));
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
    h.engine.settings["turbo_cps"] = json_uint(15);
    h.engine.settings["font_size"] = json_uint(12);
    h.engine.settings["run_key"] = "ctrl+alt+9";
    h.engine.settings["log_to_file"] = false;
    Json web = Json::object();
    web["turbo_cps"] = json_uint(0);        // would divide by zero in auto-fire
    web["font_size"] = json_uint(500);      // beyond the page's 8 to 24
    web["interval_ms"] = -5;                // below 0
    web["start_delay"] = 2.5;               // not a whole number
    web["log_to_file"] = "yes";             // wrong type
    web["run_key"] = "ctrl+없는키이름";     // no such key
    web["pause_key"] = "ctrl+";             // no main key
    web["theme"] = "light";                 // fine
    web["key_hold_ms"] = json_uint(80);     // fine
    web["toggle_key"] = "";                 // a cleared hotkey is fine
    web["record_key"] = "ctrl+shift+f5";    // fine
    web["future_key"] = Json{{"a", 1}};     // unknown keys are carried
    sync_outcome::Done done;
    done.settings = web;
    h.engine.inbox_tx.send(sync_done("t", done, h.engine.settings));
    engine_inbox(h.engine);
    const Settings& s = h.engine.settings;
    EXPECT_EQ(s.at("turbo_cps"), 15);
    EXPECT_EQ(s.at("font_size"), 12);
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


TEST(EngineInbox, TheDailyLimitPostponesTheNextSyncByAnHour) {
    EngineHarness h;
    h.engine.cloud.token = "t";
    sync_outcome::Done done;
    done.daily_limit = true;
    h.engine.inbox_tx.send(sync_done("t", done, h.engine.settings));
    engine_inbox(h.engine);
    EXPECT_EQ(h.engine.next_sync_at, h.platform->now() + 3600s);
    auto t = toasts(h);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].ms, 2500u);
}

TEST(MarkCurrentFileSynced, ExactNameOfTheOpenFile) {
    EngineHarness h;
    h.engine.cloud_sent = {{"내 매크로.tvr", "h"}};
    mark_current_file_synced(h.engine);
    EXPECT_FALSE(h.engine.current_file_synced) << "no open file";
    h.engine.current_file = h.folder / "내 매크로.tvr";
    mark_current_file_synced(h.engine);
    EXPECT_TRUE(h.engine.current_file_synced);
    h.engine.current_file = h.folder / "내 매크로.TVR";
    mark_current_file_synced(h.engine);
    EXPECT_FALSE(h.engine.current_file_synced);
}

}  // namespace
}  // namespace tav
