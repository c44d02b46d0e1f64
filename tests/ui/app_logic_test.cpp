// The main window's frame logic against a hand-built engine: events, jobs under one
// lock, the hotkey capture watch, the snapshot, close handling, questions, the small
// operations of the views, and the preview that runs without an engine.
#include "ui/main_app/app_logic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/path.h"
#include "core/web_origin.h"
#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "engine/undo.h"
#include "fake_app_platform.h"
#include "settings/settings.h"
#include "steps/macro.h"
#include "ui/editors/step_editor_state.h"
#include "ui/main_app/preview_fixtures.h"
#include "ui/shell/key_codes.h"
#include "ui/theme/fields.h"
#include "ui/views/side_views.h"
#include "ui_harness.h"

namespace tav::ui {
namespace {

using namespace std::chrono_literals;
using test::ScriptedAppPlatform;
namespace vc = viewport_command;
namespace fs = std::filesystem;

// A viewport that also knows where the window is and what repaint delays it was asked for.
class PlacedViewport final : public test::FakeViewport {
  public:
    // An empty value stands for a place the window system cannot tell; current_viewport_info then
    // reports no rectangle at all, which the "outer unknown" and "inner unknown" cases rely on.
    std::optional<ImVec2> outer;
    std::optional<ImVec2> inner;
    // Delays in the order they were asked for. Nothing here clears the list between frames, so
    // back() is the latest request and an empty list means no frame so far asked for one.
    std::vector<std::chrono::milliseconds> repaint_delays;

    std::optional<ImVec2> outer_top_left() const override { return outer; }
    std::optional<ImVec2> inner_size() const override { return inner; }
    // The delay is written down and no frame is scheduled, so time-driven repaints happen only
    // when a test calls frame() itself.
    void request_repaint_after(std::chrono::milliseconds delay) override { repaint_delays.push_back(delay); }

    // The kinds of the commands sent so far, by variant index.
    [[nodiscard]] std::vector<std::size_t> kinds() const {
        // Keeps the order of sending and repeats, but drops each command's value. Visible(true)
        // and Visible(false) look alike here, so tests that care about the direction also read
        // sent<...>().
        std::vector<std::size_t> out;
        for (const auto& c : commands) out.push_back(c.index());
        return out;
    }
};

// Positions of the alternatives in the viewport command variant, as kinds() reports them. They
// have to move along with the variant if its alternatives are ever reordered.
constexpr std::size_t kVisible = 2, kMinimized = 3, kFocus = 5;
// The exact sequence for raising the window: show it, undo the minimising, then give it focus.
// Comparisons against it are by order as well as content.
const std::vector<std::size_t> kBringUp = {kVisible, kMinimized, kFocus};

// The application object over the engine harness's engine (or none, as in the
// preview), drawn in headless frames whose only content is the frame logic.
struct AppFixture {
    // Declared before ui because members are destroyed in reverse order: the UI context keeps a
    // plain pointer to this viewport, which therefore has to outlive it.
    PlacedViewport viewport;
    test::HeadlessUi ui;
    // Null when the fixture is built without an engine; such tests must not touch harness,
    // engine(), send() or give_tray_icon(), which all reach through it or through app.engine.
    std::unique_ptr<tav::test::EngineHarness> harness;
    // The same object as app.platform, so a test can move the clock or set an error here and the
    // frame logic sees it.
    std::shared_ptr<ScriptedAppPlatform> platform = std::make_shared<ScriptedAppPlatform>();
    MainApp app;
    // Runs inside the same frame, straight after app_logic. A test uses it to see what input the
    // frame logic left for the views that would be drawn next.
    std::function<void()> after_logic = [] {};

    // The viewport pointer and the draw callback hold addresses inside this object, so a fixture
    // has to stay where it was built. The first frame() takes the first snapshot because
    // refresh_pending is set here.
    explicit AppFixture(bool with_engine = true) {
        ui.context.state().viewport = &viewport;
        app.platform = platform;
        if (with_engine) {
            harness = std::make_unique<tav::test::EngineHarness>();
            // The event receiver and the engine are moved out of the harness. From here on the
            // live engine is reached through engine(), while harness still serves its operation
            // counters, platform and folder.
            app.events = std::move(harness->events);
            app.engine = std::make_shared<Locked<Engine>>(std::move(harness->engine));
            app.refresh_pending = true;
        }
        ui.draw = [this] {
            app_logic(app);
            after_logic();
        };
    }

