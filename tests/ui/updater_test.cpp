// The updater window: progress texts, the page of each download state, the worker with
// a fake download and restart (failure, retry, restart failure, the current version),
// the simulated download of the preview, and moving the borderless window.
#include "ui/updater/updater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "core/path.h"
#include "ui/theme/palette.h"
#include "ui_harness.h"

namespace tav::ui {
namespace {

using namespace std::chrono_literals;
using test::HeadlessUi;
namespace vc = viewport_command;

// What the fake web services and desktop were asked, and what they answer.
struct FakeServices {
    // The fake download runs on the worker's thread while the test sets up answers, so the service
    // callbacks take this lock before they touch the queues and counters.
    std::mutex mutex;
    std::condition_variable changed;
    // There are two ways to succeed: an empty queue, or a queued nullopt. The latter lets a test
    // put a success after a failure. A queued string is the failure text.
    std::deque<std::optional<std::string>> stage_results;  // one per download; success when empty
    std::deque<std::optional<std::string>> relaunch_results;
    std::vector<std::vector<std::string>> relaunches;
    int stage_calls = 0;
    bool hold_download = false;  // the download waits until released
    // Filled by the simulated download's fake sleep: the done and total values visible at each
    // pause.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen_at_pause;
    std::vector<std::chrono::milliseconds> pauses;
    // Atomic because the repaint callback counts without taking the mutex.
    std::atomic<int> repaints{0};

