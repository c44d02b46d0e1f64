/*
 * Decides what each hook event does to the engine. Keys update the held-key state first, then go
 * to a waiting capture, the keys that end a recording, the hotkeys and keyboard auto-fire, where
 * an earlier taker can end the event; mouse buttons drive mouse auto-fire. Events that were not
 * ended go on to the recorder and, with auto-fire switched on, to the badge. The held keys, the
 * capture target and the auto-fire flags live in the Engine, so one event's outcome depends on
 * those before it.
 */
#include <algorithm>
#include <string>
#include <utility>

#include "core/overloaded.h"
#include "core/text.h"
#include "engine/live.h"
#include "engine/live_record.h"
#include "engine/setting_changes.h"
#include "engine/status.h"
#include "engine/undo.h"
#include "input/key_names.h"
#include "settings/settings.h"
#include "telemetry/telemetry.h"

namespace tav {

namespace {

constexpr std::string_view kEscape = "esc";

// The translator tells, with each key-down the user typed, which modifier
// groups the user held at that point; groups held here but not there had
// their key-up missed (released while another program held the focus) and
// would keep every hotkey from matching until pressed again.
void refresh_modifier_state(Engine& engine, std::uint8_t held) {
    const auto gone = [held](std::string_view group) { return (modifier_group_bit(group) & held) == 0; };
    std::erase_if(engine.held_modifier_groups, [&](const std::string& group) { return gone(group); });
    // The key names must go along with their groups: a stale name would make the next real press
    // look like a repeat and would keep its group held when another key of that group is released.
    // Ordinary keys have no group and stay.
    std::erase_if(engine.held_keys, [&](const std::string& name) {
        const auto group = modifier_group(name);
        return group && gone(*group);
    });
}

void stop_running_macro(Engine& engine) {
    // Stop is set before pause is cleared, so a paused run that wakes up already finds the stop
    // request.
    engine.run_context->stop.store(true);
    engine.run_context->pause.store(false);
    show_toast(engine, "중지되었습니다", 1500);
    notify(engine, app_event::Refresh{});
}

// Two digits for each channel, high half first: r 255, g 8, b 0 gives "#ff0800".
std::string hex_colour(const Rgb& c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "#";
    for (const std::uint8_t v : {c.r, c.g, c.b}) {
        out.push_back(kDigits[v >> 4]);
        out.push_back(kDigits[v & 0x0f]);
    }
    return out;
}

// The target is taken by value because the caller passes a reference into engine.capture_target,
// which the first line destroys.
void capture_point(Engine& engine, capture_target::PointCapture target) {
    engine.capture_target.reset();
    const ScreenPoint at = engine.live->cursor_pos();
    PointCaptureResult result{.win = "", .colour = "", .x = at.x, .y = at.y};
    if (target.colour) {
        const auto pixel = engine.live->read_pixel(at);
        if (!pixel) {
            show_toast(engine, "커서를 화면 안의 다른 지점에 놓고 캡처 키를 다시 누르세요.", 1500);
            // The capture is armed again, so the user can move the cursor and press the key once
            // more; no result is stored for this try.
            engine.capture_target = target;
            update_status_line(engine);
            return;
        }
        result.colour = hex_colour(*pixel);
    }
    if (target.relative) {
        // With a window found, its title and the offsets dx and dy replace the screen position;
        // otherwise win stays empty and x and y remain screen coordinates.
        if (auto window = engine.live->window_at_point(at.x, at.y)) {
            result.win = window->title;
            result.x = window->dx;
            result.y = window->dy;
        } else {
            show_toast(engine, "그 지점에서 창을 찾지 못했습니다. 화면 좌표로 기록합니다.", 1500);
        }
    }
    engine.point_capture_result = std::move(result);
    telemetry_count(UsageFeature::Capture);
    update_status_line(engine);
    notify(engine, app_event::Refresh{});
}

void capture_hotkey(Engine& engine, const CaptureTarget& target, const std::string& name, const std::string& combo) {
    if (const auto* macro = std::get_if<capture_target::MacroHotkey>(&target)) {
        const std::size_t index = macro->macro_index;
        // The list may have shrunk while the capture waited; the key press is then dropped. A
        // conflict is looked for before push_undo, so a refused combo leaves no undo entry.
        if (index < engine.macros.size()) {
            if (auto conflict = find_hotkey_conflict(engine, combo, std::nullopt, true, index)) {
                show_toast(engine, std::move(*conflict), 2000);
            } else {
                push_undo(engine, "매크로 단축키");
                set_macro_property(engine.macros[index], "hotkey", Json(combo));
                mark_dirty(engine);
            }
        }
    } else if (const auto* setting = std::get_if<capture_target::SettingHotkey>(&target)) {
        const std::string& key = setting->setting_key;
        std::optional<std::string> value;
        // Auto-fire compares this setting with the bare key name, so the name is stored and not
        // the combo: "a" pressed with Ctrl held stores "a". A modifier is refused because
        // turbo_key_press ignores modifiers.
        if (key == "turbo_keyboard_key") {
            if (modifier_group(name)) {
                engine.hotkey_capture_feedback = hotkey_feedback::Failed{
                    "연타 키에는 Ctrl·Alt·Shift 대신 문자 키나 기능 키 하나를 지정하세요."};
            } else {
                value = name;
            }
        } else {
            value = combo;
        }
        // No value means the modifier was refused above and its feedback is already set. Otherwise
        // the conflict check comes first, then the store, and Done is reported only once the
        // setting was accepted.
        if (value) {
            if (auto conflict = find_hotkey_conflict(engine, *value, key, false, 0)) {
                engine.hotkey_capture_feedback = hotkey_feedback::Failed{std::move(*conflict)};
            } else if (auto stored = apply_setting(engine, key, Json(*value)); !stored) {
                engine.hotkey_capture_feedback = hotkey_feedback::Failed{stored.error().message};
            } else {
                engine.hotkey_capture_feedback = hotkey_feedback::Done{key, format_key_combo_label(*value)};
            }
        }
    }
    update_status_line(engine);
    notify(engine, app_event::Refresh{});
}

// A key press while a capture waits; the press goes nowhere else.
void serve_capture(Engine& engine, const std::string& name, const std::string& combo, bool repeat) {
    // Repeats of a key held down do not count, so a key already down when the capture began cannot
    // answer it.
    if (repeat) return;
    if (const auto* point = std::get_if<capture_target::PointCapture>(&*engine.capture_target)) {
        // A modifier alone arrives with an empty combo, which must not match an empty capture_key.
        // The Escape test below uses the key name, so Escape cancels here even with a modifier
        // held.
        if (!combo.empty() && combo == json_get_str(engine.settings, "capture_key")) {
            capture_point(engine, *point);
        } else if (name == kEscape) {
            cancel_pending_captures(engine);
            notify(engine, app_event::Refresh{});
        }
        return;
    }
    // The window promises that Escape cancels a hotkey capture; taken as a
    // hotkey, every later Escape would start a macro.
    if (combo == kEscape) {
        cancel_pending_captures(engine);
        notify(engine, app_event::Refresh{});
        return;
    }
    // The auto-fire key is the one target that receives a lone modifier, so that capture_hotkey
    // can tell the user why it is refused; other hotkey captures keep waiting for a full combo.
    const bool turbo_key = std::holds_alternative<capture_target::SettingHotkey>(*engine.capture_target) &&
                           std::get<capture_target::SettingHotkey>(*engine.capture_target).setting_key ==
                               "turbo_keyboard_key";
    if (combo.empty() && !turbo_key) return;  // a modifier alone: still waiting
    // The capture ends here whatever capture_hotkey decides, so after a refused key the user has
    // to start a new one.
    CaptureTarget target = std::move(*engine.capture_target);
    engine.capture_target.reset();
    capture_hotkey(engine, target, name, combo);
}

// The keyboard auto-fire start for a press that nothing else took.
void turbo_key_press(Engine& engine, const std::string& name, bool own_window_focused) {
    if (engine.recorder || own_window_focused || !setting_is_true(engine.settings, "turbo_on")) return;
    // A flag already present stands for a firing thread, so a second one is not started.
    if (modifier_group(name) || engine.turbo_key_flag) return;
    if (json_get_str(engine.settings, "turbo_keyboard_key") != name) return;
    // Engine and thread share this flag; the key-up clears it through the engine's copy, and that
    // ends the firing.
    engine.turbo_key_flag = new_turbo_flag();
    engine.live->spawn_turbo_key(name, turbo_cps_setting(engine.settings), engine.turbo_key_flag);
}

void turbo_key_release(Engine& engine, const std::string& name) {
    // Neither the auto-fire switch nor the focus is asked, so a release ends the firing even if
    // either changed since the press. The mouse button's release below works the same way.
    if (json_get_str(engine.settings, "turbo_keyboard_key") == name) clear_turbo_flag(engine.turbo_key_flag);
}

void turbo_mouse_trigger(Engine& engine, const hook::MouseButton& event, bool own_window_focused) {
    const std::string trigger = json_get_str(engine.settings, "turbo_button");
    if (!event.down) {
        if (trigger == event.button) clear_turbo_flag(engine.turbo_mouse_flag);
        return;
    }
    if (!setting_is_true(engine.settings, "turbo_on") || own_window_focused) return;
    // With the lock on, one click starts the firing and the next ends it, and releasing the button
    // does not matter to the latched thread.
    if (setting_is_true(engine.settings, "turbo_lock")) {
        if (trigger != event.button) return;
        if (engine.latched_turbo_button) {
            engine.latched_turbo_button.reset();
            clear_turbo_flag(engine.turbo_latched_flag);
            show_toast(engine, "자동 연타를 멈췄습니다", 1100);
        } else {
            // Firing begun by holding the button is ended first, so that it does not run beside
            // the latched one. The latched button must be set before the focus rule is applied,
            // because that call starts the latched firing.
            clear_turbo_flag(engine.turbo_mouse_flag);
            engine.latched_turbo_button = event.button;
            telemetry_count(UsageFeature::AutoTurbo);
            apply_turbo_focus_rule(engine, false);
            show_toast(engine, "자동 연타를 시작했습니다. 한 번 더 누르거나 비상 정지 키로 멈춥니다.", 1800);
        }
        return;
    }
    // A button latched while the lock was on keeps hold-to-fire from starting a second thread
    // after the lock is switched off.
    if (engine.latched_turbo_button) return;
    if (trigger == event.button && !engine.turbo_mouse_flag) {
        engine.turbo_mouse_flag = new_turbo_flag();
        engine.live->spawn_turbo_mouse(event.button, turbo_cps_setting(engine.settings), engine.turbo_mouse_flag);
    }
}

// True when the event ends here (END): no recorder, no badge refresh.
bool handle_key(Engine& engine, const hook::Key& key, bool own_window_focused) {
    const std::string& name = key.name;
    const auto group = modifier_group(name);
    if (!key.down) {
        engine.held_keys.erase(name);
        if (group) {
            // A group ends only with its last held key: releasing one of two held Ctrl keys leaves
            // Ctrl active.
            const bool group_still_held = std::ranges::any_of(
                engine.held_keys, [&](const std::string& other) { return modifier_group(other) == group; });
            if (!group_still_held) engine.held_modifier_groups.erase(std::string(*group));
        }
        turbo_key_release(engine, name);
        return false;
    }

    // The insert fails when the name is already held, which marks the press as a repeat.
    const bool repeat = !engine.held_keys.insert(name).second;
    std::string combo;
    if (group) {
        engine.held_modifier_groups.insert(std::string(*group));
    } else {
        // Has to happen before the combo is built, or a modifier whose key-up was missed would
        // become part of it. For a modifier key itself the combo stays empty.
        if (!repeat && key.held_modifiers) refresh_modifier_state(engine, *key.held_modifiers);
        combo = build_key_combo(engine.held_modifier_groups, name);
    }

    if (engine.capture_target) {
        serve_capture(engine, name, combo, repeat);
        return true;
    }
    // A held key must not trigger its hotkey again, but returning false still lets the recorder
    // see the repeat.
    if (repeat) return false;
    if (!group) {
        if (engine.recorder) {
            // During a recording these three keys all just end it, so the pause key pauses nothing
            // and the emergency key stops no run. Other hotkeys are not dispatched and go on to be
            // recorded.
            for (const char* stop_key : {"record_key", "pause_key", "toggle_key"}) {
                if (combo == json_get_str(engine.settings, stop_key)) {
                    toggle_recording(engine);
                    return true;
                }
            }
        } else if (dispatch_hotkey(engine, combo)) {
            return true;
        }
    }
    turbo_key_press(engine, name, own_window_focused);
    return false;
}

void pause_or_resume(Engine& engine) {
    if (!engine.active_run) return;
    std::atomic<bool>& pause = engine.run_context->pause;
    bool was = pause.load();
    // A failed exchange reloads `was` and tries again, so after the loop `was` is the value really
    // flipped and the message below fits it: false became true means paused.
    while (!pause.compare_exchange_weak(was, !was)) {
    }
    if (was) {
        append_log_line(engine, "▶ 재개");
        show_toast(engine, "재개했습니다", 1500);
    } else {
        append_log_line(engine, "⏸ 일시정지");
        show_toast(engine, "일시정지. 다시 누르면 이어서 실행합니다", 1500);
    }
    update_status_line(engine);
    engine.ops.refresh_indicators(engine);
    notify(engine, app_event::Refresh{});
}

void emergency_stop(Engine& engine) {
    const bool turbo_on = setting_is_true(engine.settings, "turbo_on");
    // Worked out before anything is stopped, since the toast must tell what was going on when the
    // key was pressed.
    const bool active = engine.active_run ? true : turbo_on;
    engine.run_context->stop.store(true);
    engine.run_context->pause.store(false);
    // An emergency stop also returns the sequence counter to its configured start and marks it as
    // reset.
    engine.sequence_counter = json_get_i64(engine.settings, "seq_start");
    engine.sequence_reset = true;
    stop_auto_fire(engine);
    if (turbo_on) toggle_turbo(engine, TurboMode::Off);
    show_toast(engine, active ? "모두 멈췄습니다" : "실행 중인 것이 없습니다", 1100);
    update_status_line(engine);
    notify(engine, app_event::Refresh{});
}

void run_or_stop(Engine& engine, bool by_index, std::size_t index) {
    // The general run key stops whichever macro is running, a macro's own hotkey only that macro.
    // While macro 2 runs, the hotkey of macro 3 goes on to run_selected_macro, and a refusal from
    // there is shown as a toast.
    if (engine.active_run && (!by_index || engine.active_run->macro_index == index)) {
        stop_running_macro(engine);
        return;
    }
    if (auto failure = run_selected_macro(engine, by_index, index)) show_toast(engine, std::move(*failure), 1500);
}

}  // namespace

void handle_hook_event(Engine& engine, const HookEvent& event) {
    // Asked once for each event, so that auto-fire, recorder and badge all judge by the same
    // focus.
    const bool own_window_focused = engine.platform->own_window_in_front();
    bool end = false;
    std::visit(Overloaded{
                   [&](const hook::Key& e) {
                       // Injected input skips hotkeys, captures and auto-fire, which keeps the
                       // program's own key presses from triggering it, but it is still passed to
                       // record_input below.
                       if (!e.injected) end = handle_key(engine, e, own_window_focused);
                   },
                   [&](const hook::MouseButton& e) {
                       if (!e.injected) turbo_mouse_trigger(engine, e, own_window_focused);
                   },
                   [](const hook::MouseMove&) {},
                   [](const hook::Wheel&) {},
                   [&](const hook::RawKey&) { end = true; },
               },
               event);
    if (end) return;
    record_input(engine, event, own_window_focused);
    if (setting_is_true(engine.settings, "turbo_on")) publish_indicators(engine, own_window_focused);
}

bool dispatch_hotkey(Engine& engine, std::string_view combo) {
    // The order of the tests sets the priority: a combo shared by two settings does only the first
    // action, and a global hotkey wins over a macro's.
    const auto is = [&](std::string_view key) { return json_get_str(engine.settings, key) == combo; };
    if (is("record_key")) {
        toggle_recording(engine);
    } else if (is("pause_key")) {
        pause_or_resume(engine);
    } else if (is("toggle_key")) {
        emergency_stop(engine);
    } else if (is("turbo_key")) {
        toggle_turbo(engine, TurboMode::Toggle);
    } else if (is("run_key") || is("run_key2")) {
        run_or_stop(engine, false, 0);
    } else {
        for (std::size_t i = 0; i < engine.macros.size(); ++i) {
            const std::string hotkey = json_get_str(engine.macros[i].properties, "hotkey");
            // Macros without a hotkey are passed over. When two macros share one, the earlier in
            // the list takes it.
            if (!hotkey.empty() && hotkey == combo) {
                run_or_stop(engine, true, i);
                return true;
            }
        }
        return false;
    }
    return true;
}

void cancel_pending_captures(Engine& engine) {
    engine.capture_target.reset();
    engine.hotkey_capture_feedback.reset();
    engine.point_capture_result.reset();
    update_status_line(engine);
}

}  // namespace tav
