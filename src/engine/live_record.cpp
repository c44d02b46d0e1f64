/*
 * Turns live hook events into macro steps. toggle_recording puts a Recorder in the engine or takes
 * it out, trims it and saves its steps as a macro; in between, record_input hands events to a
 * handler per input kind. Handlers fold a press and its release into one step where they can, by
 * rewriting the last recorded step, and otherwise append through append_recorded_step. Both paths
 * move last_event forward, and delays and key hold times are measured from it.
 */
#include "engine/live_record.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <utility>

#include "core/overloaded.h"
#include "core/text.h"
#include "engine/live.h"
#include "engine/status.h"
#include "engine/undo.h"
#include "input/key_names.h"
#include "settings/settings.h"
#include "telemetry/telemetry.h"

namespace tav {

namespace {

using namespace std::chrono_literals;

constexpr auto kDelayThreshold = 500ms;
constexpr auto kHoldThreshold = 50ms;
constexpr auto kDragMoveGap = 50ms;
constexpr std::int32_t kClickTolerance = 3;
constexpr std::int32_t kDoubleClickTolerance = 6;
constexpr std::uint32_t kShortestDoubleClickMs = 100;
constexpr std::int64_t kWheelNotch = 120;

// Whole units of `unit` in the duration, the remainder rounded to the nearest
// unit and an exact half to the even one; counted in integers so that 1.25 s
// gives 1.2 and 1.35 s gives 1.4 in tenths.
std::int64_t round_half_even(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds unit) {
    const std::int64_t n = elapsed.count();
    const std::int64_t u = unit.count();
    std::int64_t q = n / u;
    const std::int64_t r = n % u;
    // 1.25 s in tenths gives q = 12 and r = 50 ms, an exact half with q even, so 12 stays; 1.35 s
    // gives q = 13, odd, and becomes 14.
    if (r * 2 > u || (r * 2 == u && q % 2 != 0)) ++q;
    return q;
}

// The division to floating point comes after the rounding, so 1.27 s counts as 13 tenths and is
// stored as 1.3.
double tenths_of_seconds(std::chrono::nanoseconds elapsed) {
    return static_cast<double>(round_half_even(elapsed, 100ms)) / 10.0;
}

double hundredths_of_seconds(std::chrono::nanoseconds elapsed) {
    return static_cast<double>(round_half_even(elapsed, 10ms)) / 100.0;
}

// Gives zero when the earlier instant is not before now, so callers never see a negative duration.
std::chrono::nanoseconds since(Instant earlier, Instant now) {
    return now > earlier ? std::chrono::duration_cast<std::chrono::nanoseconds>(now - earlier)
                         : std::chrono::nanoseconds{0};
}

bool is_modifier(std::string_view name) { return modifier_group(name).has_value(); }

bool is_key_press_of(const Step& step, std::string_view name) {
    return json_get_str(step, "type") == "key" && json_get_str(step, "action") == "press" &&
           json_get_str(step, "key") == name;
}

void start_recording(Engine& engine) {
    if (engine.active_run) {
        show_toast(engine, "실행 중에는 기록할 수 없습니다", 1500);
        return;
    }
    // record_input drops events while a capture is pending, so captures are cancelled before
    // recording begins.
    cancel_pending_captures(engine);
    Recorder recorder;
    // The order matters: record_key takes element 0 as the record hotkey when it filters that
    // key's release.
    recorder.ignored_keys = {json_get_str(engine.settings, "record_key"), json_get_str(engine.settings, "pause_key"),
                             json_get_str(engine.settings, "toggle_key")};
    recorder.relative = setting_is_true(engine.settings, "record_relative");
    // The pause before the first input counts too: a first key two seconds after the start is
    // preceded by a delay of 2.0.
    recorder.last_event = engine.now();
    engine.recorder = std::move(recorder);
    telemetry_count(UsageFeature::Record);
    show_toast(engine, "기록을 시작했습니다", 1500);
    update_status_line(engine);
    engine.ops.refresh_indicators(engine);
    notify(engine, app_event::Refresh{});
}

// Steps to drop from the end of a recording. Stopping with a combination such as Ctrl plus a key
// leaves the modifier's press recorded, often after a delay, and replaying that press would leave
// the modifier down. Modifier taps and releases are kept.
bool trailing_noise(const Step& step) {
    const std::string kind = json_get_str(step, "type");
    if (kind == "delay") return true;
    return kind == "key" && json_get_str(step, "action") == "press" && is_modifier(json_get_str(step, "key"));
}

void stop_recording(Engine& engine) {
    // Requires a recording in progress. The recorder is moved out and cleared first, so the status
    // and indicator updates below see no recording; any reference into engine.recorder is dead
    // from here on.
    Recorder recorder = std::move(*engine.recorder);
    engine.recorder.reset();
    std::vector<Step>& steps = recorder.steps;
    while (!steps.empty() && trailing_noise(steps.back())) steps.pop_back();

    if (steps.empty()) {
        show_toast(engine, "기록된 동작이 없습니다", 1500);
    } else {
        // Counted before the steps are moved into the macro, since the toast needs the number
        // afterwards.
        const std::size_t count = steps.size();
        // One more than the macros already carrying the prefix: two of them give number 3. After
        // deletions that number can already be in use, so the name also goes through
        // unique_macro_name.
        const std::size_t n =
            1 + static_cast<std::size_t>(std::ranges::count_if(
                    engine.macros, [](const Macro& m) { return m.name.starts_with("기록 "); }));
        std::string name = unique_macro_name(engine.macros, fmt("기록 {}", n));
        append_macro(engine, new_macro(std::move(name), std::move(steps)), "기록 추가");
        show_toast(engine, fmt("{}개 동작을 기록했습니다", count), 1500);
    }
    update_status_line(engine);
    engine.ops.refresh_indicators(engine);
    notify(engine, app_event::Refresh{});
}

// Keeps the held modifiers up to date, checks for the hotkeys, then either folds the event into
// the last step or appends it.
void record_key(Engine& engine, Recorder& rec, const hook::Key& key, Instant now) {
    const std::string& name = key.name;
    const bool modifier = is_modifier(name);
    if (key.down && modifier) {
        rec.held_modifiers.insert(name);
    } else if (!key.down) {
        if (modifier) rec.held_modifiers.erase(name);
        // The release of the record hotkey's main key that started this
        // recording; a press of that key recorded in this recording keeps its
        // release, or the macro would leave the key down.
        const auto parts = split_key_combo(rec.ignored_keys.empty() ? std::string_view{} : rec.ignored_keys[0]);
        if (!parts.main_key.empty() && name == parts.main_key && !rec.pressed_keys.contains(name)) return;
    } else {
        const std::string combo = build_key_combo(rec.held_modifiers, name);
        for (const auto& ignored : rec.ignored_keys) {
            if (!ignored.empty() && combo == ignored) {
                // Any of the three ignored combinations ends the recording. That destroys the
                // object rec refers to, so nothing may touch rec after this call. The main key's
                // press is not recorded.
                toggle_recording(engine);
                return;
            }
        }
    }

    if (!rec.steps.empty() && is_key_press_of(rec.steps.back(), name)) {
        // Returning without updating last_event keeps the hold time measured from the first press.
        if (key.down) return;  // the keyboard's auto-repeat
        Step& last = rec.steps.back();
        last["action"] = "tap";
        // The last step is this key's press, so last_event is the time of that press. A release
        // after 80 ms gives a tap with hold 0.08; after 30 ms it is a plain tap. A long hold ends
        // up here as well, so it yields no delay step.
        const auto held = since(rec.last_event, now);
        if (held >= kHoldThreshold) last["hold"] = json_float(hundredths_of_seconds(held));
        rec.last_event = now;
        rec.pressed_keys.erase(name);
        return;
    }
    // Reached by first presses and by releases whose press is not the last step, as with
    // overlapping keys: A down, B down, A up stays three steps.
    append_recorded_step(rec, Step{{"type", "key"}, {"key", name}, {"action", key.down ? "press" : "release"}}, now);
    if (key.down) {
        rec.pressed_keys.insert(name);
    } else {
        rec.pressed_keys.erase(name);
    }
}

Step mouse_step(Step point, std::string_view button, std::string_view action) {
    point["button"] = std::string(button);
    point["action"] = std::string(action);
    return point;
}

void record_button(Engine& engine, Recorder& rec, const hook::MouseButton& event, Instant now) {
    const std::string& button = event.button;
    if (button != "left" && button != "right" && button != "middle") return;
    // Computed for releases too, because the folding below compares the release point with the
    // recorded press.
    Step point = recorded_point(*engine.live, rec.relative, event.x, event.y);
    if (event.down) {
        rec.held_buttons.insert(button);
        append_recorded_step(rec, mouse_step(std::move(point), button, "press"), now);
        return;
    }
    rec.held_buttons.erase(button);
    // A release close to its press turns that press into a click at the press position. If a drag
    // move was recorded in between, the last step is no longer the press and the release stays
    // separate.
    if (!rec.steps.empty() && recorded_mouse_step(rec.steps.back(), point, button, "press", kClickTolerance)) {
        rec.steps.back()["action"] = "click";
        const auto window = std::chrono::milliseconds(std::max(engine.live->double_click_ms(), kShortestDoubleClickMs));
        const std::size_t n = rec.steps.size();
        // The window runs from release to release. A pause of 500 ms or more before the second
        // press puts a delay step at n - 2, which cannot match. A double no longer matches
        // "click", so a third quick click stays a click of its own.
        if (n >= 2 && rec.last_click && since(*rec.last_click, now) <= window &&
            recorded_mouse_step(rec.steps[n - 2], point, button, "click", kDoubleClickTolerance)) {
            rec.steps[n - 2]["action"] = "double";
            rec.steps.pop_back();
        }
        rec.last_event = now;
        rec.last_click = now;
        return;
    }
    append_recorded_step(rec, mouse_step(std::move(point), button, "release"), now);
}

void record_move(Engine& engine, Recorder& rec, const hook::MouseMove& event, Instant now) {
    // Movement matters only during a drag; held_buttons is filled and emptied by record_button.
    if (rec.held_buttons.empty()) return;
    // Thins a drag to one point per 50 ms at most. Skipped moves leave last_event alone, so their
    // time still counts towards the next delay.
    if (rec.last_move && since(*rec.last_move, now) < kDragMoveGap) return;
    rec.last_move = now;
    // A move is written as a click with button "none", which the button folding cannot mistake for
    // a real press or click.
    append_recorded_step(rec, mouse_step(recorded_point(*engine.live, rec.relative, event.x, event.y), "none", "click"),
                         now);
}

void record_wheel(Engine& engine, Recorder& rec, const hook::Wheel& event, Instant now) {
    // Added in 64 bits and clamped, so the sum cannot overflow and the remainder fits its 32-bit
    // field.
    const std::int64_t sum = std::clamp<std::int64_t>(std::int64_t{rec.wheel_remainder} + event.delta,
                                                      std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max());
    const std::int64_t notches = sum / kWheelNotch;
    // Fine-grained wheels send partial notches. Three deltas of 50 reach 150 on the third: one
    // notch is recorded and 30 carried over. Division truncates towards zero, so -150 gives -1 and
    // leaves -30.
    rec.wheel_remainder = static_cast<std::int32_t>(sum - notches * kWheelNotch);
    if (notches == 0) return;
    Step step = mouse_step(recorded_point(*engine.live, rec.relative, event.x, event.y), "none", "scroll");
    step["amount"] = json_int(notches);
    append_recorded_step(rec, std::move(step), now);
}

}  // namespace

void toggle_recording(Engine& engine) {
    if (engine.recorder) {
        stop_recording(engine);
    } else {
        start_recording(engine);
    }
}

void record_input(Engine& engine, const HookEvent& event, bool own_window_focused) {
    // Dropped events leave last_event untouched, so the time they took becomes part of the next
    // recorded delay.
    if (engine.capture_target || own_window_focused || !engine.recorder) return;
    const Instant now = engine.now();
    std::visit(Overloaded{
                   [&](const hook::Key& e) {
                       if (!e.injected) record_key(engine, *engine.recorder, e, now);
                   },
                   [&](const hook::MouseButton& e) {
                       if (!e.injected) record_button(engine, *engine.recorder, e, now);
                   },
                   [&](const hook::MouseMove& e) {
                       if (!e.injected) record_move(engine, *engine.recorder, e, now);
                   },
                   [&](const hook::Wheel& e) {
                       if (!e.injected) record_wheel(engine, *engine.recorder, e, now);
                   },
                   [](const hook::RawKey&) {},
               },
               event);
}

void append_recorded_step(Recorder& recorder, Step step, Instant now) {
    // Measured before last_event is overwritten. A gap of 499 ms adds nothing, 500 ms adds a delay
    // of 0.5, and 1270 ms adds 1.3.
    const auto elapsed = since(recorder.last_event, now);
    recorder.last_event = now;
    if (elapsed >= kDelayThreshold) {
        recorder.steps.push_back(Step{{"type", "delay"}, {"sec", json_float(tenths_of_seconds(elapsed))}});
    }
    recorder.steps.push_back(std::move(step));
}

Step recorded_point(LiveDesktop& desktop, bool relative, std::int32_t x, std::int32_t y) {
    if (relative) {
        // Without a window under the point, the screen pixels below are used and "win" is absent;
        // that absence marks the coordinates as absolute.
        if (auto at = desktop.window_at_point(x, y)) {
            return Step{{"type", "mouse"}, {"x", json_int(at->dx)}, {"y", json_int(at->dy)}, {"win", at->title}};
        }
    }
    return Step{{"type", "mouse"}, {"x", json_int(x)}, {"y", json_int(y)}};
}

bool recorded_mouse_step(const Step& step, const Step& point, std::string_view button, std::string_view action,
                         std::int32_t tolerance) {
    if (json_get_str(step, "type") != "mouse" || json_get_str(step, "button") != button ||
        json_get_str(step, "action") != action) {
        return false;
    }
    const Json* win_a = json_find(step, "win");
    const Json* win_b = json_find(point, "win");
    // One point relative to a window and one in screen pixels cannot be compared, however close
    // their numbers are.
    if ((win_a == nullptr) != (win_b == nullptr)) return false;
    if (win_a && !json_equal(*win_a, *win_b)) return false;
    const auto near = [&](std::string_view key) {
        const std::int64_t d = json_get_i64(step, key) - json_get_i64(point, key);
        // The limit is inclusive: with tolerance 3, x values 100 and 103 match, 100 and 104 do
        // not.
        return d >= -tolerance && d <= tolerance;
    };
    return near("x") && near("y");
}

}  // namespace tav