    void frame() { ui.frame(); }
    // The lock lasts as long as the returned guard. Used in an expression it ends with the
    // statement; a named guard needs its own block that closes before frame(), since the frame
    // logic takes the same lock to run jobs and copy the snapshot.
    [[nodiscard]] Locked<Engine>::Guard engine() const { return app.engine->lock(); }
    // A tray thread that has not ended, as after a successful start.
    void give_tray_icon() {
        // Only the sending end is handed to the engine. The receiving end goes away with this
        // function, so updates sent to the tray are not read by anyone.
        auto [tx, rx] = make_channel<TrayUpdate>();
        // Held, never run: the harness runs its own "tavrune-tray" bodies at once.
        auto thread = spawn_thread(harness->platform->fake_threads, "held tray", [] {});
        engine()->tray = TrayLink{std::move(tx), std::move(*thread)};
        engine()->tray_icon_shown = true;  // as the tray thread reports an icon the shell took
    }
    // Puts the event in the channel under the engine lock and returns. The window does not react
    // until the next frame() drains the channel, so several sends before one frame are handled
    // together.
    void send(AppEvent event) { notify(*engine(), std::move(event)); }
};

// Builds a macro from the defaults of new_macro with the given properties laid over them, so a
// property left out keeps its default. The steps are identical one-second delays, enough for tests
// that only count or index rows.
Macro macro_with(std::string name, Json properties, std::size_t steps = 0) {
    Macro m = new_macro(std::move(name), {});
    for (auto& [key, value] : properties.items()) m.properties[key] = value;
    for (std::size_t i = 0; i < steps; ++i) m.steps.push_back(Json{{"type", "delay"}, {"sec", 1}});
    return m;
}

// --- Jobs and events.

TEST(AppLogic, JobsRunInQueueOrderAndTheLastTextIsShown) {
    AppFixture f;
    // Uses up the refresh the fixture asked for, so the snapshot checked at the end can only have
    // come from the frame that ran the jobs.
    f.frame();
    std::vector<std::string> order;
    queue_job(f.app, [&](Engine& e) -> std::optional<std::string> {
        order.emplace_back("a");
        // Written to the engine without sending an event; the snapshot has to pick it up merely
        // because a job ran.
        e.status_text = "첫 작업 뒤";
        return "첫 번째 알림";
    });
    queue_job(f.app, [&](Engine&) -> std::optional<std::string> {
        order.emplace_back("b");
        return "두 번째 알림";
    });
    queue_job(f.app, [&](Engine&) -> std::optional<std::string> {
        order.emplace_back("c");
        return std::nullopt;
    });
    f.frame();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
    // The last job that returned a text wins: "b" replaces the text of "a", and the empty result
    // of "c" does not wipe it.
    EXPECT_EQ(f.app.status_message, "두 번째 알림");
    EXPECT_TRUE(f.app.jobs.empty());
    // A frame that ran jobs shows their effect at once.
    EXPECT_EQ(f.app.snapshot.status_text, "첫 작업 뒤");
    // The frame took its snapshot after the jobs, so nothing is left over for the next frame to
    // copy.
    EXPECT_FALSE(f.app.refresh_pending);
}

// A job whose memory runs out (a huge table copied, say) ends with a message on the
// status line; the jobs after it still run and the window goes on.
TEST(AppLogic, AJobThatRunsOutOfMemoryIsToldAndTheOthersStillRun) {
    AppFixture f;
    f.frame();
    bool later_ran = false;
    // Queued first on purpose: the exception has to be caught around this one job, or the second
    // would never run and the frame itself would throw.
    queue_job(f.app, [](Engine&) -> std::optional<std::string> { throw std::bad_alloc(); });
    queue_job(f.app, [&](Engine&) -> std::optional<std::string> {
        later_ran = true;
        return std::nullopt;
    });
    f.frame();
    // The later job returns no text, so the out-of-memory message is still the one on display.
    EXPECT_EQ(f.app.status_message, "메모리가 부족해 작업을 마치지 못했습니다.");
    EXPECT_TRUE(later_ran);
    EXPECT_TRUE(f.app.jobs.empty());
}

TEST(AppLogic, AnIdleFrameCopiesNothingUntilAnEventAsks) {
    AppFixture f;
    f.frame();
    // Changes the engine behind the window's back. With no event and no job, the next frame keeps
    // its old copy.
    f.engine()->status_text = "바뀜";
    f.frame();
    EXPECT_EQ(f.app.snapshot.status_text, "");

    struct Case {
        const char* name;
        AppEvent event;
    };
    const Case cases[] = {
        {"Refresh", app_event::Refresh{}},
        {"Status", app_event::Status{"상태"}},
        {"RunPosition", app_event::RunPosition{2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round writes a new text silently and then sends one kind of event, which shows that
        // this kind alone is enough to trigger a fresh copy.
        f.engine()->status_text = c.name;
        f.send(c.event);
        f.frame();
        // The snapshot text is the engine's own status_text, not the text inside the event: the
        // Status case sends "상태" but the copy reads "Status".
        EXPECT_EQ(f.app.snapshot.status_text, c.name);
    }
}

TEST(AppLogic, StatusLineAndRunPositionFollowTheLastEvent) {
    AppFixture f;
    f.frame();
    // Both Status events are drained in one frame; the later one overwrites the earlier, so the
    // running text is never left standing.
    f.send(app_event::Status{"실행 중: 하나"});
    f.send(app_event::Status{"대기 중"});
    f.send(app_event::RunPosition{4, 1});
    f.frame();
    EXPECT_EQ(f.app.status_line, "대기 중");
    // The window stores the two numbers the other way round from the event: RunPosition{4, 1}
    // becomes the pair (1, 4).
    EXPECT_EQ(f.app.run_position, (std::pair<std::size_t, std::size_t>{1, 4}));
    // An event without its first number clears the position, although it still carries the second.
    f.send(app_event::RunPosition{std::nullopt, 1});
    f.frame();
    EXPECT_EQ(f.app.run_position, std::nullopt);
}

TEST(AppLogic, EveryToastTheOverlayDidNotShowBecomesTheWindowsNotice) {
    AppFixture f;
    // Four steps, so that two can go in the first deletion, leaving two, and row 1 still exists
    // for the second deletion.
    f.engine()->macros = {macro_with("지울 매크로", Json::object(), 4)};
    f.frame();

    queue_delete_steps_job(f.app, 0, {0, 1});
    f.frame();  // the job runs and the engine sends its toast
    f.frame();
    ASSERT_TRUE(f.app.undo_notice);
    EXPECT_EQ(f.app.undo_notice->text, "동작 2개를 지웠습니다 · Ctrl+Z 로 되돌리기");
    // Measured on the scripted clock, which stands still unless the test moves it; that is why an
    // exact comparison works however long the frames take.
    EXPECT_EQ(f.app.undo_notice->expiry, f.platform->clock + 4500ms);
    EXPECT_EQ(f.engine()->macros[0].steps.size(), 2u);

    // Ten seconds is well past the first notice's 4.5, so the next expiry can match only if the
    // new toast set it afresh.
    f.platform->clock += 10s;
    queue_delete_steps_job(f.app, 0, {1});
    f.frame();
    f.frame();
    ASSERT_TRUE(f.app.undo_notice);
    EXPECT_EQ(f.app.undo_notice->text, "동작 1개를 지웠습니다 · Ctrl+Z 로 되돌리기");
    EXPECT_EQ(f.app.undo_notice->expiry, f.platform->clock + 4500ms);

    // Run results, refusals and save errors reach the user too, each for its own time.
    for (const char* other :
         {"완료: 거래처 등록", "실행 중이 아닙니다", "저장하지 못했습니다: 디스크가 꽉 찼습니다"}) {
        // The toast's own 1800 ms decides the expiry, in contrast to the 4500 ms of the deletion
        // toasts above. Sent directly as events, these need one frame rather than two.
        f.send(app_event::Toast{other, 1800});
        f.frame();
        ASSERT_TRUE(f.app.undo_notice) << other;
        EXPECT_EQ(f.app.undo_notice->text, other);
        EXPECT_EQ(f.app.undo_notice->expiry, f.platform->clock + 1800ms) << other;
    }
    // An empty toast has nothing to show and leaves the notice as it is.
    const UndoNotice kept = *f.app.undo_notice;
    f.send(app_event::Toast{"", 1800});
    f.frame();
    ASSERT_TRUE(f.app.undo_notice);
    EXPECT_EQ(f.app.undo_notice->text, kept.text);
}

TEST(AppLogic, JobBuildersChangeTheEngineOrSayWhyNot) {
    AppFixture f;
    {
        auto engine = f.engine();
        // Three steps because the cases below address rows 0, 1 and 2.
        engine->macros = {macro_with("원래 이름", Json::object(), 3)};
        engine->selected_macro = 0;
    }
    f.frame();
    struct Case {
        // One step of the scenario: what to queue, the status text that must follow (none means
        // the status line stays untouched), and a check on the engine afterwards.
        const char* name;
        std::function<void(MainApp&)> queue;
        std::optional<std::string> message;
        std::function<bool(const Engine&)> changed;
    };
    // The cases share one engine and run in this order, each building on the last. The refused
    // rename expects the name from the rename before it, the redo restores that same name, and the
    // delete expects 2 steps because the macro began with 3 and lost one.
    const Case cases[] = {
        {"redo with nothing to redo", [](MainApp& a) { queue_redo_job(a); }, "다시 실행할 것이 없습니다",
         [](const Engine&) { return true; }},
        {"rename", [](MainApp& a) { queue_rename_macro_job(a, "  새 이름 ", 0); }, std::nullopt,
         [](const Engine& e) { return e.macros[0].name == "새 이름"; }},
        {"rename to blanks", [](MainApp& a) { queue_rename_macro_job(a, "   ", 0); },
         "매크로 이름을 입력하세요.", [](const Engine& e) { return e.macros[0].name == "새 이름"; }},
        {"redo after an undo",
         [](MainApp& a) {
             // Undo and redo are queued in the same frame and run in that order: the undo takes
             // the rename back and empties nothing from the redo side, so the redo can bring "새
             // 이름" back.
             queue_job(a, [](Engine& e) -> std::optional<std::string> {
                 static_cast<void>(undo_or_redo(e, true));
                 return std::nullopt;
             });
             queue_redo_job(a);
         },
         std::nullopt, [](const Engine& e) { return e.macros[0].name == "새 이름"; }},
        {"memo",
         [](MainApp& a) {
             queue_step_memo_job(a, "확인용 메모", 0, {0, 2});
         },
         std::nullopt,
         [](const Engine& e) {
             // Rows 0 and 2 were named, so row 1 must lack the key altogether; an added but blank
             // memo would fail here.
             return json_get_str(e.macros[0].steps[0], "memo") == "확인용 메모" &&
                    json_get_str(e.macros[0].steps[2], "memo") == "확인용 메모" &&
                    !e.macros[0].steps[1].contains("memo");
         }},
        {"snippet without a name", [](MainApp& a) { queue_save_snippet_job(a, " ", 0, {1}); },
         "조각 이름을 입력하세요", [](const Engine& e) { return e.snippets.empty(); }},
        {"snippet", [](MainApp& a) { queue_save_snippet_job(a, "조각", 0, {1}); }, std::nullopt,
         [](const Engine& e) { return e.snippets.contains("조각") && e.snippets.at("조각").size() == 1; }},
        {"delete", [](MainApp& a) { queue_delete_steps_job(a, 0, {0}); }, std::nullopt,
         [](const Engine& e) { return e.macros[0].steps.size() == 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The status message survives frames and jobs that say nothing, so without this reset a
        // refusal from one case would be mistaken for the result of the next.
        f.app.status_message.reset();
        c.queue(f.app);
        f.frame();
        EXPECT_EQ(f.app.status_message, c.message);
        EXPECT_TRUE(c.changed(*f.engine()));
    }
}

TEST(AppLogic, WindowEventsSendTheirViewportCommands) {
    // The first frame sends no commands by itself, which is why the list can be compared whole
    // after ShowWindow.
    AppFixture f;
    f.frame();
    f.send(app_event::ShowWindow{});
    f.frame();
    EXPECT_EQ(f.viewport.kinds(), kBringUp);
    ASSERT_EQ(f.viewport.sent<vc::Visible>().size(), 1u);
    // kinds() ignores values, and hiding or minimising would give the same indexes, so the two
    // directions are checked apart.
    EXPECT_TRUE(f.viewport.sent<vc::Visible>()[0].value);
    EXPECT_FALSE(f.viewport.sent<vc::Minimized>()[0].value);

    // The fake viewport keeps collecting commands over frames; clearing between parts makes each
    // comparison cover one event.
    f.viewport.commands.clear();
    f.send(app_event::HideWindow{});
    f.frame();
    ASSERT_EQ(f.viewport.kinds(), std::vector<std::size_t>{kVisible});
    EXPECT_FALSE(f.viewport.sent<vc::Visible>()[0].value);

    f.viewport.commands.clear();
    // The command both opens the settings screen and raises the window, since a hidden window
    // would open the screen unseen.
    f.send(app_event::RunCommand{"settings"});
    f.frame();
    EXPECT_EQ(f.viewport.kinds(), kBringUp);
    EXPECT_TRUE(f.app.settings_open);
}

TEST(AppLogic, UpdateStatesRaiseTheWindowExceptWhileDownloading) {
    // A download in progress leaves the dialog hidden or shown as it was and does not disturb the
    // user. The other three states need attention: hidden_before true turns into hidden_after
    // false, and the window comes up.
    struct Case {
        const char* name;
        UpdateUiState state;
        bool hidden_before;
        bool hidden_after;
        bool raised;
    };
    const Case cases[] = {
        {"downloading, hidden", update_ui::Downloading{100, 200}, true, true, false},
        {"downloading, shown", update_ui::Downloading{0, 0}, false, false, false},
        {"ready", update_ui::Ready{"14.2.0"}, true, false, true},
        {"opening", update_ui::Opening{"14.2.0"}, true, false, true},
        {"failed", update_ui::Failed{"서명이 맞지 않습니다"}, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        f.frame();
        // An older state of a different text stands here first, so the check proves replacement,
        // not just that some state is present.
        f.app.update_state = update_ui::Failed{"예전 상태"};
        f.app.update_dialog_hidden = c.hidden_before;
        f.send(app_event::UpdateState{c.state});
        f.frame();
        EXPECT_EQ(f.app.update_state, c.state);
        EXPECT_EQ(f.app.update_dialog_hidden, c.hidden_after);
        EXPECT_EQ(f.viewport.kinds(), c.raised ? kBringUp : std::vector<std::size_t>{});
    }
}

// --- Questions.

TEST(AppLogic, QuestionsQueueInOrderAndAnAnswerRunsItsContinuationOnce) {
    AppFixture f;
    f.frame();
    std::vector<std::string> answers;
    std::uint64_t first = 0;
    {
        auto engine = f.engine();
        // The continuation stays in the engine's pending_questions, while the window learns of the
        // question through an event. The returned id is what ties the two together.
        first = ask_question(*engine,
                             app_event::Ask{"삭제", "지울까요?", {"삭제", "취소"}, std::nullopt, 0, true},
                             [&](Engine&, const QuestionAnswer& a) {
                                 // index() tells the kind of answer, not the button pressed:
                                 // Button{0} gives "first 0" because Button is the first
                                 // alternative of the answer variant.
                                 answers.push_back("first " + std::to_string(a.index()));
                             });
        ask_question(*engine, app_event::Ask{"이름", "새 이름", {"확인", "취소"}, "기본 이름", 0, false},
                     [&](Engine&, const QuestionAnswer& a) {
                         answers.push_back("second " + std::to_string(a.index()));
                     });
    }
    // Both questions arrive in this one frame and line up in the order they were asked.
    f.frame();
    ASSERT_EQ(f.app.questions.size(), 2u);
    EXPECT_EQ(f.app.questions[0].title, "삭제");
    EXPECT_EQ(f.app.questions[0].question_id, first);
    EXPECT_TRUE(f.app.questions[0].danger);
    EXPECT_EQ(f.app.questions[0].input_text, "");
    EXPECT_EQ(f.app.questions[1].initial_input, "기본 이름");
    // The editable text starts as a copy of the initial input, so pressing OK without typing
    // returns the default name.
    EXPECT_EQ(f.app.questions[1].input_text, "기본 이름");
    // Each question raises the window separately, so two arriving in one frame give the bring-up
    // sequence twice.
    std::vector<std::size_t> twice = kBringUp;
    twice.insert(twice.end(), kBringUp.begin(), kBringUp.end());
    EXPECT_EQ(f.viewport.kinds(), twice);

    // The question leaves the window's queue at once, before the next frame; the continuation
    // waits in a job because it needs the engine.
    answer_front_question(f.app, question_answer::Button{0});
    ASSERT_EQ(f.app.questions.size(), 1u);
    EXPECT_EQ(f.app.questions[0].title, "이름");
    // The first of these frames runs the continuation, the second would expose one that runs
    // again.
    f.frame();
    f.frame();
    EXPECT_EQ(answers, std::vector<std::string>{"first 0"});
    EXPECT_FALSE(f.engine()->pending_questions.contains(first));

    // Quitting drops the engine's questions; their later answers find nothing.
    f.engine()->pending_questions.clear();
    // The window still holds the second question though the engine has forgotten it. Its job finds
    // no continuation and ends quietly: no new answer and no status message.
    answer_front_question(f.app, question_answer::Text{"새 이름"});
    f.frame();
    EXPECT_TRUE(f.app.questions.empty());
    EXPECT_EQ(answers, std::vector<std::string>{"first 0"});
    EXPECT_EQ(f.app.status_message, std::nullopt);

    answer_front_question(f.app, question_answer::Cancelled{});  // nothing left to answer
    EXPECT_TRUE(f.app.jobs.empty());
}

// --- Close handling.

TEST(CloseHandling, TheCloseActionDecides) {
    // The possible outcomes of a close request. QuitSaving and QuitDiscarding both shut the engine
    // down and differ in whether save_macros is called; ClosePreview ends the window directly, as
    // there is no engine to wait for.
    enum class Expect { Hide, Minimize, Question, QuitSaving, QuitDiscarding, ClosePreview };
    struct Case {
        const char* name;
        bool engine;
        std::optional<Json> action;  // none: the setting is absent
        bool dirty;
        Expect expect;
        bool tray_icon = true;
    };
    // A close action other than the texts "tray" and "exit" ends in the question, including
    // missing, unknown and non-text values. "tray" also asks in the preview, where there is no
    // engine to hold a tray icon.
    const Case cases[] = {
        {"tray", true, Json("tray"), false, Expect::Hide},
        // Hidden without an icon the window could never be brought back.
        {"tray without a tray icon", true, Json("tray"), false, Expect::Minimize, false},
        {"tray in the preview", false, Json("tray"), false, Expect::Question},
        {"exit with changes", true, Json("exit"), true, Expect::QuitSaving},
        {"exit without changes", true, Json("exit"), false, Expect::QuitDiscarding},
        {"exit in the preview", false, Json("exit"), false, Expect::ClosePreview},
        {"ask", true, Json("ask"), true, Expect::Question},
        {"absent", true, std::nullopt, false, Expect::Question},
        {"empty", true, Json(""), false, Expect::Question},
        {"unknown", true, Json("minimize"), false, Expect::Question},
        {"not a text", true, Json(1), false, Expect::Question},
        {"ask in the preview", false, Json("ask"), false, Expect::Question},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f(c.engine);
        f.viewport.outer = ImVec2(120.4f, 80.5f);
        f.viewport.inner = ImVec2(1000.2f, 699.6f);
        // Removing the key is a different case from storing a blank or wrong value, so the absent
        // action needs erase rather than an assignment.
        auto put_action = [&](Json& settings) {
            if (c.action) {
                settings["close_action"] = *c.action;
            } else {
                settings.erase("close_action");
            }
        };
        // With an engine the setting is put there, where the window copies its settings from; in
        // the preview the window's own copy is all there is.
        if (c.engine) {
            put_action(f.engine()->settings);
            f.engine()->dirty = c.dirty;
            if (c.tray_icon) f.give_tray_icon();
        } else {
            put_action(f.app.settings);
        }
        f.frame();
        // Left ticked as if from an earlier question: opening the question anew has to untick it,
        // which is checked below.
        f.app.close_question_check = true;
        // Drops what the first frame may have sent, so the counts below belong to the close
        // request alone.
        f.viewport.commands.clear();

        f.viewport.wants_close = true;
        f.frame();
        // The request is taken back before the next frame; otherwise that frame would handle a
        // second close on top of the first.
        f.viewport.wants_close = false;
        // The shell's own close is refused in each case, even when the preview is to end: there
        // the frame cancels this request and sends its own Close once quit_confirmed is set.
        ASSERT_FALSE(f.viewport.sent<vc::CancelClose>().empty());
        EXPECT_EQ(f.app.close_question_open, c.expect == Expect::Question);
        if (c.expect == Expect::Question) {
            EXPECT_FALSE(f.app.close_question_check);
        }
        const auto visible = f.viewport.sent<vc::Visible>();
        EXPECT_EQ(visible.size(), c.expect == Expect::Hide ? 1u : 0u);
        if (!visible.empty()) {
            EXPECT_FALSE(visible[0].value);
        }
        const auto minimized = f.viewport.sent<vc::Minimized>();
        ASSERT_EQ(minimized.size(), c.expect == Expect::Minimize ? 1u : 0u);
        if (!minimized.empty()) {
            EXPECT_TRUE(minimized[0].value);
        }
        EXPECT_EQ(f.app.quit_confirmed, c.expect == Expect::ClosePreview);
        EXPECT_EQ(f.viewport.sent<vc::Close>().size(), c.expect == Expect::ClosePreview ? 1u : 0u);

        // The rest looks into the engine, and engine() has nothing to lock in the preview.
        if (!c.engine) continue;
        f.frame();  // runs a queued shut-down
        const bool quits = c.expect == Expect::QuitSaving || c.expect == Expect::QuitDiscarding;
        EXPECT_EQ(f.engine()->quitting, quits);
        // Unsaved changes are what triggers the save: "exit with changes" counts one call, "exit
        // without changes" none.
        EXPECT_EQ(f.harness->ops.count("save_macros"), c.expect == Expect::QuitSaving ? 1u : 0u);
        if (quits) {
            // The fractional place set above is rounded to whole pixels: 120.4 to 120, 80.5 to 81,
            // 1000.2 to 1000 and 699.6 to 700.
            EXPECT_EQ(f.engine()->geometry, (WindowRect{120, 81, 1000, 700}));
            // The window stays until the engine reports Quit.
            EXPECT_FALSE(f.app.quit_confirmed);
            EXPECT_TRUE(f.viewport.sent<vc::Close>().empty());
        }
    }
}

TEST(CloseHandling, ARequestWhileTheQuestionIsOpenChangesNothing) {
    AppFixture f;
    f.frame();
    f.app.close_question_open = true;
    // A ticked box is the visible difference from opening the question again, which would clear it
    // as in the test above; the user's choice must survive a second click on the close button.
    f.app.close_question_check = true;
    f.viewport.wants_close = true;
    f.frame();
    EXPECT_EQ(f.viewport.kinds(), std::vector<std::size_t>{1});  // only CancelClose
    EXPECT_TRUE(f.app.close_question_open);
    EXPECT_TRUE(f.app.close_question_check);
    EXPECT_TRUE(f.app.jobs.empty());
}

TEST(CloseHandling, AFailedSaveKeepsTheWindowAndTheNextRequestTriesAgain) {
    AppFixture f;
    f.engine()->settings["close_action"] = "exit";
    f.engine()->dirty = true;
    // Makes the harness's save fail for as long as it is set.
    f.harness->ops.save_error = "디스크가 가득 찼습니다";
    f.frame();

    f.viewport.wants_close = true;
    // Handles the close request and queues the shut-down job; the frame after wants_close is
    // withdrawn runs that job, and with it the save.
    f.frame();
    f.viewport.wants_close = false;
    f.frame();
    EXPECT_FALSE(f.engine()->quitting);
    EXPECT_FALSE(f.app.quit_confirmed);
    // The changes remain marked unsaved, so nothing is lost and the next close request attempts
    // the save again.
    EXPECT_TRUE(f.app.snapshot.dirty);

    f.harness->ops.save_error.reset();
    f.viewport.wants_close = true;
    f.frame();
    f.viewport.wants_close = false;
    f.frame();
    // The failed attempt counts as well: one call from the first request and one from the second.
    EXPECT_EQ(f.harness->ops.count("save_macros"), 2u);
    EXPECT_TRUE(f.engine()->quitting);
}

TEST(CloseHandling, AfterQuitTheCloseRequestGoesThrough) {
    AppFixture f;
    f.frame();
    // The engine's report that it is done. Only after it does the window set quit_confirmed and
    // ask for its own closing.
    f.send(app_event::Quit{});
    f.frame();
    EXPECT_TRUE(f.app.quit_confirmed);
    EXPECT_EQ(f.viewport.sent<vc::Close>().size(), 1u);

    f.viewport.commands.clear();
    f.viewport.wants_close = true;
    f.frame();
    // With quit_confirmed set, no CancelClose is sent, which is what lets the shell carry out the
    // close; an answer here would keep the window open.
    EXPECT_TRUE(f.viewport.commands.empty());
    EXPECT_FALSE(f.app.close_question_open);
    EXPECT_TRUE(f.app.jobs.empty());
}

// --- Hotkey capture.

TEST(KeyCapture, FeedbackEndsTheCaptureAndAFailureIsShown) {
    struct Case {
        const char* name;
        HotkeyCaptureFeedback feedback;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"failed", hotkey_feedback::Failed{"이미 ‘비상 정지’에 쓰는 키입니다"},
         "이미 ‘비상 정지’에 쓰는 키입니다"},
        {"done", hotkey_feedback::Done{"run_key", "Ctrl+F9"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        f.frame();
        // Set by hand in place of a click on a hotkey row; the engine side is played by the
        // feedback placed below.
        f.app.key_capture_target = key_capture::SettingHotkey{"run_key"};
        {
            auto engine = f.engine();
            engine->hotkey_capture_feedback = c.feedback;
            // Changed without an event, so the new key can reach the rows only if the feedback
            // itself makes the window copy the settings.
            engine->settings["run_key"] = "ctrl+f9";
        }
        f.frame();
        EXPECT_EQ(f.app.key_capture_target, std::nullopt);
        EXPECT_EQ(f.app.status_message, c.message);
        // The window takes the feedback out of the engine, so the same result cannot end a later
        // capture or be shown twice.
        EXPECT_EQ(f.engine()->hotkey_capture_feedback, std::nullopt);
        // The rows show the engine's keys again without waiting for an event.
        EXPECT_EQ(json_get_str(f.app.settings, "run_key"), "ctrl+f9");
    }
}

TEST(KeyCapture, EscapeCancelsTheCaptureAndIsTakenFromTheFrame) {
    AppFixture f;
    f.frame();
    // A capture is recorded on both sides: the engine waits for the key, the window marks the row.
    // Escape has to clear both, or one side would go on waiting.
    f.engine()->capture_target = capture_target::SettingHotkey{"pause_key"};
    f.app.key_capture_target = key_capture::SettingHotkey{"pause_key"};

    f.frame();  // still waiting: polled soon
    ASSERT_FALSE(f.viewport.repaint_delays.empty());
    EXPECT_LE(f.viewport.repaint_delays.back(), 60ms);
    EXPECT_TRUE(f.engine()->capture_target.has_value());

    // Starts as true so the test also fails if the callback never ran. The callback asks for
    // Escape after app_logic in the same frame; finding it would mean the key could also close
    // whatever view is open.
    bool escape_left = true;
    f.after_logic = [&] { escape_left = key_pressed(keys::escape, false); };
    f.ui.key_down(keys::escape);
    f.frame();
    EXPECT_EQ(f.engine()->capture_target, std::nullopt);
    EXPECT_EQ(f.app.key_capture_target, std::nullopt);
    EXPECT_FALSE(escape_left);
    f.ui.key_up(keys::escape);
    f.frame();
}

TEST(KeyCapture, AMacroHotkeyCaptureWaitsForItsPromptToGo) {
    // A macro hotkey reports no feedback value in this test. What ends the capture is the prompt
    // giving way to another status text.
    AppFixture f;
    f.frame();
    f.app.key_capture_target = key_capture::MacroHotkey{0};
    f.engine()->status_text = "매크로 전용 단축키를 누르세요";
    // Needed because an idle frame does not copy: the window has to see the prompt in place before
    // its disappearance can mean anything.
    f.send(app_event::Refresh{});
    f.frame();
    EXPECT_TRUE(f.viewport.repaint_delays.empty());  // the engine's Status wakes the window
    EXPECT_EQ(f.app.key_capture_target, KeyCaptureTarget{key_capture::MacroHotkey{0}});

    f.engine()->status_text = "단축키를 정했습니다";
    f.send(app_event::Status{"단축키를 정했습니다"});
    f.frame();
    EXPECT_EQ(f.app.key_capture_target, std::nullopt);
}

// --- Operations of the views.

TEST(ViewOperations, ASettingShowsAtOnceAndARefusalReturnsToTheEnginesValue) {
    AppFixture f;
    f.frame();
    // A number where a text belongs. The window shows it right away, and the engine judges it when
    // the job runs in the next frame.
    set_ui_setting(f.app, "close_action", Json(5));
    EXPECT_EQ(f.app.settings["close_action"], Json(5));
    f.frame();
    // The refusal brings the engine's unchanged "ask" back into the window, so the screen does not
    // keep a value that was not accepted.
    EXPECT_EQ(f.app.settings["close_action"], Json("ask"));
    ASSERT_TRUE(f.app.status_message);
    EXPECT_EQ(*f.app.status_message, "값을 글자로 입력하거나 목록에서 선택하세요.");

    f.app.status_message.reset();
    set_ui_setting(f.app, "close_action", Json("tray"));
    f.frame();
    // An accepted value ends up equal on both sides and leaves the status line alone.
    EXPECT_EQ(f.engine()->settings["close_action"], Json("tray"));
    EXPECT_EQ(f.app.settings["close_action"], Json("tray"));
    EXPECT_EQ(f.app.status_message, std::nullopt);
}

TEST(ViewOperations, SelectionShowsAtOnceAndAnotherMacroDropsTheAnchor) {
    AppFixture f;
    {
        auto engine = f.engine();
        // Three steps and two steps: row 2 exists in the first macro but not in the second.
        engine->macros = {macro_with("하나", Json::object(), 3), macro_with("둘", Json::object(), 2)};
        engine->selected_macro = 0;
    }
    f.frame();
    f.app.step_anchor_row = 1;
    // Same macro as before, so the anchor stays. The rows keep the order they were given in, {2,
    // 0}, and are not sorted.
    set_ui_selection(f.app, 0, {2, 0});
    EXPECT_EQ(f.app.step_anchor_row, 1u);
    EXPECT_EQ(f.app.snapshot.selected_rows, (std::vector<std::size_t>{2, 0}));
    // The anchor is a row number of the old macro and would point at an unrelated step in the new
    // one, so changing the macro drops it.
    set_ui_selection(f.app, 1, {1, 7});
    EXPECT_EQ(f.app.step_anchor_row, std::nullopt);
    EXPECT_EQ(f.app.snapshot.selected_macro, 1u);
    f.frame();
    // The engine keeps only the rows its macro has.
    EXPECT_EQ(f.engine()->selected_macro, 1u);
    // The second macro has rows 0 and 1. Of the requested {1, 7} the engine keeps 1, and the
    // snapshot after the job replaces the window's first guess.
    EXPECT_EQ(f.app.snapshot.selected_rows, std::vector<std::size_t>{1});
}

TEST(ViewOperations, SaveNowWritesOrShowsWhyNot) {
    AppFixture f;
    f.engine()->macros = {macro_with("저장할 매크로", Json::object(), 1)};
    f.engine()->dirty = true;
    f.frame();
    // Saves during the call itself, with no frame between it and the checks. It leaves
    // refresh_pending set so that the next frame shows the new file name and the cleared mark.
    save_macros_now(f.app);
    EXPECT_TRUE(f.app.refresh_pending);
    EXPECT_EQ(f.app.status_message, std::nullopt);
    {
        auto engine = f.engine();
        EXPECT_FALSE(engine->dirty);
        // No file was set before, so the save also has to choose one and remember it.
        ASSERT_TRUE(engine->current_file);
        EXPECT_TRUE(fs::is_regular_file(*engine->current_file));
    }

    const fs::path blocked = f.harness->folder / "매크로" / path_from_utf8("폴더.tvr");
    fs::create_directories(blocked);  // a folder where the file should go
    {
        auto engine = f.engine();
        engine->current_file = blocked;
        engine->dirty = true;
    }
    // Uses up the refresh left by the first save before the failing one is tried.
    f.frame();
    save_macros_now(f.app);
    ASSERT_TRUE(f.app.status_message);
    // Only the opening sentence is fixed; what follows is left open, with the whole text printed
    // on a mismatch.
    EXPECT_TRUE(f.app.status_message->starts_with("매크로 파일을 저장하지 못했습니다."))
        << *f.app.status_message;
    // A failed write must not count as saved, or closing would drop the changes without asking.
    EXPECT_TRUE(f.engine()->dirty);
}

TEST(ViewOperations, TheWebRunPageOpensInTheBrowserOrSyncsWhenSignedIn) {
    // The address is the origin and the path joined as they are, so the origin must not end in a
    // slash; the next check guards that.
    EXPECT_EQ(web_page_url("/run.html?app=1"), std::string(site_origin()) + "/run.html?app=1");
    EXPECT_FALSE(site_origin().ends_with('/'));
    EXPECT_EQ(web_host_name(), "127.0.0.1");  // tests link the loopback origin

    AppFixture f;
    f.frame();
    // The flag tells whether the user is signed in. Without an account the page opens during the
    // call, so no frame is needed before looking at opened.
    open_web_run_page(f.app, false);
    EXPECT_EQ(f.platform->opened, std::vector<std::string>{std::string(site_origin()) + "/run.html?app=1"});
    EXPECT_EQ(f.app.status_message, std::nullopt);

    f.platform->open_error = "연결된 프로그램이 없습니다";
    open_web_run_page(f.app, false);
    // When the browser cannot be started the message names the host, so the user can go there by
    // hand, and ends with the system's reason.
    EXPECT_EQ(f.app.status_message,
              "브라우저를 열지 못했습니다. 브라우저에서 127.0.0.1 에 접속해 로그인한 뒤 ‘tavrune 실행’을 "
              "누르세요.\n\n연결된 프로그램이 없습니다");

    f.app.status_message.reset();
    open_web_run_page(f.app, true);
    // Still two: the first opening and the failed one, which the platform also records. The
    // signed-in call adds none.
    EXPECT_EQ(f.platform->opened.size(), 2u);
    // Starting the sync needs the engine, so it waits in a job until this frame.
    f.frame();
    EXPECT_EQ(f.harness->ops.count("start_sync"), 1u);
    EXPECT_EQ(f.app.status_message, std::nullopt);
}

TEST(ViewOperations, ViewportInfoIsTheRoundedPlaceOfANormalWindow) {
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char* name;
        std::optional<ImVec2> outer, inner;
        bool minimized, maximized;
        std::optional<WindowRect> expected;
    };
    // Halves round away from zero: -20.5 becomes -21 and 800.5 becomes 801, while 600.49 becomes
    // 600. Values outside 32 bits are held at the limits, so 3e9 gives 2147483647 instead of an
    // undefined conversion.
    const Case cases[] = {
        {"normal", ImVec2(10.4f, -20.5f), ImVec2(800.5f, 600.49f), false, false,
         WindowRect{10, -21, 801, 600}},
        {"minimised", ImVec2(10, 20), ImVec2(800, 600), true, false, std::nullopt},
        {"maximised", ImVec2(10, 20), ImVec2(800, 600), false, true, std::nullopt},
        {"outer unknown", std::nullopt, ImVec2(800, 600), false, false, std::nullopt},
        {"inner unknown", ImVec2(10, 20), std::nullopt, false, false, std::nullopt},
        {"far away", ImVec2(3e9f, -3e9f), ImVec2(5e9f, 1), false, false, WindowRect{max, min, max, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f(false);
        // No frame is drawn here, and current_viewport_info takes no argument: it reads the
        // current context, which has to be set by hand.
        f.ui.context.make_current();
        f.viewport.outer = c.outer;
        f.viewport.inner = c.inner;
        f.viewport.is_minimized = c.minimized;
        f.viewport.is_maximized = c.maximized;
        EXPECT_EQ(current_viewport_info(), c.expected);
    }
}

TEST(ViewOperations, DisplayNameIsTheLastComponent) {
    struct Case {
        fs::path path;
        std::string expected;
    };
    // The root has no last component, so it is shown as it stands instead of as a blank.
    std::vector<Case> cases = {
        {path_from_utf8("매크로") / path_from_utf8("내 매크로.tvr"), "내 매크로.tvr"},
        {path_from_utf8("내 매크로.tvr"), "내 매크로.tvr"},
        {fs::path("/"), "/"},
    };
#ifndef _WIN32
    // The byte FF cannot occur in UTF-8 and comes out as the replacement character U+FFFD, the
    // bytes EF BF BD. Left out on Windows, where paths are made of wide characters rather than
    // bytes.
    cases.push_back({fs::path("/tmp/bad\xff.tvr"), "bad\xEF\xBF\xBD.tvr"});
#endif
    for (const Case& c : cases) EXPECT_EQ(path_to_display_string(c.path), c.expected) << path_to_utf8(c.path);
}

// --- Snapshot.

TEST(Snapshot, MacroRowsTellRepeatHotkeyAndSchedule) {
    struct Case {
        const char* properties;
        const char* repeat_text;
        const char* hotkey_text;
        bool scheduled;
    };
    // A repeat counts only as an integer that fits: "7", 2.5 and 18446744073709551615 (2^64 - 1,
    // beyond a signed 64-bit number) fall back to 1, while -3 and 0 are shown as written. A text
    // "true" is not the flag, so that row shows 2 rather than the infinity sign.
    const Case cases[] = {
        {R"({"infinite": true, "repeat": 5})", "∞", "기본", false},
        {R"({"repeat": 5})", "5", "기본", false},
        {R"({"repeat": -3})", "-3", "기본", false},
        {R"({"repeat": 0})", "0", "기본", false},
        {R"({"repeat": "7"})", "1", "기본", false},
        {R"({"repeat": 2.5})", "1", "기본", false},
        {R"({"repeat": 18446744073709551615})", "1", "기본", false},
        {R"({"infinite": "true", "repeat": 2})", "2", "기본", false},
        {R"({"hotkey": "ctrl+alt+9"})", "1", "Ctrl+Alt+9", false},
        {R"({"hotkey": ""})", "1", "기본", false},
        {R"({"hotkey": 9})", "1", "기본", false},
        {R"({"schedule": {"mode": "daily", "time": "09:00"}})", "1", "기본", true},
        {R"({"schedule": {"mode": "interval", "every_min": 30}})", "1", "기본", true},
        {R"({"schedule": {"mode": "off"}})", "1", "기본", false},
        {R"({"schedule": "daily"})", "1", "기본", false},
    };
    AppFixture f;
    {
        // The macros go into one list in the order of the cases, so a single frame covers them and
        // row i can be matched to case i.
        auto engine = f.engine();
        for (const Case& c : cases) engine->macros.push_back(macro_with("매크로", Json::parse(c.properties)));
    }
    f.frame();
    // Fatal on a mismatch, because the loop indexes the rows by the number of cases.
    ASSERT_EQ(f.app.snapshot.macro_rows.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const MacroListItem& row = f.app.snapshot.macro_rows[i];
        SCOPED_TRACE(c.properties);
        EXPECT_EQ(row.repeat_text, c.repeat_text);
        EXPECT_EQ(row.hotkey_text, c.hotkey_text);
        EXPECT_EQ(row.scheduled, c.scheduled);
        EXPECT_EQ(row.macro_index, i);
    }
}

TEST(Snapshot, SelectedMacroViewAndItsMarkers) {
    AppFixture f;
    {
        auto engine = f.engine();
        engine->macros = {macro_with("첫째", Json::object(), 3),
                          macro_with("둘째", R"({"hotkey": "ctrl+shift+q", "on_error": "skip", "repeat": 4,
                                                  "repeat_gap": 1.5, "infinite": true})"_json,
                                     3)};
        engine->selected_macro = 1;
        // Macro 1, step 2. The run position below is macro 0, step 1, so each marker belongs to a
        // different macro and may show only while that macro is selected.
        engine->failed_step = StepPosition{1, 2};
        engine->run_position = StepPosition{0, 1};  // another macro's run
    }
    f.frame();
    ASSERT_TRUE(f.app.selected_macro_view);
    const SelectedMacroView& v = *f.app.selected_macro_view;
    EXPECT_EQ(v.name, "둘째");
    EXPECT_EQ(v.on_error_text, "skip");
    EXPECT_EQ(v.hotkey_text, "Ctrl+Shift+Q");
    EXPECT_TRUE(v.own_hotkey);
    // The count is kept beside the infinite flag rather than replaced by it, so switching the flag
    // off can show 4 again.
    EXPECT_EQ(v.repeat, 4);
    EXPECT_DOUBLE_EQ(v.repeat_gap, 1.5);
    EXPECT_TRUE(v.infinite);
    ASSERT_EQ(v.step_rows.size(), 3u);
    EXPECT_TRUE(v.step_rows[2].failed);
    EXPECT_FALSE(v.step_rows[1].running);

    {
        auto engine = f.engine();
        engine->selected_macro = 0;
        // The first macro has no hotkey of its own, so its view shows the general run key in
        // readable form, with own_hotkey false to tell the two apart.
        engine->settings["run_key"] = "ctrl+alt+1";
    }
    f.send(app_event::Refresh{});
    f.frame();
    ASSERT_TRUE(f.app.selected_macro_view);
    EXPECT_EQ(f.app.selected_macro_view->hotkey_text, "Ctrl+Alt+1");
    EXPECT_FALSE(f.app.selected_macro_view->own_hotkey);
    EXPECT_EQ(f.app.selected_macro_view->on_error_text, "stop");
    // With macro 0 selected the markers swap: its step 1 is now shown running, and the failure at
    // step 2 of the other macro disappears.
    EXPECT_TRUE(f.app.selected_macro_view->step_rows[1].running);
    EXPECT_FALSE(f.app.selected_macro_view->step_rows[2].failed);

    // A selection the list no longer has shows no macro.
    f.engine()->selected_macro = 2;
    f.send(app_event::Refresh{});
    f.frame();
    EXPECT_EQ(f.app.selected_macro_view, std::nullopt);
    EXPECT_EQ(f.app.snapshot.selected_macro, 2u);
}

TEST(Snapshot, EngineFlagsAndAccount) {
    AppFixture f;
    {
        auto engine = f.engine();
        engine->cloud = Cloud{"user@example.com", "토큰"};
        engine->last_sync_ms = 1234;
        engine->sync_busy = true;
        engine->current_file_synced = true;
        // Together with current_file_synced this makes saved_on_web true; setting dirty again
        // further down is enough to make it false.
        engine->dirty = false;
        engine->current_file = f.harness->folder / "매크로.tvr";
        // Set although nothing runs: the snapshot passes pause and dry run on as they are, and
        // running stays false.
        engine->run_context->pause = true;
        engine->run_context->dry_run = true;
        engine->settings["turbo_on"] = true;
        engine->settings["turbo_mouse_button"] = "left";
    }
    f.frame();
    const ViewSnapshot& s = f.app.snapshot;
    EXPECT_TRUE(s.signed_in);
    EXPECT_EQ(s.account_email, "user@example.com");
    EXPECT_EQ(s.last_sync_ms, 1234u);
    EXPECT_TRUE(s.web_sync_available);
    EXPECT_TRUE(s.sync_busy);
    EXPECT_FALSE(s.sync_failed);
    EXPECT_TRUE(s.saved_on_web);
    EXPECT_TRUE(s.paused);
    EXPECT_TRUE(s.dry_run);
    EXPECT_TRUE(s.turbo_on);
    EXPECT_FALSE(s.running);
    EXPECT_FALSE(s.recording);
    ASSERT_TRUE(s.current_file);
    EXPECT_EQ(path_to_utf8(s.current_file->filename()), "매크로.tvr");

    // Unsaved changes are not on the web yet; no token is no account.
    {
        auto engine = f.engine();
        engine->dirty = true;
        engine->cloud = Cloud{"user@example.com", ""};
    }
    f.send(app_event::Refresh{});
    f.frame();
    EXPECT_FALSE(f.app.snapshot.saved_on_web);
    EXPECT_FALSE(f.app.snapshot.signed_in);
    EXPECT_TRUE(f.app.snapshot.dirty);
}

TEST(Snapshot, AutostartIsReadOnlyWhileTheSettingsScreenIsOpen) {
    AppFixture f;
    f.platform->autostart = true;
    f.frame();
    // Asking the platform is avoided while no view needs the answer, so autostart_on still has its
    // initial value even though the platform says true.
    EXPECT_EQ(f.platform->autostart_reads, 0);
    EXPECT_FALSE(f.app.autostart_on);
    open_view(f.app, "settings", std::nullopt);
    f.frame();
    // One read for the one frame drawn with the settings screen open.
    EXPECT_EQ(f.platform->autostart_reads, 1);
    EXPECT_TRUE(f.app.autostart_on);
}

// --- Creation.

TEST(CreateMainApp, WithAnEngineItWakesOnTheFirstWindowsHookAndSnapshotsAtOnce) {
    // The hook outlives the test (it is never cleared), so it touches only statics.
    static std::atomic<int> first_repaints{0};
    static std::atomic<int> second_repaints{0};
    test::HeadlessUi ui;
    tav::test::EngineHarness first_harness;
    tav::test::EngineHarness second_harness;
    first_harness.engine.status_text = "엔진 상태";
    // Sent before any window exists. The event waits in the channel, and the first frame has to
    // find it without having been woken.
    notify(first_harness.engine, app_event::Status{"창보다 먼저 온 알림"});

    // Moves the channel end and the engine out of a harness, so each harness can serve for one
    // start only.
    auto start = [](tav::test::EngineHarness& h) {
        return MainAppStart{std::move(h.events), std::make_shared<Locked<Engine>>(std::move(h.engine)), 10,
                            std::make_shared<ScriptedAppPlatform>()};
    };
    std::unique_ptr<MainApp> first =
        create_main_app(start(first_harness), ui.context, [] { ++first_repaints; });
    // The repaint hook is shared by the whole process and the first window keeps it, so a request
    // afterwards must not reach this second callback.
    std::unique_ptr<MainApp> second =
        create_main_app(start(second_harness), ui.context, [] { ++second_repaints; });
    const int first_before = first_repaints.load();
    request_ui_repaint();
    EXPECT_EQ(second_repaints.load(), 0);
    // A difference is taken because creating the windows may already have asked for repaints. None
    // at all is accepted too; more than one for a single request is not.
    EXPECT_LE(first_repaints.load() - first_before, 1);

    // Creation only asks for the snapshot. The window holds default settings until its first frame
    // copies the engine's.
    EXPECT_TRUE(first->refresh_pending);
    EXPECT_EQ(first->settings, default_settings());
    ui.draw = [&] { app_logic(*first); };
    ui.frame();
    EXPECT_EQ(first->status_line, "창보다 먼저 온 알림");
    EXPECT_EQ(first->snapshot.status_text, "엔진 상태");
    EXPECT_FALSE(first->refresh_pending);
}

// --- Without an engine.

void set_variable(const char* name, const std::optional<std::string>& value) {
    if (value) {
        test::set_env(name, *value);
    } else {
        test::unset_env(name);
    }
}

TEST(Preview, CreatedWithoutAnEngineItShowsTheFixturesAndNeverReachesOut) {
    // Read while the application object is created, and removed straight after, so that later
    // tests in this process start without them.
    set_variable("TAVRUNE_UI_PREVIEW", "update");
    set_variable("TAVRUNE_UI_PREVIEW_LOGIN", "1");
    auto platform = std::make_shared<ScriptedAppPlatform>();
    PlacedViewport viewport;
    test::HeadlessUi ui;
    ui.context.state().viewport = &viewport;
    int repaints = 0;
    std::unique_ptr<MainApp> app =
        create_main_app(MainAppStart{{}, nullptr, 30, platform}, ui.context, [&repaints] { ++repaints; });
    set_variable("TAVRUNE_UI_PREVIEW", std::nullopt);
    set_variable("TAVRUNE_UI_PREVIEW_LOGIN", std::nullopt);

    // The size of 30 is held to 24 for drawing, while the stored setting below keeps the 30 that
    // was asked for.
    EXPECT_EQ(ui.context.state().font_size, 24);
    EXPECT_FALSE(app->refresh_pending);
    EXPECT_EQ(app->settings["font_size"], Json(30));
    EXPECT_EQ(json_get_str(app->settings, "close_action"), "ask");
    EXPECT_EQ(app->update_state, (UpdateUiState{update_ui::Downloading{4200000, 11700000}}));
    EXPECT_TRUE(app->snapshot.signed_in);
    EXPECT_FALSE(app->snapshot.account_email.empty());
    ASSERT_TRUE(app->snapshot.current_file);
    EXPECT_EQ(path_to_display_string(*app->snapshot.current_file), "내 매크로.tvr");

    ui.draw = [&] { app_logic(*app); };
    // A copy taken before the operations, to show afterwards that the rows were not changed by
    // them.
    const ViewSnapshot before = *&app->snapshot;
    // With no engine there is nothing to run a job on, so it is dropped when queued: jobs is
    // already empty below, before any frame.
    queue_job(*app, [](Engine&) -> std::optional<std::string> { return "실행되면 안 됨"; });
    set_ui_setting(*app, "start_delay", Json(5));
    // Selections and settings still change in the window itself, which is what lets the preview be
    // clicked through; the two frames further down must not undo them.
    set_ui_selection(*app, 2, {0});
    queue_redo_job(*app);
    queue_delete_steps_job(*app, 0, {0});
    // Pushed by hand, as no engine can ask. Answering must still remove it even though there is no
    // continuation to run.
    app->questions.push_back(QueuedQuestion{.title = "미리보기 질문"});
    answer_front_question(*app, question_answer::Button{0});
    EXPECT_TRUE(app->questions.empty());
    save_macros_now(*app);
    open_web_run_page(*app, false);
    EXPECT_TRUE(app->jobs.empty());
    EXPECT_EQ(app->settings["start_delay"], Json(5));
    EXPECT_EQ(app->snapshot.selected_macro, 2u);
    ui.frame();
    ui.frame();
    EXPECT_EQ(app->snapshot.macro_rows.size(), before.macro_rows.size());
    EXPECT_EQ(app->snapshot.selected_macro, 2u);
    EXPECT_EQ(app->status_message, std::nullopt);
    EXPECT_TRUE(platform->opened.empty());
    request_ui_repaint();  // the preview leaves the process-wide hook alone
    EXPECT_EQ(repaints, 0);
}

TEST(Preview, CommonFixtures) {
    MainApp app;
    // The arguments are the object to fill, whether to appear signed in, and the page to open;
    // none here, so this is the common state the other pages start from.
    fill_preview_fixtures(app, false, std::nullopt);
    const ViewSnapshot& s = app.snapshot;
    EXPECT_EQ(s.selected_macro, 0u);
    EXPECT_TRUE(s.selected_rows.empty());
    ASSERT_EQ(s.macro_rows.size(), 3u);
    const char* names[] = {"거래처 등록", "아침 매출 보고서", "로그인 자동 입력"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.macro_rows[i].name, names[i]);
        EXPECT_EQ(s.macro_rows[i].repeat_text, "1");
        EXPECT_EQ(s.macro_rows[i].hotkey_text, "기본");
        EXPECT_EQ(s.macro_rows[i].macro_index, i);
        EXPECT_EQ(s.macro_rows[i].scheduled, i == 1);
    }
    EXPECT_EQ(s.status_text, "대기 중");
    EXPECT_EQ(s.turbo_target_text, "왼쪽 버튼");
    EXPECT_FALSE(s.signed_in);
    EXPECT_EQ(s.current_file, std::nullopt);

    ASSERT_TRUE(app.selected_macro_view);
    const SelectedMacroView& v = *app.selected_macro_view;
    EXPECT_EQ(v.name, "거래처 등록");
    EXPECT_EQ(v.hotkey_text, "");
    EXPECT_FALSE(v.own_hotkey);
    EXPECT_EQ(v.on_error_text, "stop");
    EXPECT_EQ(v.repeat, 1);
    EXPECT_DOUBLE_EQ(v.repeat_gap, 2.0);
    EXPECT_FALSE(v.infinite);
    ASSERT_EQ(v.step_rows.size(), 11u);
    const char* kinds[] = {"activate", "data_start", "mouse", "text",       "key",     "text",
                           "key",      "text",       "mouse", "wait_pixel", "data_end"};
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(v.step_rows[i].kind, kinds[i]) << i;
        // Rows 2 to 9 lie between data_start at row 1 and data_end at row 10 and are indented by
        // one; the two markers themselves stay at depth 0.
        EXPECT_EQ(v.step_rows[i].depth, i >= 2 && i <= 9 ? 1u : 0u) << i;
    }
    EXPECT_EQ(v.step_rows[2].memo, "상호 칸");
    EXPECT_EQ(v.step_rows[9].memo, "저장 완료 표시");
}

TEST(Preview, ThePageVariablePicksWhatOpens) {
    struct Case {
        std::optional<std::string> page;
        std::optional<std::size_t> settings_page;  // none: the settings screen stays closed
        bool update = false;
        bool schedule = false;
        bool empty = false;
        bool two_rows = false;
        std::optional<std::string> editor = {};  // the kind of the step editor opened
    };
    // Matching is exact: "KEYS" opens nothing, nor does "loop_start" without its "edit:" prefix. A
    // prefix followed by "else" or by nothing opens no editor either, and these cases fall back to
    // the common main view.
    const Case cases[] = {
        {"keys", 0},
        {"run", 1},
        {"turbo", 2},
        {"etc", 3},
        {"file", 4},
        {"tools", 5},
        {"edit:run", {}, false, false, false, false, "run"},
        {"edit:wait_pixel", {}, false, false, false, false, "wait_pixel"},
        {"edit:loop_start", {}, false, false, false, false, "loop_start"},
        {"edit:else", {}},
        {"edit:", {}},
        {"loop_start", {}},
        {"update", {}, true},
        {"schedule", {}, false, true},
        {"empty", {}, false, false, true},
        {"rows", {}, false, false, false, true},
        {"login", {}},
        {"KEYS", {}},
        {std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.value_or("(none)"));
        // A new object for each case, so a view opened by one page cannot pass for the result of
        // the next.
        MainApp app;
        fill_preview_fixtures(app, false, c.page);
        EXPECT_EQ(app.settings_open, c.settings_page.has_value());
        if (c.settings_page) {
            EXPECT_EQ(app.settings_page, *c.settings_page);
        }
        EXPECT_EQ(app.update_state.has_value(), c.update);
        if (c.update) {
            EXPECT_EQ(app.update_state, (UpdateUiState{update_ui::Downloading{4200000, 11700000}}));
        }
        EXPECT_EQ(has_side_view(app.side_view), c.schedule);
        if (c.schedule) {
            EXPECT_EQ(app.side_view, (ViewKind{view_kind::Schedule{0, 60, "daily", "09:00"}}));
        }
        // Fatal on a mismatch, because the editor is dereferenced below when one is expected.
        ASSERT_EQ(app.step_editor != nullptr, c.editor.has_value());
        if (c.editor) {
            EXPECT_EQ(app.step_editor->kind, *c.editor);
            EXPECT_FALSE(app.step_editor->edit_index.has_value()) << "a new step";
            EXPECT_EQ(app.step_editor->macro_index, 0u);
        }
        EXPECT_EQ(app.snapshot.macro_rows.empty(), c.empty);
        EXPECT_EQ(app.selected_macro_view.has_value(), !c.empty);
        EXPECT_EQ(app.snapshot.selected_macro.has_value(), !c.empty);
        // The "empty" page has no selected macro and so no step rows to look at.
        if (!app.selected_macro_view) continue;
        const auto& rows = app.selected_macro_view->step_rows;
        if (c.two_rows) {
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_EQ(rows[0].kind, "key");
            EXPECT_EQ(rows[0].description, "Enter 누르고 떼기");
            EXPECT_EQ(rows[1].kind, "delay");
            EXPECT_EQ(rows[1].description, "1.0초 기다리기");
        } else {
            // Pages that open a screen or dialog leave the eleven common steps behind it
            // untouched.
            EXPECT_EQ(rows.size(), 11u);
        }
    }
}

}  // namespace
}  // namespace tav::ui
