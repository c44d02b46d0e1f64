#pragma once
// The rows every settings page is built from: the shared row layout (label and hint on
// the left, controls on the right, stacked in a narrow column), the hotkey row with its
// two engine jobs, the whole-number row, the switch row bound to a setting and the row
// of feature buttons. Main thread, inside the frame; engine state changes only through
// queued jobs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "ui/main_app/main_app.h"
#include "ui/theme/layout.h"

namespace tav::ui {

// Row height and the height of its label block, in design points.
struct RowHeights {
    float row = 0;
    float label = 0;
};
inline constexpr RowHeights kPlainRow{58.5f, 20.3f};  // a label alone
inline constexpr RowHeights kHintRow{73.0f, 43.15f};  // a label with its hint

// A column narrower than this (design points) stacks the label above the controls.
inline constexpr float kNarrowRowBelow = 400;

// The eight settings that hold a hotkey.
inline constexpr std::string_view kHotkeySettingKeys[] = {
    "run_key",    "run_key2",   "turbo_key",   "pause_key",
    "toggle_key", "record_key", "capture_key", "turbo_keyboard_key",
};
[[nodiscard]] bool is_hotkey_setting(std::string_view key);

// Places the row's controls from the right edge leftwards.
using RowControls = std::function<void(RightToLeft& controls)>;

// One row in the current column: the label block, the controls, the thin line below.
// `width` is the column's width in pixels.
void draw_setting_row(float width, std::string_view label, std::string_view hint, RowHeights heights,
                      const RowControls& controls);

// --- Hotkey row.

// The controls "해제", "지정" and the value chip of one hotkey setting.
void draw_hotkey_row(MainApp& app, RightToLeft& controls, std::string_view key, std::string_view label);

// What the chip shows: the key's display form, or "-" when no key is set.
[[nodiscard]] std::string hotkey_chip_text(const Json& settings, std::string_view key);

// Clears the hotkey, refusing to clear the last of the two run keys.
UiJob clear_setting_hotkey_job(std::string key);
// Arms the engine to take the next key combination as the hotkey's new value.
UiJob capture_setting_hotkey_job(std::string key);

// --- Number row.

// The value a number row shows: a whole number as stored (saturated to 64 bits), a
// fraction cut toward zero, anything else 0.
[[nodiscard]] std::int64_t number_setting_value(const Json& settings, std::string_view key);

// The field and its unit; a change is clamped to min..max and written through
// set_ui_setting.
void show_number_setting(MainApp& app, RightToLeft& controls, std::string_view key, std::string_view label,
                         std::string_view unit, std::int64_t min, std::int64_t max);

// --- Switch and feature rows.

// A row whose switch is bound to a boolean setting.
void show_toggle_settings(MainApp& app, float width, std::string_view key, std::string_view title,
                          std::string_view hint);

struct FeatureButton {
    std::string_view label;
    bool enabled = true;
};

// A row of buttons, the first at the right edge; the index of the button pressed in
// this frame.
std::optional<std::size_t> feature_row(float width, std::string_view title, std::string_view hint,
                                       std::span<const FeatureButton> buttons);

// Space of `v` design points, rounded to 1/32 point as the layout keeps gaps; pixels.
[[nodiscard]] float settings_gap(float v);

}  // namespace tav::ui
