#pragma once
// What the next key press is captured for, and the outcomes the window and
// the step editor take out of the engine. Plain records held in the Engine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace tav {

namespace capture_target {
// The step editor's point (and colour) capture.
struct PointCapture {
    bool relative = false;  // relative to the window under the point
    bool colour = false;    // also read the pixel colour
    friend bool operator==(const PointCapture&, const PointCapture&) = default;
};
struct SettingHotkey {
    std::string setting_key;
    friend bool operator==(const SettingHotkey&, const SettingHotkey&) = default;
};
struct MacroHotkey {
    std::size_t macro_index = 0;
    friend bool operator==(const MacroHotkey&, const MacroHotkey&) = default;
};
}  // namespace capture_target

using CaptureTarget =
    std::variant<capture_target::PointCapture, capture_target::SettingHotkey, capture_target::MacroHotkey>;

namespace hotkey_feedback {
struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};
struct Done {
    std::string setting_key;
    std::string label;  // display text of the new combo
    friend bool operator==(const Done&, const Done&) = default;
};
}  // namespace hotkey_feedback

using HotkeyCaptureFeedback = std::variant<hotkey_feedback::Failed, hotkey_feedback::Done>;

struct PointCaptureResult {
    std::string win;     // title of the window the point is relative to; empty for the screen
    std::string colour;  // "#rrggbb", empty when no colour was asked for
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PointCaptureResult&, const PointCaptureResult&) = default;
};

}  // namespace tav
