/*
 * Decides whether a setting may take a value and carries the change through the engine. The
 * defaults serve as the schema: type_refusal holds a value against the type of its default, for
 * single edits in apply_setting and for received values in received_setting_ok. The latter adds
 * range and hotkey text checks. Two further functions look across settings, one for groups that
 * cannot stand together and one for the uses a key combination already has.
 */
#include "engine/setting_changes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <utility>
#include <vector>

#include "core/text.h"
#include "engine/engine.h"
#include "engine/state_io.h"
#include "engine/status.h"
#include "input/key_names.h"
#include "telemetry/telemetry.h"
#include "telemetry/usage_file.h"

namespace tav {

namespace {

// The refusal for a value whose JSON type is not the default's; none when it fits.
std::optional<std::string_view> type_refusal(const Json& default_value, const Json& value) {
    if (default_value.is_boolean()) {
        if (value.is_boolean()) return std::nullopt;
        return "켜기 또는 끄기를 선택하세요.";
    }
    if (default_value.is_number_integer()) {
        // Whole numbers only; an unsigned value beyond the signed range is refused.
        const bool fits = value.is_number_unsigned()
                              ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)
                              : value.is_number_integer();
        if (fits) return std::nullopt;
        return "설정값에 소수점 없이 정수를 입력하세요.";
    }
    if (default_value.is_string()) {
        if (value.is_string()) return std::nullopt;
        return "값을 글자로 입력하거나 목록에서 선택하세요.";
    }
    // A default of any other type puts no limit on the type of the value.
    return std::nullopt;
}

// Needs a string, as get_ref throws on other types; the type check in received_setting_ok comes
// first. Empty text is accepted, while a combination without a main key is not.
bool hotkey_text_ok(const Json& value) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text.empty()) return true;
    const KeyComboParts parts = split_key_combo(text);
    return !parts.main_key.empty() && key_name_to_vk(parts.main_key).has_value();
}

}  // namespace

bool received_setting_ok(std::string_view key, const Json& value) {
    const Settings defaults = default_settings();
    const Json* default_value = json_find(defaults, key);
    // A key without a default is accepted here, whereas apply_setting refuses it.
    if (!default_value) return true;
    if (type_refusal(*default_value, value)) return false;
    for (const auto& range : kSettingRanges) {
        if (range.key != key) continue;
        const auto n = json_number_as_i64(value);
        // Both ends of the range are allowed. A key with a range is settled here and does not
        // reach the hotkey check.
        return n && *n >= range.min && *n <= range.max;
    }
    const bool hotkey =
        key == "turbo_keyboard_key" ||
        std::ranges::any_of(kHotkeySettingLabels, [&](const auto& s) { return s.key == key; });
    if (hotkey) return hotkey_text_ok(value);
    return true;
}

// Each group lists keys whose values are refused together.
std::vector<std::vector<std::string>> refused_setting_groups(const Json& settings) {
    std::vector<std::vector<std::string>> groups;
    if (json_get_str(settings, "run_key").empty() && json_get_str(settings, "run_key2").empty())
        groups.push_back({"run_key", "run_key2"});
    std::vector<std::string> hotkeys;
    hotkeys.reserve(kHotkeySettingLabels.size() + 1);
    for (const auto& setting : kHotkeySettingLabels) hotkeys.emplace_back(setting.key);
    hotkeys.emplace_back("turbo_keyboard_key");
    std::set<std::string> combos;
    for (const auto& key : hotkeys) {
        const std::string combo = json_get_str(settings, key);
        // Insertion fails on a combination already seen, so two keys both set to "F9" refuse the
        // whole hotkey list. One such group covers every further duplicate, hence the break. Unset
        // hotkeys do not clash with each other.
        if (!combo.empty() && !combos.insert(combo).second) {
            groups.push_back(hotkeys);
            break;
        }
    }
    return groups;
}

Result<void> apply_setting(Engine& engine, std::string_view key, const Json& value) {
    const Settings defaults = default_settings();
    const Json* default_value = json_find(defaults, key);
    if (!default_value) return fail("설정 창을 다시 열고 변경할 항목을 선택하세요.");
    if (const auto refusal = type_refusal(*default_value, value)) return fail(std::string(*refusal));

    const Json* current = json_find(engine.settings, key);
    // An equal value ends here, before any side effect, so auto-fire keeps running and nothing is
    // marked dirty.
    if (current && json_equal(*current, value)) return {};

    const std::string name(key);
    // This choice is kept in the local state as well and returns early: it stops no auto-fire,
    // marks nothing dirty and schedules no sync.
    if (key == "telemetry") {
        engine.settings[name] = value;
        engine.local_state[name] = value;
        telemetry_set_enabled(engine.data_dir, value.get<bool>());
        save_state_quietly(engine);
        notify(engine, app_event::Refresh{});
        return {};
    }

    // Equal values have already returned, so this counts only a real switch to on.
    if (key == "turbo_on" && value.get<bool>()) telemetry_count(UsageFeature::Turbo);
    engine.settings[name] = value;
    engine.settings_known = true;
    if (key == "macro_dir") {
        // Opened files keep this PC's folder, so only the state file can
        // bring the choice back at the next start.
        engine.local_state[name] = value;
        save_state_quietly(engine);
    }
    // The latched button must be forgotten along with its flag, or apply_turbo_focus_rule would
    // start it again at its next call without focus.
    if (key == "turbo_lock" && !value.get<bool>()) {
        engine.latched_turbo_button.reset();
        clear_turbo_flag(engine.turbo_latched_flag);
    }
    // Any setting that gets this far stops running auto-fire, not just the turbo ones.
    stop_auto_fire(engine);
    update_status_line(engine);
    engine.ops.refresh_indicators(engine);

    mark_dirty(engine);
    // The due time is set anew by each change, so a quick series of edits leaves one sync due two
    // seconds after the last.
    if (!engine.cloud.token.empty()) engine.next_sync_at = engine.now() + std::chrono::seconds(2);
    return {};
}

// Collects all uses instead of stopping at the first, so the message can name them together. With
// no assigning key, no setting is passed over; macro_index matters only when skip_macro is set, so
// that a macro does not conflict with its own hotkey.
std::optional<std::string> find_hotkey_conflict(const Engine& engine, std::string_view combo,
                                                std::optional<std::string_view> assigning, bool skip_macro,
                                                std::size_t macro_index) {
    if (combo.empty()) return std::nullopt;
    std::vector<std::string> uses;
    for (const auto& setting : kHotkeySettingLabels) {
        if (assigning == setting.key) continue;
        if (json_get_str(engine.settings, setting.key) == combo) uses.emplace_back(setting.label);
    }
    if (assigning != std::string_view("turbo_keyboard_key") &&
        json_get_str(engine.settings, "turbo_keyboard_key") == combo) {
        uses.emplace_back("키보드 연타");
    }
    for (std::size_t i = 0; i < engine.macros.size(); ++i) {
        if (skip_macro && i == macro_index) continue;
        const Json* hotkey = json_find(engine.macros[i].properties, "hotkey");
        // The type test guards get_ref, and a hotkey that is not a string is ignored.
        if (hotkey && hotkey->is_string() && hotkey->get_ref<const std::string&>() == combo) {
            uses.push_back(fmt("매크로 '{}'", engine.macros[i].name));
        }
    }
    if (uses.empty()) return std::nullopt;
    std::string joined;
    for (const auto& use : uses) {
        if (!joined.empty()) joined += ", ";
        joined += use;
    }
    return fmt("{}는 이미 {}에 쓰고 있습니다.", format_key_combo_label(combo), joined);
}

}  // namespace tav
