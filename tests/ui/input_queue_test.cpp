// The ordered input queue: what one frame may take without losing a change or letting
// a click overtake the move before it.
#include "ui/shell/input_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/shell/key_codes.h"
#include "ui_harness.h"

namespace tav::ui {
namespace {

namespace ev = input_event;
namespace k = keys;

struct QueueFixture : ::testing::Test {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    InputQueue q;
    ~QueueFixture() override { ImGui::DestroyContext(ctx); }
};

TEST_F(QueueFixture, PressAndReleaseInOneFrameBecomeTwoFrames) {
    q.push(ev::Button{0, true});
    q.push(ev::Button{0, false});
    EXPECT_EQ(q.apply_frame(io), 1u);
    EXPECT_TRUE(io.MouseDown[0]);
    EXPECT_EQ(q.apply_frame(io), 1u);
    EXPECT_FALSE(io.MouseDown[0]);
    EXPECT_TRUE(q.empty());
}

// The window sends every button message with a move to where it happened: the pointer
// resting there, a click still takes the press's frame and the release's.
TEST_F(QueueFixture, AClickWhereThePointerRestsTakesTwoFrames) {
    q.push(ev::PointerMoved{20, 30});
    EXPECT_EQ(q.apply_frame(io), 1u);
    q.push(ev::PointerMoved{20, 30});
    q.push(ev::Button{0, true});
    q.push(ev::PointerMoved{20, 30});
    q.push(ev::Button{0, false});
    q.apply_frame(io);
    EXPECT_TRUE(io.MouseDown[0]);
    q.apply_frame(io);
    EXPECT_FALSE(io.MouseDown[0]);
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(io.MousePos.x, 20);
    EXPECT_EQ(io.MousePos.y, 30);
}

TEST_F(QueueFixture, AClickKeepsTheModifiersOfItsMessagesWhenTheKeyIsLetGoInTheSameFrame) {
    // A slow frame: the key's release arrives before the frame that takes the button's
    // release, where the toolkit reports the click. The click still reads the modifier.
    const struct {
        int key;
        ev::ClickModifiers with;
        bool shift, ctrl;
    } cases[] = {
        {k::left_shift, {.shift = true, .ctrl = false}, true, false},
        {k::left_control, {.shift = false, .ctrl = true}, false, true},
    };
    for (const auto& c : cases) {
        InputQueue queue;
        queue.push(ev::Key{c.key, true});
        queue.push(ev::PointerMoved{5, 5});
        queue.push(ev::Button{0, true, c.with});
        queue.push(ev::Button{0, false, c.with});
        queue.push(ev::Key{c.key, false});
        bool was_down = false;
        bool clicked = false;
        for (int frame = 0; frame < 8 && !clicked; ++frame) {
            queue.apply_frame(io);
            if (was_down && !io.MouseDown[0]) {
                clicked = true;
                EXPECT_TRUE(queue.empty()) << "the key's release is taken in the click's frame";
                EXPECT_EQ(io.KeyShift, c.shift);
                EXPECT_EQ(io.KeyCtrl, c.ctrl);
            }
            was_down = io.MouseDown[0];
        }
        EXPECT_TRUE(clicked);
        // The next frame without a button change reads the keys again: all up.
        queue.apply_frame(io);
        EXPECT_FALSE(io.KeyShift || io.KeyCtrl);
    }
}

TEST_F(QueueFixture, APressWaitsForTheFrameAfterItsMove) {
    q.push(ev::PointerMoved{10, 10});
    q.push(ev::PointerMoved{20, 30});
    q.push(ev::Button{0, true});
    q.push(ev::PointerMoved{40, 30});
    EXPECT_EQ(q.apply_frame(io), 2u);
    EXPECT_EQ(io.MousePos.x, 20);
    EXPECT_FALSE(io.MouseDown[0]);
    EXPECT_EQ(q.apply_frame(io), 1u);
    EXPECT_TRUE(io.MouseDown[0]);
    EXPECT_EQ(io.MousePos.x, 20);
    EXPECT_EQ(q.apply_frame(io), 1u);
    EXPECT_EQ(io.MousePos.x, 40);
}

TEST_F(QueueFixture, FastKeyTapAndTextKeepTheirOrder) {
    q.push(ev::Key{'A', true});
    q.push(ev::Text{u'a'});
    q.push(ev::Key{'A', false});
    q.push(ev::Key{'B', true});
    q.push(ev::Text{u'b'});
    EXPECT_EQ(q.apply_frame(io), 2u);
    EXPECT_TRUE(io.KeysDown['A']);
    ASSERT_EQ(io.InputQueueCharacters.Size, 1);
    EXPECT_EQ(io.InputQueueCharacters[0], u'a');
    io.InputQueueCharacters.resize(0);
    EXPECT_EQ(q.apply_frame(io), 3u);
    EXPECT_FALSE(io.KeysDown['A']);
    EXPECT_TRUE(io.KeysDown['B']);
    ASSERT_EQ(io.InputQueueCharacters.Size, 1);
    EXPECT_EQ(io.InputQueueCharacters[0], u'b');
}

TEST_F(QueueFixture, ModifiersFromEitherSideOrTheGenericKey) {
    q.push(ev::Key{k::right_control, true});
    q.apply_frame(io);
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_TRUE(io.KeysDown[k::control]);
    q.push(ev::Key{k::right_control, false});
    q.push(ev::Key{k::shift, true});
    q.apply_frame(io);
    EXPECT_FALSE(io.KeyCtrl);
    EXPECT_TRUE(io.KeyShift);
    // Ctrl down and Down arrow in one frame: both held together.
    q.push(ev::Key{k::left_control, true});
    q.push(ev::Key{k::down, true});
    EXPECT_EQ(q.apply_frame(io), 2u);
    EXPECT_TRUE(io.KeyCtrl && io.KeysDown[k::down]);
}

TEST_F(QueueFixture, LosingFocusReleasesEverything) {
    q.push(ev::Key{k::left_alt, true});
    q.push(ev::Button{1, true});
    q.apply_frame(io);
    EXPECT_TRUE(io.KeyAlt);
    q.push(ev::Focus{false});
    q.apply_frame(io);
    EXPECT_FALSE(io.KeyAlt);
    EXPECT_FALSE(io.MouseDown[1]);
}

TEST_F(QueueFixture, WheelAndLeaving) {
    q.push(ev::PointerMoved{5, 5});
    q.push(ev::Wheel{0, -1});
    q.push(ev::Wheel{0, -2});
    q.apply_frame(io);
    EXPECT_EQ(io.MouseWheel, -3);
    q.push(ev::PointerLeft{});
    q.apply_frame(io);
    EXPECT_FALSE(ImGui::IsMousePosValid(&io.MousePos));
    q.push(ev::Button{0, true});
    q.apply_frame(io);
    q.release_buttons();
    q.apply_frame(io);
    EXPECT_FALSE(io.MouseDown[0]);
}

TEST(InputQueueClicks, TheSystemsCountOfQuickPressesHoldsHoweverTheFramesFall) {
    // Presses as the window's messages timed them, taken by frames of a given length: a
    // busy machine's slow frames must not split a double click, and a burst of frames
    // after a stall must not join two clicks the user made apart.
    const struct {
        const char* what;
        float frame_seconds;
        std::vector<int> clicks;    // each press's count as the system gave it
        std::vector<int> expected;  // the toolkit's count at each press
    } cases[] = {
        {"a double click over slow frames", 0.5f, {1, 2}, {1, 2}},
        {"two clicks apart over quick frames", 1.0f / 60.0f, {1, 1}, {1, 1}},
        {"a triple click counts on", 0.4f, {1, 2, 3}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::HeadlessUi ui;
        ui.frame_seconds = c.frame_seconds;
        std::vector<int> seen;
        ui.draw = [&] {
            if (ImGui::GetIO().MouseClicked[0]) seen.push_back(ImGui::GetIO().MouseClickedCount[0]);
        };
        ui.move(ImVec2(40, 40));
        for (const int n : c.clicks) {
            ui.input.push(input_event::Button{0, true, std::nullopt, n});
            ui.input.push(input_event::Button{0, false});
        }
        ui.settle();
        EXPECT_EQ(seen, c.expected);
    }
}

}  // namespace
}  // namespace tav::ui
