/*
 * Drives engine_tick against a harness with a fake clock, fake threads and recorded operations,
 * and checks what one pass of the engine loop does. A test sets engine state or writes a flag
 * file, moves the clock if timing matters, ticks, and then reads the engine fields, the sent
 * events and the operation counts. Fake threads finish when the test runs them by name, so a
 * finished run or worker is noticed by the tick after that. Operation counts add up over a test,
 * while taking events empties the queue.
 */
#include "engine/tick.h"

#include <gtest/gtest.h>

#include "core/link_code.h"
#include "core/path.h"
#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "engine/files.h"
#include "tvr/macro_file.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using test::EngineHarness;

// Picks out the toast texts in the order they were sent and leaves the vector as it is, so the
// caller can still check the position of other events in it.
std::vector<std::string> toasts(std::vector<AppEvent>& events) {
    std::vector<std::string> out;
    for (auto& e : events) {
        if (auto* t = std::get_if<app_event::Toast>(&e)) out.push_back(t->text);
    }
    return out;
}

using test::log_has;

TEST(EngineTickRun, LogLinesAndPositionFollowTheRunWhileItLasts) {
    EngineHarness h;
    h.start_fake_run("A", 2, {});
    h.engine.run_context->push_log("1. 키 a");
    h.engine.run_context->set_current_step(CurrentStep{"키 a", 1, 0});
    engine_tick(h.engine);
    ASSERT_EQ(h.engine.run_log.size(), 1u);
    EXPECT_TRUE(h.engine.run_log.front().ends_with("  1. 키 a"));
    // The 2 is the macro index given to start_fake_run and the 0 is the last field of the current
    // step. StepPosition puts the macro first, whereas RunPosition below puts the step first, so
    // the same place reads {2, 0} here and {0, 2} there.
    EXPECT_EQ(h.engine.run_position, (StepPosition{2, 0}));
    auto events = h.take_events();
    EXPECT_EQ(h.take<app_event::RunPosition>(events), (std::vector<app_event::RunPosition>{{0, 2}}));
    EXPECT_EQ(h.take<app_event::Refresh>(events).size(), 1u) << "lines were moved";
    EXPECT_EQ(h.ops.count("refresh_indicators"), 1u);

    engine_tick(h.engine);
    EXPECT_TRUE(h.take_events().empty()) << "nothing changed: nothing is sent";

    // Just the middle field goes from 1 to 2; the last one stays 0, so the position is still {2,
    // 0}. An event is expected all the same, which means comparing positions alone would not be
    // enough to detect a change.
    h.engine.run_context->set_current_step(CurrentStep{"키 a", 2, 0});
    engine_tick(h.engine);
    EXPECT_EQ(h.take_events_of<app_event::RunPosition>().size(), 1u) << "a new step number is a change";
}

TEST(EngineTickRun, AFinishedRunIsCollectedWithItsLastLinesResultAndLogFileLine) {
    EngineHarness h;
    h.engine.sequence_counter = 1;
    // The 9 is the sequence counter the run ends with. It has to replace the 1 set above once the
    // run is collected.
    h.start_fake_run("매크로 A", 1, RunOutcome{std::nullopt, std::nullopt, 9});
    h.engine.run_context->push_log("마지막 줄");
    h.engine.run_context->set_current_step(CurrentStep{"키 a", 3, 4});
    // Set so that the check below means something: collecting the run must clear a pause left over
    // from it.
    h.engine.run_context->pause = true;
    // Runs the thread body to its end. The engine still holds the run as active until the next
    // tick collects it.
    h.platform->fake_threads.run("tavrune-run");

    engine_tick(h.engine);
    EXPECT_FALSE(h.engine.active_run);
    EXPECT_EQ(h.engine.sequence_counter, 9);
    EXPECT_TRUE(log_has(h.engine, "마지막 줄"));
    EXPECT_FALSE(h.engine.run_position);
    EXPECT_FALSE(h.engine.published_position);
    EXPECT_FALSE(h.engine.failed_step);
    EXPECT_FALSE(h.engine.run_context->pause.load());

    auto events = h.take_events();
    EXPECT_EQ(toasts(events), std::vector<std::string>{"완료: 매크로 A"});
    // The end is told last: no step, then a refresh.
    ASSERT_GE(events.size(), 2u);
    // The size check above has to be an ASSERT, because with fewer than two events this
    // subtraction would wrap around and index outside the vector.
    EXPECT_EQ(std::get<app_event::RunPosition>(events[events.size() - 2]),
              (app_event::RunPosition{std::nullopt, 1}));
    EXPECT_TRUE(std::holds_alternative<app_event::Refresh>(events.back()));

    const std::string log = test::read_file(h.folder / "tavrune.log");
    EXPECT_TRUE(log.ends_with("  완료: 매크로 A\n")) << log;
    // The ending was checked above, so an equal length leaves room for exactly one time prefix of
    // eight characters. This proves a single line was written without fixing the time itself.
    EXPECT_EQ(log.size(), std::string("09:00:00  완료: 매크로 A\n").size());
}

