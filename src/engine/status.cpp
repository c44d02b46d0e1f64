/*
 * Derives what the user sees of the engine's state: one line of text and a map of overlay badges.
 * Both are rebuilt from scratch on each call and compared with the copy last sent, so callers may
 * call them freely after any change. Stopping auto-fire only clears flags and sends nothing
 * itself, so the display follows with the next update.
 */
#include "engine/status.h"

#include <algorithm>

#include "core/text.h"
#include "engine/engine.h"
#include "input/key_names.h"
#include "settings/settings.h"

namespace tav {

namespace {

// "turbo_cps" as the status line shows it: whole, 1 to 50; anything that is
// not a number counts as 1.
std::int64_t status_turbo_rate(const Settings& settings) {
    const Json* value = json_find(settings, "turbo_cps");
    const std::optional<std::int64_t> rate = value ? json_number_as_i64(*value) : std::nullopt;
    // A stored 120 shows as 50 and 0 shows as 1.
    return std::clamp<std::int64_t>(rate.value_or(1), 1, 50);
}

}  // namespace

std::string turbo_target_text(const Settings& settings) {
    std::string out;
    const std::string button = json_get_str(settings, "turbo_button");
    if (button != "none") {
        // Any value other than "none", "right" or "middle" shows as the left button.
        const char* side = button == "right" ? "오른쪽" : button == "middle" ? "가운데" : "왼쪽";
        out = fmt("{} 버튼", side);
    }
    const std::string key = json_get_str(settings, "turbo_keyboard_key");
    if (!key.empty()) {
        // The separator appears only between two parts: "right" with a key labelled F gives "오른쪽
        // 버튼 · F 키", the key alone "F 키".
        if (!out.empty()) out += " · ";
        out += fmt("{} 키", format_key_combo_label(key));
    }
    return out;
}

void update_status_line(Engine& engine) {
    std::string line;
    // A run takes precedence over a recording, and the idle text with the run key appears only
    // without either. Dry run and auto-fire are appended to whichever was chosen.
    if (engine.active_run) {
        line =
            fmt("{}: {}", engine.run_context->pause.load() ? "일시정지" : "실행 중", engine.active_run->name);
    } else if (engine.recorder) {
        line = "기록 중";
    } else {
        line = fmt("대기 중  ·  실행 {}", format_key_combo_label(json_get_str(engine.settings, "run_key")));
    }
    if (engine.run_context->dry_run.load()) line += "   ·   모의 실행";
    if (setting_is_true(engine.settings, "turbo_on")) {
        const std::string target = turbo_target_text(engine.settings);
        if (target.empty()) {
            line += "   ·   연타 켜짐 (대상 없음)";
        } else {
            line += fmt("   ·   연타 {} 초당 {}회", target, status_turbo_rate(engine.settings));
        }
    }
    set_status_text(engine, std::move(line));
}

void set_status_text(Engine& engine, std::string text) {
    if (text == engine.status_text) return;
    // Copied first because the text is moved into the event below.
    engine.status_text = text;
    notify(engine, app_event::Status{std::move(text)});
}

void publish_indicators(Engine& engine, bool own_window_focused) {
    if (!engine.overlay) return;
    BadgeMap badges;
    if (engine.recorder) badges["rec"] = "fire";
    if (setting_is_true(engine.settings, "turbo_on")) {
        std::string state;
        // The engine's own window in front wins over the flags: the badge reads "idle" even while
        // one is set.
        if (own_window_focused) {
            state = "idle";
        } else if (engine.turbo_mouse_flag || engine.turbo_key_flag || engine.turbo_latched_flag) {
            state = "fire";
        } else {
            state = "on";
        }
        // The lock only adds a prefix, so "fire" becomes "auto_fire".
        if (setting_is_true(engine.settings, "turbo_lock")) state = fmt("auto_{}", state);
        badges["turbo"] = std::move(state);
    }
    // An empty map is sent as well when it differs from the last one, which is how badges
    // disappear.
    if (badges == engine.badges_sent) return;
    engine.overlay->sender.send(overlay_msg::Badges{badges});
    engine.badges_sent = std::move(badges);
}

void stop_auto_fire(Engine& engine) {
    clear_turbo_flag(engine.turbo_mouse_flag);
    clear_turbo_flag(engine.turbo_key_flag);
    clear_turbo_flag(engine.turbo_latched_flag);
    // Forgotten along with its flag, so no button stays recorded as latched after its firing was
    // stopped.
    engine.latched_turbo_button.reset();
}

std::string_view idle_hint_text() {
    return "단축키를 지정하고 매크로를 실행합니다.";
}

}  // namespace tav
