// When the shell draws: at once after input and for the settle frames after it, at a
// requested time, while a text cursor blinks, and not at all while nothing changes.
#include "ui/shell/frame_pacer.h"

#include <gtest/gtest.h>

#include "ui/shell/settling.h"
#include "ui_harness.h"

namespace tav::ui {
namespace {

using Clock = FramePacer::Clock;
using std::chrono::milliseconds;

TEST(FramePacer, DrawsTheFirstFrameThenSleepsUntilSomethingHappens) {
    FramePacer p;
    const auto t = Clock::time_point{} + std::chrono::hours(1);
    EXPECT_TRUE(p.due(t));
    p.frame_drawn(t, false, false, false);
    EXPECT_FALSE(p.due(t));
    EXPECT_EQ(p.wait(t), std::nullopt);  // sleep until a message arrives
    p.request_now();
    EXPECT_TRUE(p.due(t));
}

TEST(FramePacer, InputIsFollowedByTheSettleFramesOnly) {
    FramePacer p;
    const auto t = Clock::time_point{} + std::chrono::hours(1);
    p.frame_drawn(t, true, false, false);
    int extra = 0;
    while (p.due(t) && extra < 10) {
        p.frame_drawn(t, false, false, false);
        ++extra;
    }
    EXPECT_EQ(extra, FramePacer::settle_frames);
    EXPECT_EQ(p.wait(t), std::nullopt);
}

TEST(FramePacer, QueuedInputKeepsFramesComing) {
    FramePacer p;
    const auto t = Clock::time_point{} + std::chrono::hours(1);
    p.frame_drawn(t, true, true, false);
    EXPECT_TRUE(p.due(t));
    for (int i = 0; i < 5; ++i) p.frame_drawn(t, true, true, false);
    EXPECT_TRUE(p.due(t));
}

TEST(FramePacer, RequestedTimesAndTheBlinkingCursor) {
    FramePacer p;
    const auto t = Clock::time_point{} + std::chrono::hours(1);
    p.frame_drawn(t, false, false, false);
    p.request_at(t + milliseconds(60));
    p.request_at(t + milliseconds(500));  // the earlier one stays
    EXPECT_FALSE(p.due(t));
    EXPECT_EQ(p.wait(t), Clock::duration(milliseconds(60)));
    EXPECT_TRUE(p.due(t + milliseconds(60)));
    p.frame_drawn(t + milliseconds(60), false, false, false);
    EXPECT_EQ(p.wait(t + milliseconds(60)), std::nullopt);

    p.frame_drawn(t + milliseconds(100), false, false, true);
    EXPECT_EQ(p.wait(t + milliseconds(100)), Clock::duration(FramePacer::blink_interval));
}

// A dialog that a frame begins is hidden by the toolkit while it measures itself; the
// shell must be told to draw on until it shows, or it would sleep with it hidden.
TEST(FramePacer, ANewDialogAsksForFramesUntilItShows) {
    test::HeadlessUi ui;
    bool open = false;
    ui.draw = [&] {
        if (!open) return;
        ImGui::Begin("question", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted("'기존' 매크로를 지울까요?");
        ImGui::End();
    };
    ui.settle();
    EXPECT_FALSE(toolkit_windows_settling());

    open = true;
    ui.frame();
    EXPECT_TRUE(toolkit_windows_settling());
    int frames = 1;
    while (toolkit_windows_settling() && frames < 10) {
        ui.frame();
        ++frames;
    }
    EXPECT_LE(frames, 3);
    const ImGuiWindow* dialog = ImGui::FindWindowByName("question");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->Hidden);
    EXPECT_GT(dialog->Size.x, 50.0f);
}

}  // namespace
}  // namespace tav::ui
