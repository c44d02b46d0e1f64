#pragma once
// One setting changed at a time, checked against the defaults' JSON types,
// with exactly the follow-ups that setting needs; and the check whether a key
// combination is already taken by another hotkey. Engine lock held.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace tav {

struct Engine;

// The seven hotkey settings with the names the settings page gives them, in its order.
struct HotkeySettingLabel {
    std::string_view key;
    std::string_view label;
};
inline constexpr std::array<HotkeySettingLabel, 7> kHotkeySettingLabels = {{
    {"run_key", "매크로 실행/중지"},
    {"run_key2", "실행 보조 키"},
    {"turbo_key", "연타 켜기/끄기"},
    {"pause_key", "일시정지/재개"},
    {"toggle_key", "비상 정지"},
    {"record_key", "기록 시작/종료"},
    {"capture_key", "좌표 캡처"},
}};

// Success, or the refusal text for the user. An equal value changes nothing.
Result<void> apply_setting(Engine& engine, std::string_view key, const Json& value);

// Whether a value received from elsewhere (the web vault) passes the checks of a
// change on the settings screen: the default's JSON type, the pages' number ranges,
// hotkey texts that name keys. Keys without a default are carried as they are.
bool received_setting_ok(std::string_view key, const Json& value);

// The groups of keys whose values together break a rule of the settings page: both
// run keys empty; one combination given to two hotkey settings (the group is then every
// hotkey setting). Empty when the settings keep every rule.
std::vector<std::vector<std::string>> refused_setting_groups(const Json& settings);

// The range the settings screen allows for a number setting; none for other keys.
struct SettingRange {
    std::string_view key;
    std::int64_t min = 0;
    std::int64_t max = 0;
};
inline constexpr std::array<SettingRange, 7> kSettingRanges = {{
    {"interval_ms", 0, 60000},
    {"key_hold_ms", 0, 10000},
    {"click_hold_ms", 0, 10000},
    {"type_delay_ms", 0, 10000},
    {"start_delay", 0, 3600},
    {"font_size", 8, 24},
    {"turbo_cps", 1, 50},
}};

// None when no other hotkey setting, the keyboard auto-fire key or another
// macro uses the combo (an empty combo never conflicts); otherwise the
// message naming every user. `assigning` is the setting being assigned;
// with `skip_macro` the macro at `macro_index` is left out.
std::optional<std::string> find_hotkey_conflict(const Engine& engine, std::string_view combo,
                                                std::optional<std::string_view> assigning, bool skip_macro,
                                                std::size_t macro_index);

}  // namespace tav
