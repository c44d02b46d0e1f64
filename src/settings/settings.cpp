/*
 * Builds, merges and filters the settings object. Stored or incoming entries are laid over a fresh
 * set of defaults, so a key the input lacks still has a value. On the way out the machine-local
 * keys are removed; on the way in they are protected together with the macro folder.
 */
#include "settings/settings.h"

namespace tav {

Settings default_settings() {
    Settings s = Json::object();
    s["toggle_key"] = "pause";
    s["record_key"] = "ctrl+alt+r";
    s["capture_key"] = "ctrl+alt+c";
    s["run_key"] = "ctrl+alt+1";
    s["run_key2"] = "scroll_lock";
    s["turbo_key"] = "ctrl+alt+3";
    s["turbo_on"] = false;
    s["turbo_lock"] = false;
    s["turbo_button"] = "left";
    s["turbo_keyboard_key"] = "";
    s["turbo_cps"] = json_uint(12);
    s["pause_key"] = "ctrl+alt+2";
    s["seq_start"] = json_uint(1);
    s["interval_ms"] = json_uint(100);
    s["key_hold_ms"] = json_uint(30);
    s["click_hold_ms"] = json_uint(25);
    s["type_delay_ms"] = json_uint(12);
    s["start_delay"] = json_uint(0);
    s["autosave_min"] = json_uint(5);
    s["record_relative"] = true;
    s["font_size"] = json_uint(10);
    s["log_to_file"] = true;
    s["macro_dir"] = "";
    s["theme"] = "dark";
    s["auto_update"] = true;
    s["close_action"] = "ask";
    s["start_in_tray"] = false;
    s["cloud_sync"] = true;
    s["telemetry"] = true;
    return s;
}

Settings settings_with_defaults(const Json& stored) {
    Settings s = default_settings();
    if (stored.is_object()) {
        // Entries are copied without a type check, so a text stored under "turbo_cps" replaces the
        // 12. Readers must therefore check the type themselves, as setting_is_true does.
        for (const auto& [key, value] : stored.get_ref<const Json::object_t&>()) s[key] = value;
    }
    return s;
}

bool setting_is_true(const Settings& settings, std::string_view key) {
    return json_get_bool(settings, key).value_or(false);
}

bool settings_turbo_on(const Settings& settings) {
    return setting_is_true(settings, "turbo_on");
}

Settings portable_settings(const Settings& settings) {
    // Anything but an object is swapped for an empty one first, because erasing by key throws on
    // other JSON types.
    Settings copy = settings.is_object() ? settings : Json::object();
    for (const auto key : kMachineLocalSettingKeys) copy.erase(std::string(key));
    return copy;
}

void replace_settings(Settings& current, const Json& incoming) {
    // Both kept values are read out before `current` is overwritten below. A missing "telemetry"
    // counts as false here, although the default is true.
    const bool telemetry = json_get_bool(current, "telemetry").value_or(false);
    // A file from another PC must not redirect this PC's macro folder.
    const Json* dir = json_find(current, "macro_dir");
    // Copied, because `dir` points into `current` and would dangle after the assignment.
    Json macro_dir = dir != nullptr ? *dir : Json("");
    current = settings_with_defaults(incoming);
    // These three changes come after the merge so that they win over entries of the same name in
    // `incoming`.
    current.erase("install_id");
    current["telemetry"] = telemetry;
    current["macro_dir"] = std::move(macro_dir);
}

}  // namespace tav
