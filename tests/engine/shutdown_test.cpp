/*
 * Follows a quit from the request to the Quit message that ends the program. shutdown first
 * finishes a recording, then asks, saves or goes on according to its mode; once committed it stops
 * the engine's activity and hands the remaining threads to a detached worker. That worker joins
 * them in a fixed order, stores the usage counts on the way and posts Quit to the inbox. Fake
 * threads run when the test says so, which lets both halves be checked apart, and their shared log
 * shows the order.
 */
#include "engine/shutdown.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "engine/loop.h"
#include "telemetry/usage_file.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using test::EngineHarness;

// The result includes the marker itself. If the marker is missing the result is empty, so the
// comparison fails plainly.
std::vector<std::string> after(const std::vector<std::string>& all, const std::string& marker) {
    const auto it = std::find(all.begin(), all.end(), marker);
    return it == all.end() ? std::vector<std::string>{} : std::vector<std::string>(it, all.end());
}

class Shutdown : public ::testing::Test {
  protected:
    // Telemetry state belongs to the process, not to the fixture, so it would otherwise leak into
    // the next test.
    void TearDown() override { lock_telemetry().state().reset(); }
    EngineHarness h;
};

TEST_F(Shutdown, EndsEveryThreadInTheOrderTheQuitNeedsAndReportsQuitOnce) {
    auto& threads = h.platform->fake_threads;
    // With no inline names left, the shutdown worker waits for threads.run("#0"), so the state
    // between the two halves can be inspected.
    threads.inline_names.clear();
    auto log = h.platform->log;
    const auto usage_file = h.folder / "tavrune_telemetry.json";
    telemetry_init(h.folder.path(), std::string(32, 'a'), true);
    // Leaves one count that is not yet on disk, so the worker has a reason to write the file.
    telemetry_count(UsageCategory::Runs, 0);

    auto overlay = h.attach_overlay();
    auto [tray_tx, tray_rx] = make_channel<TrayUpdate>();
    // The thread ends only when recv reports a closed channel. The worker must therefore drop the
    // tray's sender before joining, or the join would wait forever.
    auto tray = spawn_thread(threads, "tavrune-tray", [log, rx = std::move(tray_rx)]() mutable {
        if (!rx.recv()) log->add("tray saw its channel closed");
    });
    h.engine.tray = TrayLink{std::move(tray_tx), std::move(*tray)};
    h.engine.hooks_thread = std::make_unique<test::FakeHooks>(77, log);
    // The run and both workers note whether the usage file exists as they end. The expected no,
    // yes, yes places the write after the run has ended, so that its counts are included, and
    // before the workers are waited for.
    auto run = spawn_thread(threads, "tavrune-run", [log, usage_file] {
        log->add(std::string("run ends; counts stored: ") +
                 (std::filesystem::exists(usage_file) ? "yes" : "no"));
        return RunOutcome{};
    });
    h.engine.active_run = ActiveRun{"A", std::move(*run), 0};
    for (const std::string name : {"w1", "w2"}) {
        h.engine.workers.push_back(*spawn_thread(threads, name, [log, usage_file, name] {
            log->add(name + " ends; counts stored: " + (std::filesystem::exists(usage_file) ? "yes" : "no"));
        }));
    }
    // Pause is set beforehand to show that the quit clears it as well as setting stop.
    h.engine.run_context->pause = true;
    const TurboFlag firing = new_turbo_flag();
    h.engine.turbo_mouse_flag = firing;
    h.engine.capture_target = capture_target::PointCapture{};
    log->clear();

    // Nothing is unsaved, so even Ask goes ahead without a question.
    shutdown(h.engine, ShutdownMode::Ask, std::nullopt);
    EXPECT_TRUE(h.engine.quitting);
    EXPECT_TRUE(h.engine.run_context->stop.load());
    EXPECT_FALSE(h.engine.run_context->pause.load());
    EXPECT_FALSE(firing->load());
    EXPECT_FALSE(h.engine.capture_target);
    EXPECT_FALSE(h.engine.overlay || h.engine.tray || h.engine.hooks_thread || h.engine.active_run);
    EXPECT_TRUE(h.engine.workers.empty());
    // The overlay is told to clear its text and badges before its link closes.
    EXPECT_EQ(test::drain(overlay),
              (std::vector<OverlayMessage>{overlay_msg::Text{std::nullopt}, overlay_msg::Badges{}}));
    EXPECT_TRUE(overlay.is_closed()) << "the overlay link is closed";
    EXPECT_EQ(log->entries(), (std::vector<std::string>{"join tavrune-overlay", "start #0"}))
        << "only the overlay is waited for under the lock";
    EXPECT_TRUE(threads.detached("#0"));
    EXPECT_FALSE(h.engine.inbox_rx.ready());

    // Runs the second half. Hooks are told to quit first, then come the tray, the run and the
    // workers, each joined before the next is dealt with.
    threads.run("#0");
    EXPECT_EQ(after(log->entries(), "hooks told to quit"),
              (std::vector<std::string>{"hooks told to quit", "tray saw its channel closed",
                                        "join tavrune-tray", "run ends; counts stored: no",
                                        "join tavrune-run", "w1 ends; counts stored: yes", "join w1",
                                        "w2 ends; counts stored: yes", "join w2"}));
    auto quit = h.engine.inbox_rx.try_recv();
    ASSERT_TRUE(quit);
    EXPECT_TRUE(std::holds_alternative<worker_msg::Quit>(*quit));
    EXPECT_FALSE(h.engine.inbox_rx.ready()) << "exactly one Quit";
}