    // The flag changes under the lock so that a download about to wait can't miss it. Notifying
    // after the unlock lets the woken thread take the mutex at once.
    void release() {
        {
            std::lock_guard lock(mutex);
            hold_download = false;
        }
        changed.notify_all();
    }
};

// A folder of its own for one test, with Hangul and spaces in the path. Tests declare it before
// the app, so it is removed after the app is destroyed. Removal reports through an error code,
// since a destructor must not throw.
struct UpdateFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        path_from_utf8("tavrune 업데이트 시험 " + std::to_string(std::random_device{}()));
    UpdateFolder() { std::filesystem::create_directories(path); }
    ~UpdateFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The callbacks share ownership of the fake, so it outlives a worker that still holds the
// services. `simulate` and `sleep` keep their defaults.
std::shared_ptr<UpdaterServices> services_for(const std::shared_ptr<FakeServices>& fake,
                                              const std::filesystem::path& data_dir) {
    auto s = std::make_shared<UpdaterServices>();
    s->stage_update = [fake](const UpdateInfo&,
                             const UpdateProgressFn& progress) -> std::optional<std::string> {
        std::unique_lock lock(fake->mutex);
        ++fake->stage_calls;
        // Waiting gives up the mutex, so the test can go on to call release(); with hold_download
        // false this passes straight through.
        fake->changed.wait(lock, [&] { return !fake->hold_download; });
        // Progress is reported without the fake's lock, so the updater's own code doesn't run
        // while it is held.
        lock.unlock();
        progress(0, 4096);
        progress(2048, 4096);
        // The reports reach 4096 of 4096 even when the queued result is a failure, so a failed
        // download still shows full progress.
        progress(4096, 4096);
        lock.lock();
        if (fake->stage_results.empty()) return std::nullopt;
        auto r = fake->stage_results.front();
        fake->stage_results.pop_front();
        return r;
    };
    s->relaunch_new_version = [fake](const std::vector<std::string>& args) -> std::optional<std::string> {
        std::lock_guard lock(fake->mutex);
        // Recorded before the answer is chosen, so refused restarts count in `relaunches` too.
        fake->relaunches.push_back(args);
        if (fake->relaunch_results.empty()) return std::nullopt;
        auto r = fake->relaunch_results.front();
        fake->relaunch_results.pop_front();
        return r;
    };
    s->repaint = [fake] { fake->repaints++; };
    s->data_dir = data_dir;
    return s;
}

// The frame drawn straight onto the window, as the shell draws it: the harness's own
// window goes behind the updater's panel.
void draw_updater(UpdaterApp& app) {
    ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
    updater_ui(app);
}

// The object returned by lock() lives until the copy is finished. Tests then compare the snapshot
// while the worker may go on changing the state.
UpdaterProgress copy_of(UpdaterState& state) {
    return *state.lock();
}

// Polls every 2 ms for up to 5 s and returns false on timeout. The whole outcome is compared, so a
// Failed with another text doesn't match.
bool wait_for_outcome(UpdaterState& state, const UpdaterOutcome& outcome) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (copy_of(state).outcome == outcome) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// A total of 0 means the size isn't known yet, whatever has arrived. A megabyte is 1,048,576
// bytes, so 12,000,000 reads 11.4. One third gives 33.333332, the shortest form of a
// single-precision value. The last row, 2^40 of 2^41 bytes, would overflow 32-bit arithmetic.
TEST(UpdaterProgressText, PercentInShortestFormAndMegabytesWithOneDecimal) {
    struct Case {
        std::uint64_t done;
        std::uint64_t total;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {0, 0, "연결하는 중…"},
        {5'000'000, 0, "연결하는 중…"},
        {0, 12'000'000, "0% · 0.0 / 11.4 MB"},
        {3'145'728, 12'582'912, "25% · 3.0 / 12.0 MB"},
        {30'000, 12'000'000, "0.25% · 0.0 / 11.4 MB"},
        {1, 10, "10% · 0.0 / 0.0 MB"},
        {1, 3, "33.333332% · 0.0 / 0.0 MB"},
        {12'000'000, 12'000'000, "100% · 11.4 / 11.4 MB"},
        // The server's size was too small: the text goes past 100, the bar does not.
        {24'000'000, 12'000'000, "200% · 22.9 / 11.4 MB"},
        {1'048'576ULL * 1024 * 1024, 1'048'576ULL * 1024 * 2048, "50% · 1048576.0 / 2097152.0 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progress_text(c.done, c.total), c.expected) << c.done << "/" << c.total;
}

// With no total the bar is animated and stays at 0. With one it shows the fraction, 3,145,728 /
// 12,582,912 = 0.25, cut off at 1 when more arrives than was announced. A failure puts its detail
// on a line below a fixed sentence.
TEST(UpdaterPage, EachDownloadState) {
    const auto pending = updater_page("14.2.0", {updater_outcome::Pending{}, 0, 0});
    EXPECT_EQ(pending, (UpdaterPage{false, "v14.2.0 로 바꾸는 중입니다. 잠시 뒤 바로 열립니다.",
                                    "연결하는 중…", 0, true}));

    const auto quarter = updater_page("14.2.0", {updater_outcome::Pending{}, 3'145'728, 12'582'912});
    EXPECT_FALSE(quarter.bar_animated);
    EXPECT_FLOAT_EQ(quarter.bar, 0.25f);
    EXPECT_EQ(quarter.progress, "25% · 3.0 / 12.0 MB");

    const auto over = updater_page("14.2.0", {updater_outcome::Pending{}, 24'000'000, 12'000'000});
    EXPECT_FLOAT_EQ(over.bar, 1.0f);

    const auto failed = updater_page("14.2.0", {updater_outcome::Failed{"시간 초과"}, 10, 20});
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(failed.text, "새 버전을 받지 못했습니다. 인터넷 연결을 확인하세요.\n시간 초과");
}

// Steps of 30,000 bytes from 0 to 12,000,000 make 400 increases, and the starting value makes 401
// reports. The worker is called directly here, on the test's thread, so the results can be read as
// soon as it returns.
TEST(UpdaterWorker, SimulatedDownloadFillsTheBarIn401StepsAndStaysPending) {
    auto fake = std::make_shared<FakeServices>();
    auto services = std::make_shared<UpdaterServices>();
    services->simulate = true;
    services->repaint = [fake] { fake->repaints++; };
    auto state = std::make_shared<UpdaterState>(UpdaterProgress{});
    // Takes the place of the real pause, which would add up to 40.1 s, and notes what a user would
    // see during it.
    services->sleep = [fake, state](std::chrono::milliseconds pause) {
        const UpdaterProgress p = copy_of(*state);
        fake->seen_at_pause.emplace_back(p.done, p.total);
        fake->pauses.push_back(pause);
    };
    services->stage_update = [](const UpdateInfo&, const UpdateProgressFn&) -> std::optional<std::string> {
        ADD_FAILURE() << "the preview downloads nothing";
        return std::nullopt;
    };
    updater_worker(state, std::make_shared<const UpdateInfo>(), services);

    ASSERT_EQ(fake->seen_at_pause.size(), 401U);
    for (std::size_t i = 0; i < fake->seen_at_pause.size(); ++i) {
        ASSERT_EQ(fake->seen_at_pause[i], (std::pair<std::uint64_t, std::uint64_t>{i * 30000, 12'000'000}))
            << i;
        ASSERT_EQ(fake->pauses[i], 100ms);
    }
    EXPECT_EQ(fake->repaints.load(), 401);
    const UpdaterProgress last = copy_of(*state);
    // The simulation ends full but still Pending, so it doesn't lead on to a restart.
    EXPECT_EQ(last.outcome, UpdaterOutcome(updater_outcome::Pending{}));
    EXPECT_EQ(progress_text(last.done, last.total), "100% · 11.4 / 11.4 MB");
}

TEST(UpdaterWindow, FailedDownloadRetriesFromNothingThenRestartsAndCloses) {
    UpdateFolder folder;
    auto fake = std::make_shared<FakeServices>();
    fake->stage_results = {std::string("서버가 응답하지 않습니다"), std::nullopt};
    // Creating the app starts the download; no frame has to be drawn for it to run and fail.
    UpdaterApp app = create_updater_app({"14.2.0", "", "", ""}, {"--tray", "내 매크로.tvr"},
                                        services_for(fake, folder.path));
    ASSERT_TRUE(wait_for_outcome(*app.state, updater_outcome::Failed{"서버가 응답하지 않습니다"}));
    EXPECT_EQ(copy_of(*app.state).done, 4096U) << "progress stays as last reported";

    HeadlessUi ui(10, ImVec2(440, 156));
    ui.draw = [&] { draw_updater(app); };
    ui.settle();
    const ImRect retry = ui.widget("다시 시도").rect;
    const ImRect current = ui.widget("지금 버전으로 열기").rect;
    EXPECT_LT(retry.Max.x, current.Min.x) << "the current version is the rightmost button";
    EXPECT_GE(retry.GetWidth(), 96.0f);

    {
        std::lock_guard lock(fake->mutex);
        // Set before the click so that the second download stops at its start. Otherwise it could
        // finish before the Pending state is looked at.
        fake->hold_download = true;
    }
    ui.click("다시 시도");
    // At once: pending with no progress, and a second download running.
    const UpdaterProgress restarted = copy_of(*app.state);
    EXPECT_EQ(restarted.outcome, UpdaterOutcome(updater_outcome::Pending{}));
    EXPECT_EQ(restarted.done, 0U);
    EXPECT_EQ(restarted.total, 0U);
    EXPECT_EQ(updater_page(app.version, restarted).progress, "연결하는 중…");
    EXPECT_EQ(ui.probe.find("다시 시도"), nullptr) << "the failure page is gone";
    fake->release();
    // Staged means just that the download is done. The restart happens while a frame is drawn, so
    // it is the settle below that brings the relaunch and the Close command.
    ASSERT_TRUE(wait_for_outcome(*app.state, updater_outcome::Staged{}));
    EXPECT_EQ(fake->stage_calls, 2);

    ui.settle();
    ASSERT_EQ(fake->relaunches.size(), 1U);
    EXPECT_EQ(fake->relaunches[0], (std::vector<std::string>{"--tray", "내 매크로.tvr"}));
    EXPECT_TRUE(app.closing);
    EXPECT_EQ(ui.viewport.sent<vc::Close>().size(), 1U);
    ui.settle();
    EXPECT_EQ(fake->relaunches.size(), 1U) << "a closing window restarts nothing more";
}

TEST(UpdaterWindow, RestartFailureShowsItsTextAndTheCurrentVersionSkipsTheSwap) {
    UpdateFolder folder;
    const auto pending_file = folder.path / path_from_utf8("update.pending");
    // Stands for an update waiting to be swapped in; choosing the current version has to remove
    // it.
    std::ofstream(pending_file) << "tavrune-14.2.0.exe";
    auto fake = std::make_shared<FakeServices>();
    const std::string refused = "새 버전을 띄우지 못했습니다. tavrune 를 직접 다시 여세요.\n\n거부됨";
    // The first restart is refused and the second, from the button, succeeds.
    fake->relaunch_results = {refused, std::nullopt};
    UpdaterApp app = create_updater_app({"14.2.0", "", "", ""}, {"--tray"}, services_for(fake, folder.path));
    ASSERT_TRUE(wait_for_outcome(*app.state, updater_outcome::Staged{}));

    HeadlessUi ui(10, ImVec2(440, 156));
    ui.draw = [&] { draw_updater(app); };
    // A single frame is enough to try the restart and turn Staged into Failed. The window must
    // stay open then, since no other copy of the program has started.
    ui.frame();
    EXPECT_EQ(copy_of(*app.state).outcome, UpdaterOutcome(updater_outcome::Failed{refused}));
    EXPECT_FALSE(app.closing);
    EXPECT_TRUE(ui.viewport.sent<vc::Close>().empty());
    ui.settle();
    EXPECT_EQ(updater_page(app.version, copy_of(*app.state)).text,
              "새 버전을 받지 못했습니다. 인터넷 연결을 확인하세요.\n" + refused);

    ui.click("지금 버전으로 열기");
    EXPECT_FALSE(std::filesystem::exists(pending_file));
    ASSERT_EQ(fake->relaunches.size(), 2U);
    // Index 0 is the refused attempt. The current version starts with the original arguments, and
    // `--skip-update` is added after them.
    EXPECT_EQ(fake->relaunches[1], (std::vector<std::string>{"--tray", "--skip-update"}));
    EXPECT_TRUE(app.closing);
    EXPECT_EQ(ui.viewport.sent<vc::Close>().size(), 1U);
}

// The window has a fixed 440 x 156 size and no frame: however long the failure text,
// the buttons stay inside it and the text stays above them.
TEST(UpdaterWindow, FailureTextOfAnyLengthKeepsTheButtonsInsideTheWindow) {
    const std::string refused = "새 버전을 띄우지 못했습니다. tavrune 를 직접 다시 여세요.\n\n";
    const std::string long_detail =
        "CreateProcessW: 지정된 파일을 찾을 수 없습니다. (C:\\Users\\사용자\\AppData\\Local\\tavrune\\"
        "tavrune-14.2.0.exe) 다른 프로그램이 파일을 사용 중이거나 보안 프로그램이 실행을 막았을 수 있습니다.";
    // From one word to the long detail twice over, so the text goes from fitting easily to needing
    // many lines.
    const std::vector<std::string> failures = {
        "끊김",
        refused + "거부됨",
        refused + long_detail,
        refused + long_detail + "\n" + long_detail,
    };
    // Each text gets its own folder, app and GUI context, so no layout or focus carries over from
    // the one before.
    for (const std::string& failure : failures) {
        SCOPED_TRACE(failure);
        UpdateFolder folder;
        auto fake = std::make_shared<FakeServices>();
        fake->stage_results = {failure};
        UpdaterApp app = create_updater_app({"14.2.0", "", "", ""}, {}, services_for(fake, folder.path));
        ASSERT_TRUE(wait_for_outcome(*app.state, updater_outcome::Failed{failure}));
        HeadlessUi ui(10, ImVec2(440, 156));
        ui.draw = [&] { draw_updater(app); };
        ui.settle();
        const ImRect retry = ui.widget("다시 시도").rect;
        const ImRect current = ui.widget("지금 버전으로 열기").rect;
        for (const ImRect& button : {retry, current}) {
            EXPECT_GE(button.Min.y, 0);
            // The lowest allowed button edge is 156 - 8 = 148.
            EXPECT_LE(button.Max.y, 156 - 8) << "the button reaches past the window's margin";
        }
        // The failure text is drawn in the weak text colour (as are the plain button's
        // label); none of it under the buttons.
        float text_bottom = 0;
        // Counted because with no text drawn text_bottom would stay 0 and the comparison with the
        // buttons would pass without proving anything.
        int text_vertices = 0;
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int i = 0; i < dd->CmdListsCount; ++i) {
            for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) {
                const bool on_a_button = retry.Contains(v.pos) || current.Contains(v.pos);
                // Colours are compared without their alpha byte, so faded text counts as well;
                // fully transparent vertices are left out.
                if ((v.col & 0x00FFFFFFu) == (palette::weak_text.packed() & 0x00FFFFFFu) &&
                    (v.col >> 24) != 0 && !on_a_button) {
                    text_bottom = std::max(text_bottom, v.pos.y);
                    ++text_vertices;
                }
            }
        }
        EXPECT_GT(text_vertices, 0);
        EXPECT_LE(text_bottom, std::min(retry.Min.y, current.Min.y));
    }
}

// No update.pending exists in this folder, and its absence must not stop the restart. With no
// original arguments the flag is passed alone.
TEST(UpdaterWindow, CurrentVersionWithoutAPendingUpdateStillRestarts) {
    UpdateFolder folder;
    auto fake = std::make_shared<FakeServices>();
    fake->stage_results = {std::string("끊김")};
    UpdaterApp app = create_updater_app({"14.2.0", "", "", ""}, {}, services_for(fake, folder.path));
    ASSERT_TRUE(wait_for_outcome(*app.state, updater_outcome::Failed{"끊김"}));
    HeadlessUi ui(10, ImVec2(440, 156));
    ui.draw = [&] { draw_updater(app); };
    ui.settle();
    ui.click("지금 버전으로 열기");
    ASSERT_EQ(fake->relaunches.size(), 1U);
    EXPECT_EQ(fake->relaunches[0], (std::vector<std::string>{"--skip-update"}));
    EXPECT_TRUE(app.closing);
}

TEST(UpdaterWindow, DraggingAnywhereMovesTheWindowOnce) {
    UpdateFolder folder;
    auto fake = std::make_shared<FakeServices>();
    fake->stage_results = {std::string("끊김")};
    UpdaterApp app = create_updater_app({"14.2.0", "", "", ""}, {}, services_for(fake, folder.path));
    ASSERT_TRUE(wait_for_outcome(*app.state, updater_outcome::Failed{"끊김"}));
    HeadlessUi ui(10, ImVec2(440, 156));
    ui.draw = [&] { draw_updater(app); };
    ui.settle();

    // A press on the button clicks it and moves nothing.
    {
        std::lock_guard lock(fake->mutex);
        fake->hold_download = true;
        // The first failure has already been taken from the queue. Without a new one the retry
        // would succeed, and the window would restart and close before the drag.
        fake->stage_results = {std::string("끊김")};
    }
    ui.click("다시 시도");
    EXPECT_TRUE(ui.viewport.sent<vc::StartDrag>().empty());
    fake->release();
    // The text is the same as the first failure's, but the click has already set the state back to
    // Pending, so this waits for the new result.
    ASSERT_TRUE(wait_for_outcome(*app.state, updater_outcome::Failed{"끊김"}));
    ui.settle();

    // A drag on the text area starts one system move.
    ui.move(ImVec2(60, 30));
    ui.press();
    // The press gets frames of its own before the pointer moves, and each move below is drawn
    // separately, as in a slow drag. The pointer goes from (60, 30) to (110, 50), and the frames
    // in between must not start further moves.
    ui.settle();
    for (int i = 1; i <= 5; ++i) {
        ui.move(ImVec2(60.0f + 10.0f * static_cast<float>(i), 30.0f + 4.0f * static_cast<float>(i)));
        ui.frame();
    }
    ui.release();
    ui.settle();
    EXPECT_EQ(ui.viewport.sent<vc::StartDrag>().size(), 1U);
}

}  // namespace
}  // namespace tav::ui