TEST(EngineTickRun, ResultTextsFollowErrorThenStopThenSuccess) {
    // Plain fields in the table: GCC 12 at -O3 misreads optionals inside an
    // initializer list of aggregates.
    struct Case {
        const char* error;  // the outcome's error text; null for none
        int failed_step;    // -1 for none
        bool stopped;
        bool throws;
        const char* toast;
    };
    // The third row has an error and the stop flag together, which fixes the order: the error text
    // wins over the stop. In the last row the thread throws, so there is no outcome to read and a
    // general text is shown with no failed step.
    const Case cases[] = {
        {nullptr, -1, false, false, "완료: A"},
        {nullptr, -1, true, false, "중지됨: A"},
        {"이미지를 찾지 못했습니다: x", 3, true, false, "실행 실패: 이미지를 찾지 못했습니다: x"},
        {nullptr, -1, false, true, "실행 실패: 실행 스레드가 중단되었습니다"},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        h.engine.settings["log_to_file"] = Json("true");
        RunOutcome outcome;
        if (c.error) outcome.error = c.error;
        if (c.failed_step >= 0) outcome.failed_step = static_cast<std::size_t>(c.failed_step);
        // The thread is spawned by hand because its body has to be able to throw, which a ready
        // outcome passed to start_fake_run cannot express.
        auto thread = spawn_thread(h.platform->fake_threads, "tavrune-run",
                                   [outcome, throws = c.throws]() -> RunOutcome {
                                       if (throws) throw std::runtime_error("boom");
                                       return outcome;
                                   });
        // The 5 is the macro index of the run. It comes back in the failed position, so the third
        // row expects {5, 3}.
        h.engine.active_run = ActiveRun{"A", std::move(*thread), 5};
        h.engine.run_context->stop = c.stopped;
        h.platform->fake_threads.run("tavrune-run");
        engine_tick(h.engine);
        auto events = h.take_events();
        EXPECT_EQ(toasts(events), std::vector<std::string>{c.toast});
        const std::optional<StepPosition> failed =
            c.failed_step >= 0 ? std::optional(StepPosition{5, static_cast<std::size_t>(c.failed_step)})
                               : std::nullopt;
        EXPECT_EQ(h.engine.failed_step, failed) << c.toast;
        EXPECT_FALSE(std::filesystem::exists(h.folder / "tavrune.log")) << "the text \"true\" is not true";
    }
}

TEST(EngineTickRun, AnEmergencyStopKeepsItsSequenceCounter) {
    EngineHarness h;
    h.engine.sequence_counter = 1;
    // With this flag set, collecting the run must ignore the outcome's counter: the 40 below is
    // dropped and the 1 stays.
    h.engine.sequence_reset = true;
    h.start_fake_run("A", 0, RunOutcome{std::nullopt, std::nullopt, 40});
    h.platform->fake_threads.run("tavrune-run");
    engine_tick(h.engine);
    EXPECT_EQ(h.engine.sequence_counter, 1);
}

TEST(EngineTickRun, ToastsGoToTheOverlayWhileItTakesThem) {
    EngineHarness h;
    auto overlay = h.attach_overlay();
    h.start_fake_run("A", 0, {});
    h.platform->fake_threads.run("tavrune-run");
    engine_tick(h.engine);
    bool on_overlay = false;
    for (auto& m : test::drain(overlay)) {
        // Each toast overwrites the flag, so the last one drained decides. Both the text and the
        // display time of 1800 ms have to match.
        if (auto* t = std::get_if<overlay_msg::Toast>(&m)) on_overlay = t->text == "완료: A" && t->ms == 1800;
    }
    EXPECT_TRUE(on_overlay);
    auto events = h.take_events();
    EXPECT_TRUE(toasts(events).empty());

    // Closing the receiving end is what the engine can notice, so the next toast must go out as a
    // window event and not be lost.
    overlay.close();  // the overlay thread has ended: the window shows it instead
    h.start_fake_run("B", 0, {});
    h.platform->fake_threads.run("tavrune-run");
    engine_tick(h.engine);
    events = h.take_events();
    EXPECT_EQ(toasts(events), std::vector<std::string>{"완료: B"});
}