// A sync, sign-in or download waiting on a stalled service must not keep the program
// up: the window goes when the quit begins, and a worker that does not end within the
// grace is let go while the others are still waited for.
TEST_F(Shutdown, TheWindowGoesAtOnceAndAWorkerStalledOnTheNetworkIsLetGo) {
    auto& threads = h.platform->fake_threads;
    threads.inline_names.clear();
    auto log = h.platform->log;
    for (const std::string name : {"tavrune-sync", "w2"}) {
        h.engine.workers.push_back(*spawn_thread(threads, name, [log, name] { log->add(name + " ends"); }));
    }
    // Makes the join run into its time limit. The first worker in the list is the stalled one, so
    // the second shows that the others still get their turn.
    threads.never_end("tavrune-sync");
    h.take_events();

    shutdown(h.engine, ShutdownMode::Discard, std::nullopt);
    EXPECT_EQ(h.take_events_of<app_event::HideWindow>().size(), 1u)
        << "the window is hidden as the quit begins";
    EXPECT_FALSE(h.engine.inbox_rx.ready());
    threads.run("#0");
    EXPECT_EQ(after(log->entries(), "gave up on tavrune-sync"),
              (std::vector<std::string>{"gave up on tavrune-sync", "w2 ends", "join w2"}));
    // A thread that is given up on has to be detached, because its handle can no longer be joined.
    EXPECT_TRUE(threads.detached("tavrune-sync"));
    auto quit = h.engine.inbox_rx.try_recv();
    ASSERT_TRUE(quit);
    EXPECT_TRUE(std::holds_alternative<worker_msg::Quit>(*quit));
}

TEST_F(Shutdown, ASecondQuitRequestChangesNothingAndAsksNothing) {
    shutdown(h.engine, ShutdownMode::Discard, std::nullopt);
    const auto starts = h.platform->fake_threads.labels().size();
    h.take_events();
    // Makes the engine dirty after the quit has begun; without the check for a quit in progress,
    // Ask would now raise a question.
    mark_dirty(h.engine);
    h.take_events();
    shutdown(h.engine, ShutdownMode::Ask, std::nullopt);
    EXPECT_EQ(h.platform->fake_threads.labels().size(), starts);
    EXPECT_TRUE(h.take_events().empty());
}

TEST_F(Shutdown, UnsavedChangesAreAskedAboutAndCancelKeepsEverything) {
    mark_dirty(h.engine);
    h.take_events();
    shutdown(h.engine, ShutdownMode::Ask, WindowRect{1, 2, 800, 600});
    auto asks = h.take_events_of<app_event::Ask>();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].title, "종료");
    EXPECT_EQ(asks[0].text, "저장하지 않은 변경이 있습니다. 저장할까요?");
    EXPECT_EQ(asks[0].buttons, (std::vector<std::string>{"저장", "저장 안 함", "취소"}));
    EXPECT_FALSE(asks[0].danger);
    EXPECT_FALSE(h.engine.quitting);

    answer_engine_question(h.engine, asks[0].question_id, question_answer::Cancelled{});
    EXPECT_FALSE(h.engine.quitting);
    EXPECT_TRUE(h.engine.dirty);
    EXPECT_EQ(h.ops.count("save_macros"), 0u);
    // The window position of the request is kept aside until the quit goes ahead, so cancelling
    // leaves no trace of it.
    EXPECT_FALSE(h.engine.geometry);
}

