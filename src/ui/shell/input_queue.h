#pragma once
// Input events in the order they happened, handed to the toolkit one frame at a time.
// Dear ImGui 1.86 reads input as state per frame, so a press and release within one
// frame would be lost and a click could land before the pointer moved there; the
// queue stops a frame's share where a second change would overwrite the first.
// Pure; the window's thread owns it.
#include <cstddef>
#include <deque>
#include <optional>
#include <variant>

#include "ui/imgui_inc.h"

namespace tav::ui {

namespace input_event {
struct PointerMoved {
    float x, y;  // pixels in the window
};
struct PointerLeft {};
// Shift and Ctrl as the system reported them with a mouse button's message.
struct ClickModifiers {
    bool shift = false;
    bool ctrl = false;
};
struct Button {
    int button;  // 0 primary, 1 secondary, 2 middle, 3 and 4 extra
    bool down;
    // The frame that takes the press or release reads these as its Shift and Ctrl, so a
    // modifier let go in the same frame still counts for the click; none: the keys'.
    std::optional<ClickModifiers> modifiers = std::nullopt;
    // A press's place in a run of quick presses as the system timed them when they
    // happened (1 a single click, 2 a double click); 0: the toolkit times it by frames,
    // which a slow frame splits and a burst of queued frames joins.
    int clicks = 0;
};
struct Wheel {
    float dx, dy;  // notches
};
struct Key {
    int key;  // virtual-key code
    bool down;
};
struct Text {
    char16_t unit;  // UTF-16 code unit; pairs arrive in order
};
struct Focus {
    bool gained;
};
}  // namespace input_event

using InputEvent = std::variant<input_event::PointerMoved, input_event::PointerLeft, input_event::Button,
                                input_event::Wheel, input_event::Key, input_event::Text, input_event::Focus>;

class InputQueue {
  public:
    void push(InputEvent event) { events_.push_back(event); }
    [[nodiscard]] bool empty() const { return events_.empty(); }
    [[nodiscard]] std::size_t size() const { return events_.size(); }

    // Applies the events of the next frame to `io`: as many as can share one frame
    // without a button or key changing twice, a click landing before its pointer move,
    // or a key and text overtaking each other. Also sets the pointer position and the
    // modifier flags from what it tracked (Shift and Ctrl from a button event's own,
    // when it carries them). Returns how many events it applied.
    std::size_t apply_frame(ImGuiIO& io);

    // All buttons up, as after the system ran its own move or resize loop.
    void release_buttons();

  private:
    std::deque<InputEvent> events_;
    ImVec2 pointer_{-FLT_MAX, -FLT_MAX};
    bool buttons_[5] = {};
    bool keys_[512] = {};
};

}  // namespace tav::ui