TEST(EngineTickTray, NamesAndStateAreSentOnlyWhenTheyChange) {
    EngineHarness h;
    auto [tx, rx] = make_channel<TrayUpdate>();
    h.engine.tray = TrayLink{std::move(tx), {}};
    h.engine.macros = {new_macro("하나", {})};
    h.engine.status_text = "대기 중";
    engine_tick(h.engine);
    engine_tick(h.engine);
    // Two ticks have passed, but two messages in total are expected: the names and the state from
    // the first tick, and nothing from the second.
    auto sent = test::drain(rx);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::get<tray_update::MacroNames>(sent[0]).names, std::vector<std::string>{"하나"});
    EXPECT_EQ(std::get<tray_update::State>(sent[1]), (tray_update::State{"idle", "대기 중"}));

    h.engine.settings["turbo_on"] = true;
    engine_tick(h.engine);
    // turbo_on is still true here, so the expected "running" shows that a run takes precedence
    // over auto-fire in the tray state.
    h.start_fake_run("하나", 0, {});
    engine_tick(h.engine);
    // A string in place of a boolean does not count as on, so with the run gone the state falls
    // back to "idle".
    h.engine.settings["turbo_on"] = "yes";
    h.engine.active_run.reset();
    engine_tick(h.engine);
    std::vector<std::string> modes;
    // std::get throws if the message is not a State, so this loop also checks that the unchanged
    // macro names are not sent again.
    for (auto& u : test::drain(rx)) modes.push_back(std::get<tray_update::State>(u).mode);
    EXPECT_EQ(modes, (std::vector<std::string>{"turbo", "running", "idle"}));
}

TEST(EngineTickFocus, AutoFireFocusRuleRunsOnlyWhileAutoFireIsOn) {
    EngineHarness h;
    auto overlay = h.attach_overlay();
    engine_tick(h.engine);
    // Both arguments are counted, since the rule must not run at all while auto-fire is off,
    // whichever window is in front.
    EXPECT_EQ(h.ops.count("focus_rule 0") + h.ops.count("focus_rule 1"), 0u);

    h.engine.settings["turbo_on"] = true;
    // This makes the rule run with argument 1, the form counted below.
    h.platform->own_window = true;
    engine_tick(h.engine);
    EXPECT_EQ(h.ops.count("focus_rule 1"), 1u);
    EXPECT_EQ(h.engine.badges_sent, (BadgeMap{{"turbo", "idle"}}));
}

TEST(EngineTickPeriodic, ThirtySecondWorkUploadsAndChecksSchedulesOnlyWhenIdle) {
    EngineHarness h;
    engine_tick(h.engine);
    EXPECT_EQ(h.ops.count("usage_upload"), 0u) << "the first check comes 30 s after start";

    // One second late on purpose. Counting from now gives a next check at 61 s after start, while
    // counting from the old due time would give 60 s, so the check below can tell the two apart.
    h.platform->advance(31s);
    engine_tick(h.engine);
    EXPECT_EQ(h.ops.count("usage_upload"), 1u);
    EXPECT_EQ(h.ops.count("run_due_schedule"), 1u);
    EXPECT_EQ(h.engine.next_schedule_check_at, h.platform->now() + 30s)
        << "due from now, not from the old due time";

    // The upload count goes on to 2 while the schedule count stays at 1: a pending capture blocks
    // schedules but not the upload.
    h.engine.capture_target = capture_target::PointCapture{};
    h.platform->advance(30s);
    engine_tick(h.engine);
    EXPECT_EQ(h.ops.count("usage_upload"), 2u);
    EXPECT_EQ(h.ops.count("run_due_schedule"), 1u) << "a pending capture holds schedules back";

    // The capture is cleared first, so the recording alone has to hold the schedule back.
    h.engine.capture_target.reset();
    h.engine.recorder = Recorder{};
    h.platform->advance(30s);
    engine_tick(h.engine);
    EXPECT_EQ(h.ops.count("run_due_schedule"), 1u) << "so does a recording";
}