TEST_F(Shutdown, TheAnswerSavesOrNotWithTheGeometryOfTheRequest) {
    for (const std::size_t button : {0u, 1u}) {
        // Each answer needs a fresh engine, since one that is already quitting ignores further
        // requests.
        EngineHarness e;
        mark_dirty(e.engine);
        shutdown(e.engine, ShutdownMode::Ask, WindowRect{1, 2, 800, 600});
        const auto asks = e.take_events_of<app_event::Ask>();
        answer_engine_question(e.engine, asks.at(0).question_id, question_answer::Button{button});
        EXPECT_TRUE(e.engine.quitting);
        EXPECT_EQ(e.ops.count("save_macros"), button == 0 ? 1u : 0u);
        // The answer carries no geometry, so the value must have been kept with the question. It
        // reaches the state file for both buttons, even when the macros are not saved.
        EXPECT_EQ(e.engine.geometry, (WindowRect{1, 2, 800, 600}));
        const auto state = Json::parse(test::read_file(e.folder / "tavrune_state.json"));
        EXPECT_EQ(state.at("geometry"), geometry_text(WindowRect{1, 2, 800, 600}));
    }
}

TEST_F(Shutdown, AQuitWhileTheQuestionIsOpenAsksAgainAndTheFirstQuittingAnswerDropsTheOther) {
    mark_dirty(h.engine);
    shutdown(h.engine, ShutdownMode::Ask, std::nullopt);
    // An open question does not block a second request; both wait with their own id and
    // continuation.
    shutdown(h.engine, ShutdownMode::Ask, std::nullopt);
    const auto asks = h.take_events_of<app_event::Ask>();
    ASSERT_EQ(asks.size(), 2u);
    answer_engine_question(h.engine, asks[1].question_id, question_answer::Button{1});
    EXPECT_TRUE(h.engine.quitting);
    EXPECT_TRUE(h.engine.pending_questions.empty());
    // Answering a question that has been dropped does nothing. Had its continuation survived, this
    // button would have saved the macros after the user chose not to.
    answer_engine_question(h.engine, asks[0].question_id, question_answer::Button{0});
    EXPECT_EQ(h.ops.count("save_macros"), 0u) << "the other continuation is gone unrun";
}

TEST_F(Shutdown, AFailedSaveKeepsTheProgramRunningAndCancelsTheRestart) {
    mark_dirty(h.engine);
    // A restart left pending would otherwise take effect at some later, unrelated quit.
    h.engine.restart_after_quit = true;
    h.ops.save_error = "내 매크로.tvr 파일을 저장하지 못했습니다. 디스크가 가득 찼습니다";
    h.take_events();
    shutdown(h.engine, ShutdownMode::SaveFirst, std::nullopt);
    EXPECT_FALSE(h.engine.quitting);
    EXPECT_FALSE(h.engine.restart_after_quit);
    EXPECT_EQ(h.take_events_of<app_event::Toast>(),
              (std::vector<app_event::Toast>{
                  {"내 매크로.tvr 파일을 저장하지 못했습니다. 디스크가 가득 찼습니다", 2500}}));
    // No thread was started, so the failed save stopped the quit before anything was taken down.
    EXPECT_TRUE(h.platform->fake_threads.labels().empty());
}

TEST_F(Shutdown, ARecordingIsFinishedIntoItsMacroBeforeTheQuestion) {
    // Nothing is dirty beforehand, so the question can only come from the recording that was just
    // finished.
    h.engine.recorder = Recorder{};
    shutdown(h.engine, ShutdownMode::Ask, std::nullopt);
    EXPECT_EQ(h.ops.count("finish_recording"), 1u);
    EXPECT_EQ(h.take_events_of<app_event::Ask>().size(), 1u) << "the recorded macro is an unsaved change";
    EXPECT_FALSE(h.engine.quitting);
}

// Whoever quits without saving chose so before the recording became a macro:
// the window's "exit", the update restart and the automatic install.
TEST_F(Shutdown, ARecordingFinishedByTheQuitIsSavedWhateverModeTheCallerChose) {
    for (const ShutdownMode mode : {ShutdownMode::Discard, ShutdownMode::SaveFirst}) {
        SCOPED_TRACE(static_cast<int>(mode));
        EngineHarness fresh;
        fresh.engine.recorder = Recorder{};
        shutdown(fresh.engine, mode, std::nullopt);
        // The exact list shows that the recording is finished first and saved once, even under
        // Discard.
        EXPECT_EQ(fresh.ops.list(), (std::vector<std::string>{"finish_recording", "save_macros"}));
        EXPECT_TRUE(fresh.engine.quitting);
    }
}

