#pragma once
// When the window draws its next frame: at once after input, a resize or a repaint
// request; a couple more frames while the toolkit settles after input; at a requested
// time; and never while nothing changes, so an idle window sleeps. Pure; the window's
// thread owns it.
#include <chrono>
#include <optional>

namespace tav::ui {

class FramePacer {
  public:
    using Clock = std::chrono::steady_clock;

    // Frames the toolkit needs after input to settle hover, focus moves and popups.
    static constexpr int settle_frames = 2;
    // While a text field is edited, its cursor blinks at this pace.
    static constexpr std::chrono::milliseconds blink_interval{400};

    void request_now() { now_ = true; }
    void request_at(Clock::time_point when) {
        if (!at_ || when < *at_) at_ = when;
    }

    // After a frame: whether it applied input, whether input is still queued for the
    // next one, and whether a text cursor is blinking.
    void frame_drawn(Clock::time_point now, bool took_input, bool input_left, bool text_cursor) {
        now_ = input_left;
        if (took_input) {
            settle_ = settle_frames;
        } else if (settle_ > 0) {
            --settle_;
        }
        if (settle_ > 0) now_ = true;
        if (at_ && *at_ <= now) at_.reset();
        if (text_cursor) request_at(now + blink_interval);
    }

    [[nodiscard]] bool due(Clock::time_point now) const { return now_ || (at_ && *at_ <= now); }

    // How long to sleep waiting for messages; none means until one arrives.
    [[nodiscard]] std::optional<Clock::duration> wait(Clock::time_point now) const {
        if (due(now)) return Clock::duration::zero();
        if (at_) return *at_ - now;
        return std::nullopt;
    }

  private:
    bool now_ = true;
    int settle_ = 0;
    std::optional<Clock::time_point> at_;
};

}  // namespace tav::ui