TEST(EngineTickPeriodic, AutosaveWaitsForQuietAndRetriesThirtyTwoSecondsAfterAFailure) {
    EngineHarness h;
    mark_dirty(h.engine);
    // The edit is 59 s old by this tick, so it is the first check time that prevents the save, not
    // a recent change.
    h.platform->advance(59s);
    engine_tick(h.engine);
    EXPECT_EQ(h.ops.count("save_macros"), 0u) << "the first autosave check comes 60 s after start";

    h.platform->advance(1s);
    h.ops.save_error = "저장 실패";
    engine_tick(h.engine);
    EXPECT_EQ(h.ops.count("save_macros"), 1u);
    EXPECT_TRUE(log_has(h.engine, "  저장 실패"));
    const Instant failed_at = h.platform->now();

    h.ops.save_error.reset();
    // Ticks every 500 ms from 0.5 s to 31.5 s after the failure, 63 ticks in all, and none may
    // save. The single step after the loop reaches exactly 32 s, where the retry is due.
    for (auto t = 500ms; t < 32s; t += 500ms) {
        h.platform->advance(500ms);
        engine_tick(h.engine);
    }
    EXPECT_EQ(h.ops.count("save_macros"), 1u) << "not before 32 s";
    h.platform->advance(500ms);
    engine_tick(h.engine);
    EXPECT_EQ(h.ops.count("save_macros"), 2u);
    EXPECT_GE(h.platform->now() - failed_at, 32s);
    EXPECT_FALSE(h.engine.dirty);
}

TEST(EngineTickPeriodic, AnEditAfterAFailedAutosaveIsSavedTwoSecondsLater) {
    EngineHarness h;
    mark_dirty(h.engine);
    h.platform->advance(60s);
    h.ops.save_error = "저장 실패";
    engine_tick(h.engine);
    h.ops.save_error.reset();
    // The save failed at 60 s and this edit comes at 65 s. The tick at 66.5 s is too early, and
    // the one at 67 s saves, long before the retry at 92 s that would apply without a new edit.
    h.platform->advance(5s);
    mark_dirty(h.engine);
    h.platform->advance(1500ms);
    engine_tick(h.engine);
    EXPECT_EQ(h.ops.count("save_macros"), 1u);
    h.platform->advance(500ms);
    engine_tick(h.engine);
    EXPECT_EQ(h.ops.count("save_macros"), 2u);
}

TEST(EngineTickPeriodic, NoAutosaveWhileARunOrRecordingGoesOn) {
    EngineHarness h;
    mark_dirty(h.engine);
    h.platform->advance(60s);
    h.start_fake_run("A", 0, {});
    engine_tick(h.engine);
    // The run is dropped before the recorder is set, so each of the two ticks has one single
    // reason not to save.
    h.engine.active_run.reset();
    h.engine.recorder = Recorder{};
    h.platform->advance(1s);
    engine_tick(h.engine);
    EXPECT_EQ(h.ops.count("save_macros"), 0u);
}

TEST(EngineTickPeriodic, SyncStartsWhenDueSignedInAndNotBusy) {
    EngineHarness h;
    engine_tick(h.engine);
    EXPECT_EQ(h.ops.count("start_sync"), 0u) << "signed out";
    // The clock does not move in this test, so a sync is due from the beginning. What holds it
    // back is first the empty token and then the login in progress.
    h.engine.cloud.token = "tok";
    h.engine.login_busy = true;
    engine_tick(h.engine);
    EXPECT_EQ(h.ops.count("start_sync"), 0u);
    h.engine.login_busy = false;
    h.ops.sync_error = "동기화할 설정을 준비하지 못했습니다.";
    engine_tick(h.engine);
    // The start is counted even though it fails, and the error text it returns has to end up in
    // the log.
    EXPECT_EQ(h.ops.count("start_sync"), 1u);
    EXPECT_TRUE(log_has(h.engine, "동기화할 설정을 준비하지 못했습니다."));
}

TEST(EngineTickFlags, TheShowFlagIsTakenEvenWhenEmpty) {
    EngineHarness h;
    // The presence of the file is the signal, so an empty one must still bring up the window and
    // be removed.
    test::write_file(h.folder / "tavrune_show.flag", "");
    engine_tick(h.engine);
    EXPECT_FALSE(std::filesystem::exists(h.folder / "tavrune_show.flag"));
    EXPECT_EQ(h.take_events_of<app_event::ShowWindow>().size(), 1u);

    test::write_file(h.folder / "tavrune_show.flag", "1700000000");
    // The first tick has just polled, so the next poll is due 600 ms later: at 599 ms the new file
    // is still there, and one more millisecond gets it taken.
    h.platform->advance(599ms);
    engine_tick(h.engine);
    EXPECT_TRUE(std::filesystem::exists(h.folder / "tavrune_show.flag")) << "polled every 600 ms";
    h.platform->advance(1ms);
    engine_tick(h.engine);
    EXPECT_FALSE(std::filesystem::exists(h.folder / "tavrune_show.flag"));
}