TEST_F(Shutdown, ARecordingWhoseSaveFailsKeepsTheProgramRunning) {
    h.engine.recorder = Recorder{};
    h.ops.save_error = "저장하지 못했습니다";
    // Discard normally skips saving, but here leaving after the failed save would lose the
    // recording.
    shutdown(h.engine, ShutdownMode::Discard, std::nullopt);
    EXPECT_FALSE(h.engine.quitting);
    EXPECT_EQ(h.take_events_of<app_event::Toast>(),
              (std::vector<app_event::Toast>{{"저장하지 못했습니다", 2500}}));
}

TEST_F(Shutdown, TheWorkerAloneStillReportsQuitExactlyOnce) {
    auto [tx, rx] = make_channel<WorkerMessage>();
    // With nothing to join, the worker still posts its one message. The channel is closed
    // afterwards because the handover owned the last sender.
    shutdown_worker(ShutdownHandover{
        .hooks = nullptr, .tray = std::nullopt, .run = std::nullopt, .workers = {}, .inbox = std::move(tx)});
    EXPECT_EQ(test::drain(rx).size(), 1u);
    EXPECT_TRUE(rx.is_closed());
}

TEST_F(Shutdown, WithCountingOffNoUsageFileIsWritten) {
    telemetry_init(h.folder.path(), std::string(32, 'a'), false);
    // A count is attempted while counting is off, so the missing file shows more than a lack of
    // anything to store.
    telemetry_count(UsageCategory::Runs, 0);
    auto [tx, rx] = make_channel<WorkerMessage>();
    shutdown_worker(ShutdownHandover{.inbox = std::move(tx)});
    EXPECT_FALSE(std::filesystem::exists(h.folder / "tavrune_telemetry.json"));
}

TEST_F(Shutdown, WithoutAThreadForTheWorkerTheQuitStillCompletes) {
    // The shutdown worker has no name, so failing the empty name makes its start fail. Its work
    // must then be done within shutdown itself: the Quit is already in the inbox, although the
    // test does not run a thread.
    h.platform->fake_threads.fail_name("");
    h.engine.hooks_thread = std::make_unique<test::FakeHooks>(77, h.platform->log);
    shutdown(h.engine, ShutdownMode::Discard, std::nullopt);
    EXPECT_TRUE(h.engine.quitting);
    const auto entries = h.platform->log->entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "hooks told to quit"), entries.end());
    auto quit = h.engine.inbox_rx.try_recv();
    ASSERT_TRUE(quit);
    EXPECT_TRUE(std::holds_alternative<worker_msg::Quit>(*quit));
}

TEST_F(Shutdown, TrayQuitShowsTheWindowFirstOnlyWithUnsavedChanges) {
    handle_tray_command(h.engine, tray_cmd::Quit{});
    auto events = h.take_events();
    EXPECT_TRUE(h.take<app_event::ShowWindow>(events).empty());
    EXPECT_TRUE(h.engine.quitting);

    // A second engine is needed because the first one is already quitting.
    EngineHarness e;
    mark_dirty(e.engine);
    e.take_events();
    handle_tray_command(e.engine, tray_cmd::Quit{});
    events = e.take_events();
    // The window has to come before the question, or the user would be asked in a hidden window.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<app_event::ShowWindow>(events[0]));
    EXPECT_TRUE(std::holds_alternative<app_event::Ask>(events[1]));
    EXPECT_FALSE(e.engine.quitting);
}

TEST(DelayedUpdateCheck, SleepsThreeSecondsThenAsksOnceAndToleratesAClosedInbox) {
    test::EngineTempFolder folder;
    auto platform = std::make_shared<test::FakePlatform>(folder.path());
    auto [tx, rx] = make_channel<WorkerMessage>();
    delayed_update_check(tx, platform);
    // The fake sleep only records its length, so the test takes no real time.
    EXPECT_EQ(platform->log->entries(), std::vector<std::string>{"sleep 3000 ms"});
    const auto sent = test::drain(rx);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<worker_msg::AutoUpdateCheck>(sent[0]));
    rx.close();
    // Sending to a closed inbox must simply return, as happens when the program quits during the
    // delay.
    delayed_update_check(tx, platform);
}

}  // namespace
}  // namespace tav
