/*
 * Turns auto-fire on and off and keeps the overlay in step with it and with the current run.
 * toggle_turbo changes the stored "turbo_on" setting and, when switching off, stops whatever is
 * firing. apply_turbo_focus_rule works on the running flags instead: it clears them while the
 * program's own window has focus and starts a latched button again once it has not.
 */
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "core/text.h"
#include "engine/live.h"
#include "engine/status.h"
#include "telemetry/telemetry.h"

namespace tav {

namespace {

using namespace std::chrono_literals;

constexpr auto kSyncAfterSettingChange = 2s;

// The run context is read only after the check for an active run. A published position adds a
// second line, such as "3. " followed by its description.
std::optional<std::string> overlay_run_text(const Engine& engine) {
    if (!engine.active_run) return std::nullopt;
    std::string text = fmt(engine.run_context->pause.load() ? "일시정지 · {}" : "실행 중 · {}", engine.active_run->name);
    if (engine.published_position) {
        text += fmt("\n{}. {}", engine.published_position->number, engine.published_position->description);
    }
    return text;
}

}  // namespace

// A missing, unreadable, zero or negative rate becomes 1 and a high one is capped: 0 gives 1, 20
// stays 20, 120 gives 50.
std::int64_t turbo_cps_setting(const Settings& settings) {
    const Json* value = json_find(settings, "turbo_cps");
    const std::int64_t rate = value ? json_number_as_i64(*value).value_or(0) : 0;
    return rate > 0 ? std::min<std::int64_t>(rate, 50) : 1;
}

void toggle_turbo(Engine& engine, TurboMode mode) {
    const std::optional<bool> current = json_get_bool(engine.settings, "turbo_on");
    const bool target = mode == TurboMode::Toggle ? !current.value_or(false) : mode == TurboMode::On;
    // With no stored flag, Off is already satisfied while On still goes ahead and writes it.
    // Toggle never returns here, because its target is the opposite of the current value.
    if (current ? *current == target : !target) return;
    engine.settings["turbo_on"] = target;
    std::string message;
    if (target) {
        telemetry_count(UsageFeature::Turbo);
        message = "연타 켜짐";
    } else {
        stop_auto_fire(engine);
        message = "연타 꺼짐";
    }
    mark_dirty(engine);
    update_status_line(engine);
    engine.ops.refresh_indicators(engine);
    if (!engine.cloud.token.empty()) engine.next_sync_at = engine.now() + kSyncAfterSettingChange;
    show_toast(engine, std::move(message), 1100);
}

void apply_turbo_focus_rule(Engine& engine, bool own_window_focused) {
    if (own_window_focused) {
        clear_turbo_flag(engine.turbo_mouse_flag);
        clear_turbo_flag(engine.turbo_key_flag);
        clear_turbo_flag(engine.turbo_latched_flag);
        return;
    }
    // The latched button outlives the focus change; the flag test keeps a second worker from
    // starting beside one already running.
    if (engine.latched_turbo_button && !engine.turbo_latched_flag) {
        engine.turbo_latched_flag = new_turbo_flag();
        engine.live->spawn_turbo_mouse(*engine.latched_turbo_button, turbo_cps_setting(engine.settings),
                                       engine.turbo_latched_flag);
    }
}

void refresh_indicators(Engine& engine) {
    if (!engine.overlay) return;
    publish_indicators(engine, engine.platform->own_window_in_front());
    std::optional<std::string> text = overlay_run_text(engine);
    // Called repeatedly, so the text is sent only when it differs from the last one. The end of a
    // run counts as a change and sends an empty optional.
    if (text == engine.last_overlay_text) return;
    engine.overlay->sender.send(overlay_msg::Text{text});
    engine.last_overlay_text = std::move(text);
}

}  // namespace tav