TEST(EngineTickFlags, ALinkCodeStartsTheSignInAndAnAutomaticUpdate) {
    EngineHarness h;
    h.ops.login_message = "로그인하는 중입니다. 잠시 기다려 주세요.";
    // The code is wrapped in a UTF-8 byte order mark, blanks and a line end. All of that has to be
    // stripped, while the punctuation inside the code must come through unchanged.
    test::write_file(h.folder / "tavrune_link.flag", "\xEF\xBB\xBF  Code-123_x.y~z+/= \r\n");
    engine_tick(h.engine);
    // The whole list is compared, so the order counts too: the sign-in comes first, then the
    // update check, and nothing else.
    EXPECT_EQ(h.ops.list(), (std::vector<std::string>{"web_login Code-123_x.y~z+/=", "update_check manual"}));
    EXPECT_TRUE(h.engine.auto_install_update);
    EXPECT_FALSE(std::filesystem::exists(h.folder / "tavrune_link.flag"));
    EXPECT_FALSE(std::filesystem::exists(h.folder / "tavrune_link.flag.4242.read"));
    auto events = h.take_events();
    EXPECT_EQ(toasts(events), std::vector<std::string>{"로그인하는 중입니다. 잠시 기다려 주세요."});
}

// Any local program can write the link file: whatever is not a plain code of the
// expected size is dropped without a word, and the file is gone afterwards.
TEST(EngineTickFlags, ALinkFileWithoutAnAcceptableCodeIsConsumedQuietly) {
    const std::string longest(kLinkCodeMaxBytes, 'a');
    struct Case {
        std::string label;
        std::string content;
    };
    // Two limits are tested: kLinkCodeMaxBytes for the code itself and kLinkFlagMaxBytes for the
    // file. In the last row, trimming the whole content would leave the acceptable code "abc", so
    // it shows that text beyond the read limit is not used.
    const std::vector<Case> cases = {
        {"blank", "\xEF\xBB\xBF \t\n"},
        {"not UTF-8", "\xFF\xFE bad utf-8"},
        {"Korean letters", "코드-123"},
        {"a blank inside", "abc def"},
        {"a quote", "abc\"--tray"},
        {"one byte too long", longest + "a"},
        {"longer than the read limit", std::string(kLinkFlagMaxBytes + 1, 'a')},
        {"a code behind padding past the read limit", std::string(kLinkFlagMaxBytes, ' ') + "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EngineHarness h;
        test::write_file(h.folder / "tavrune_link.flag", c.content);
        engine_tick(h.engine);
        // An empty list rules out both the sign-in and the update check that an accepted code
        // would start.
        EXPECT_TRUE(h.ops.list().empty());
        EXPECT_FALSE(h.engine.auto_install_update);
        EXPECT_FALSE(std::filesystem::exists(h.folder / "tavrune_link.flag"));
        EXPECT_FALSE(std::filesystem::exists(h.folder / "tavrune_link.flag.4242.read"));
    }
}

TEST(EngineTickFlags, TheLongestCodeIsTakenAndAStaleOneIsNot) {
    const std::string longest(kLinkCodeMaxBytes, 'a');
    struct Case {
        std::string label;
        std::chrono::seconds age;
        bool taken;
    };
    // The two middle rows sit ten seconds on either side of the limit, at 590 s and 610 s, so the
    // test does not depend on what happens at exactly 600 s.
    const std::vector<Case> cases = {
        {"fresh", std::chrono::seconds(5), true},
        {"almost ten minutes", std::chrono::seconds(9 * 60 + 50), true},
        {"older than ten minutes", std::chrono::seconds(10 * 60 + 10), false},
        {"a day old", std::chrono::seconds(24 * 3600), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EngineHarness h;
        const auto flag = h.folder / "tavrune_link.flag";
        test::write_file(flag, longest);
        const auto written = h.platform->wall_now() - c.age;
        // The age is measured against the harness wall clock, so the file time is set from that
        // clock. from_sys is needed because file times use a clock of their own.
        std::filesystem::last_write_time(flag, std::chrono::file_clock::from_sys(written));
        engine_tick(h.engine);
        EXPECT_EQ(!h.ops.list().empty(), c.taken);
        // An ignored code leaves the list empty, and calling front on an empty vector is
        // undefined, so the text is read just for taken codes.
        if (c.taken) {
            EXPECT_EQ(h.ops.list().front(), "web_login " + longest);
        }
        EXPECT_FALSE(std::filesystem::exists(flag));
        EXPECT_FALSE(std::filesystem::exists(h.folder / "tavrune_link.flag.4242.read"));
    }
}

// A macro file double-clicked while this copy runs comes over in a flag file of its
// own: a fresh full path of a macro file is opened as a file named at start is (a
// failure told in the window); anything else is dropped, and the file is gone after.
TEST(EngineTickFlags, AHandedOverMacroFileIsOpenedAndAnOddOneIsDropped) {
    struct Case {
        std::string label;
        std::string name;  // of the file in the macro folder; empty: `content` as it is
        std::string content;
        std::chrono::seconds age;
        bool opened;
        bool told;  // the window gets a message
    };
    // The .exe row holds valid macro data under the wrong extension, so the name alone must get it
    // dropped. The damaged row is the reverse: an accepted name whose content cannot be read,
    // which is the one case that tells the user.
    const std::vector<Case> cases = {
        {"a full path", "작업.tvr", "", 5s, true, false},
        {"in capitals, a .json", "작업.JSON", "", 5s, true, false},
        {"a damaged file", "망가진.tvr", "", 5s, false, true},
        {"a relative path", "", "작업.tvr", 5s, false, false},
        {"not a macro file", "작업.exe", "", 5s, false, false},
        {"not UTF-8", "", "\xFF\xFE.tvr", 5s, false, false},
        {"older than ten minutes", "작업.tvr", "", 11min, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EngineHarness h;
        const auto folder = macro_folder(h.engine);
        std::filesystem::create_directories(folder);
        std::string content = c.content;
        if (!c.name.empty()) {
            const auto file = folder / path_from_utf8(c.name);
            // The label chooses this branch. If it is reworded in the table but not here, a valid
            // file is written and the row fails.
            if (c.label == "a damaged file") {
                test::write_file(file, "not a macro file");
            } else {
                tvr::MacroFile macros;
                macros.version = "14.1.2";
                macros.macros.push_back(new_macro("넘겨받음", {}));
                ASSERT_TRUE(tvr::write_macro_file(file, macros, false));
            }
            content = path_to_utf8(file);
        }
        const auto flag = h.folder / "tavrune_open.flag";
        test::write_file(flag, content);
        std::filesystem::last_write_time(flag,
                                         std::chrono::file_clock::from_sys(h.platform->wall_now() - c.age));
        // Throws away events sent before the tick, so the notices counted below come from handling
        // the flag file.
        h.take_events();
        engine_tick(h.engine);
        EXPECT_EQ(h.engine.current_file.has_value(), c.opened);
        if (c.opened) {
            EXPECT_EQ(*h.engine.current_file, folder / path_from_utf8(c.name));
            ASSERT_EQ(h.engine.macros.size(), 1u);
            EXPECT_EQ(h.engine.macros[0].name, "넘겨받음");
        }
        const auto notices = h.take_events_of<app_event::Notice>();
        EXPECT_EQ(notices.size(), c.told ? 1u : 0u);
        EXPECT_FALSE(std::filesystem::exists(flag));
        EXPECT_FALSE(std::filesystem::exists(h.folder / "tavrune_open.flag.4242.read"));
    }
}

TEST(EngineTickWorkers, FinishedWorkersAreDroppedAndRunningOnesKeepTheirOrder) {
    EngineHarness h;
    for (const char* name : {"w1", "w2", "w3"}) {
        // The bodies are empty, but a worker does not count as finished until the test runs it by
        // name, which lets the test choose the order.
        h.engine.workers.push_back(*spawn_thread(h.platform->fake_threads, name, [] {}));
    }
    h.platform->fake_threads.run("w2");
    engine_tick(h.engine);
    ASSERT_EQ(h.engine.workers.size(), 2u);
    EXPECT_TRUE(h.platform->fake_threads.detached("w2")) << "released without a join";
    h.platform->fake_threads.run("w1");
    engine_tick(h.engine);
    ASSERT_EQ(h.engine.workers.size(), 1u);
    h.platform->fake_threads.run("w3");
    // Running w3 makes the remaining entry report finished, which proves that w3 is the one left
    // and that the right entries were dropped.
    EXPECT_TRUE(h.engine.workers.front().finished());
}

}  // namespace
}  // namespace tav
