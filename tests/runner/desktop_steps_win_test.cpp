// Run steps acted out by the Windows desktop: launches with and without
// waiting, activation by title, a key step and a pixel wait, all for real
// under Wine through the runner's own step executor.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runner/desktop_win.h"
#include "runner/run_context.h"
#include "runner/step_executor.h"
#include "runner/target_process_win.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using testing::TargetProcess;
using testing::wait_until;

// Runs single steps through a real desktop. The fixture is built anew for each test, so a stop set
// in one test does not carry over into the next.
class DesktopSteps : public ::testing::Test {
  protected:
    StepResult run(const Json& step) { return run_step(runner, step); }

    std::unique_ptr<Desktop> desktop = make_system_desktop();
    RunContext context;
    Settings settings = Json::object();
    std::vector<Macro> macros;
    // Declared last because it is built from the members above: they are constructed before it and
    // destroyed after it.
    Runner runner{*desktop, context, settings, macros};
};


TEST_F(DesktopSteps, ALaunchWithWaitSucceedsAfterTheProgramEnds) {
    // The program says when it woke; the step must come back after that, and not wait
    // on for a time limit of its own (how long the start takes is the machine's).
    testing::TempFolder folder;
    const auto log = folder.path() / L"sleeper.log";
    const auto start = std::chrono::steady_clock::now();
    // The program logs one event when it goes to sleep and another when it wakes, so the log shows
    // how far it had got when the step returned.
    const auto result = run(Json{{"type", "run"},
                                 {"cmd", testing::input_target_exe()},
                                 {"args", "--log \"" + path_to_utf8(log) + "\" --sleep 1000"},
                                 {"wait", true}});
    const auto spent = std::chrono::steady_clock::now() - start;
    // The streamed part is evaluated only when the check fails, so error() is not called on a
    // result that holds a value.
    EXPECT_TRUE(result.has_value()) << result.error();
    std::vector<std::string> names;
    for (const auto& e : testing::read_target_log(log)) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"sleep", "woke"}))
        << "the step comes back once the program has slept and woken";
    // The lower bound is the program's own sleep. The upper one is wide, as starting a process can
    // be slow, but still catches a wait that never notices the end.
    EXPECT_GE(spent, 1000ms);
    EXPECT_LT(spent, 30s);
}

TEST_F(DesktopSteps, AStopDuringTheWaitReturnsAtOnce) {
    // The flag is raised from a second thread because run blocks this one. The jthread joins
    // itself when the test ends.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(300ms);
        context.stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const auto result =
        run(Json{{"type", "run"}, {"cmd", testing::input_target_exe()}, {"args", "--sleep 5000"}, {"wait", true}});
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(result.has_value()) << "a stop is no failure";
    // The stop comes after 300 ms, which leaves about 300 ms for the step to notice it, far short
    // of the program's 5 s.
    EXPECT_LT(spent, 600ms) << "the 5 s program is left running";
}

TEST_F(DesktopSteps, AMissingProgramFailsWithTheRunMessage) {
    const auto result = run(Json{{"type", "run"}, {"cmd", "C:\\없는 폴더\\없음.exe"}, {"args", "x"}});
    ASSERT_FALSE(result.has_value());
    // Compares only up to the opening bracket, so the reason that follows may vary.
    EXPECT_TRUE(result.error().starts_with("실행할 수 없습니다: C:\\없는 폴더\\없음.exe ("))
        << result.error();
}

TEST_F(DesktopSteps, ActivationByTitleAndKeysIntoTheActivatedWindow) {
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    // Activating the second window first takes the foreground away from the main one, so the next
    // activation has a real change to make.
    auto result = run(Json{{"type", "activate"}, {"title", target.second_title()}, {"exact", true}});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(GetForegroundWindow(), target.second());

    ShowWindow(target.main(), SW_MINIMIZE);
    // Waits until the window is really minimised; otherwise the later check that it was restored
    // could pass without any restoring.
    ASSERT_TRUE(wait_until([&] { return IsIconic(target.main()) != FALSE; }));
    result = run(Json{{"type", "activate"}, {"title", target.title()}, {"timeout", 3}});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(IsIconic(target.main()));
    EXPECT_EQ(GetForegroundWindow(), target.main());

    // Starts from an empty edit so that the final text comes from these two steps alone: the key
    // gives "h" and the text step adds "ello 세계".
    target.clear_edit();
    ASSERT_TRUE(run(Json{{"type", "key"}, {"key", "h"}}).has_value());
    ASSERT_TRUE(run(Json{{"type", "text"}, {"text", "ello 세계"}}).has_value());
    EXPECT_TRUE(wait_until([&] { return target.edit_text() == "hello 세계"; })) << target.edit_text();

    // The error must repeat the title exactly as given, its three spaces included.
    result = run(Json{{"type", "activate"}, {"title", "   "}, {"timeout", 0}});
    ASSERT_FALSE(result.has_value()) << "a blank title activates nothing";
    EXPECT_EQ(result.error(),
              std::string("창을 활성화하지 못했습니다: ") + "   " + " (그런 제목의 창이 없음)");
}

TEST_F(DesktopSteps, APixelWaitSeesThePanelColour) {
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    // Four pixels inside the panel in both directions, which keeps the point off its edge.
    const POINT p = target.screen_point(testing::kTargetPanelX + 4, testing::kTargetPanelY + 4);
    RECT r;
    // The step's coordinates count from the window's outer corner, frame included, so that corner
    // is subtracted from the screen point. A point at x = 150 in a window whose left edge is at
    // 100 is passed as 50.
    ASSERT_TRUE(GetWindowRect(target.main(), &r));
    // Relative to the target's window, found by title.
    const auto result = run(Json{{"type", "wait_pixel"},
                                 {"x", p.x - r.left},
                                 {"y", p.y - r.top},
                                 {"win", target.title()},
                                 {"color", "#129AE4"},
                                 {"tol", 0},
                                 {"timeout", 2}});
    // With a tolerance of 0 the pixel must match the colour exactly.
    EXPECT_TRUE(result.has_value()) << result.error();
}

}  // namespace
}  // namespace tav
