/*
 * Turns one step into calls on the Desktop. run_step picks a handler by the step's kind; the
 * handler reads its fields, puts the row's values into texts that may hold them, acts, and returns
 * success or a finished error text. Nothing here is remembered between steps: what lasts, such as
 * the settings, the templates, the action count and the stop flag, is reached through the Runner.
 * The handlers that wait for a pixel, a window or an image probe first, then compare the elapsed
 * time with the timeout, then wait a short slice, so a zero timeout still gets one probe.
 */
#include "runner/step_executor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/text.h"
#include "core/utf8.h"
#include "image_find/image_search.h"
#include "input/key_names.h"
#include "runner/launch_args.h"
#include "screen/step_point.h"
#include "screen/step_screen_keys.h"
#include "steps/normalize.h"
#include "steps/step_fields.h"
#include "telemetry/telemetry.h"

namespace tav {

namespace {

using std::chrono::milliseconds;

// The text under `key`, or `fallback` when absent or not a text.
std::string text_or(const Step& step, std::string_view key, std::string_view fallback) {
    const Json* v = json_find(step, key);
    if (v != nullptr) {
        if (const auto s = json_as_str(*v)) return std::string(*s);
    }
    return std::string(fallback);
}

// A negative setting counts as 0, so the callers can turn the result into a hold time without
// checking it again.
std::int64_t setting_at_least_zero(const Settings& settings, std::string_view key) {
    return std::max<std::int64_t>(0, json_get_i64(settings, key));
}

// Two lowercase digits with the leading zero kept: 10 gives "0a", because 10 >> 4 is 0 and 10 &
// 0xF is 10.
std::string hex_byte(std::uint8_t v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    return {kDigits[v >> 4], kDigits[v & 0xF]};
}

// The step-point reader's view of the desktop.
class DesktopPointLookup final : public PointLookup {
  public:
    explicit DesktopPointLookup(Desktop& desktop) : desktop_(desktop) {}
    std::optional<ScreenPoint> cursor_position() override { return desktop_.cursor_pos(); }
    // None both when no window matches the title and when the window's rectangle can't be read;
    // the point reader sees the same answer for the two.
    std::optional<ScreenPoint> window_top_left(std::string_view title, bool exact) override {
        const auto window = desktop_.find_window(title, exact);
        if (!window) return std::nullopt;
        const auto rect = desktop_.window_rect(*window);
        if (!rect) return std::nullopt;
        return ScreenPoint{rect->left, rect->top};
    }

  private:
    // Borrowed, so the lookup must not outlive the desktop; step_screen_point makes a new one for
    // each call.
    Desktop& desktop_;
};

// --- Key step -----------------------------------------------------------------

// Press, hold (watching stop), release: the release goes out even when a stop
// cuts the hold short.
void tap_key_held(Runner& runner, std::string_view key, RunDuration hold) {
    runner.desktop.send_key(key, true);
    wait_interruptible(runner.desktop, runner.context, hold);
    runner.desktop.send_key(key, false);
}

// The modifiers go down in the order of the list and come up in reverse around the main key: with
// ctrl, shift and a, the order is ctrl, shift, a down, then a, shift, ctrl up. Nothing returns
// between the presses and the releases, so a stop during the hold still lets the modifiers up.
void press_key_combo_held(Runner& runner, std::string_view combo, RunDuration hold) {
    const KeyComboParts parts = split_key_combo(combo);
    // Without a main key nothing is sent, so no modifier is pressed on its own.
    if (parts.main_key.empty()) return;
    for (const auto modifier : parts.modifiers) runner.desktop.send_key(modifier, true);
    tap_key_held(runner, parts.main_key, hold);
    for (auto it = parts.modifiers.rbegin(); it != parts.modifiers.rend(); ++it) {
        runner.desktop.send_key(*it, false);
    }
}

// The length test keeps a lone "+" a plain key, and "num+" is excepted because its plus belongs to
// the key's name.
bool is_key_combo(std::string_view key) {
    return utf8_char_count(key) > 1 && key.find('+') != std::string_view::npos && key != "num+";
}

// Only a tap uses the hold time and splits combos; press and release hand the key on as written.
// An unknown action does nothing and succeeds.
StepResult key_step(Runner& runner, const Step& step) {
    const std::string key = json_get_str(step, "key");
    const std::string action = text_or(step, "action", "tap");
    if (action == "press" || action == "down") {
        press_key(runner, key);
    } else if (action == "release" || action == "up") {
        release_key(runner, key);
    } else if (action == "tap") {
        double step_ms = step_hold(step) * 1000.0;
        // Written as a negated test so that a not-a-number hold, which fails every comparison,
        // becomes 0 along with the negative ones.
        if (!(step_ms > 0.0)) step_ms = 0.0;
        const auto setting_ms = setting_at_least_zero(runner.settings, "key_hold_ms");
        // The longer of the two holds wins, the step's cut to whole milliseconds first: a step
        // value of 30.7 ms counts as 30, and with a setting of 50 the key is held for 50 ms.
        const RunDuration hold =
            std::max(seconds_duration(std::trunc(step_ms) / 1000.0), millis_duration(setting_ms));
        if (is_key_combo(key)) {
            press_key_combo_held(runner, key, hold);
        } else {
            tap_key_held(runner, key, hold);
        }
    }
    return {};
}

// --- Text step ----------------------------------------------------------------

// Character by character, each followed by the delay; a stop ends the typing
// before the next character.
void type_text(Runner& runner, std::string_view text, RunDuration delay) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (runner.context.stop.load()) return;
        // The loop relies on utf8_next to move pos forward, as nothing else here does. Bytes that
        // don't decode are typed as the replacement character instead of ending the step.
        const char32_t ch = utf8_next(text, pos).value_or(U'\uFFFD');
        runner.desktop.type_char(ch);
        wait_interruptible(runner.desktop, runner.context, delay);
    }
}

StepResult text_step(Runner& runner, const Step& step) {
    const std::string text = expand_step_text(runner, step);
    const RunDuration delay =
        millis_duration(std::max<std::int64_t>(0, step_whole_number(runner.settings, "type_delay_ms", 0)));
    if (step_flag(step, "paste")) {
        // Typing is the fallback when the paste reports failure. If stop is set by then, type_text
        // returns before its first character, so a cancelled paste isn't typed out instead.
        if (!runner.desktop.paste_text(text, runner.context.stop)) type_text(runner, text, delay);
    } else {
        type_text(runner, text, delay);
    }
    return {};
}

// --- Mouse step ---------------------------------------------------------------

// Down, hold (watching stop), up.
void click_button_held(Runner& runner, std::string_view button, RunDuration hold) {
    runner.desktop.send_button(button, true);
    wait_interruptible(runner.desktop, runner.context, hold);
    // Sent without looking at stop, so that a hold cut short doesn't leave the button down.
    runner.desktop.send_button(button, false);
}

StepResult mouse_step(Runner& runner, const Step& step) {
    Desktop& desktop = runner.desktop;
    // With "here" the pointer stays where it is and the step's point isn't resolved, so a missing
    // reference window can't fail the step.
    if (!step_flag(step, "here")) {
        const auto point = step_screen_point(desktop, step);
        if (!point) return std::unexpected(point.error());
        desktop.move_mouse(*point);
    }
    // Taken right after the move, so that the time spent reading the fields below counts towards
    // the 20 ms pause instead of adding to it.
    const SteadyTime moved = desktop.now();
    const std::string button = text_or(step, "button", "none");
    const std::string action = text_or(step, "action", "click");
    // Button "none" makes the step a pure move, which ends without the pause; a scroll goes on
    // because it needs no button.
    if (button == "none" && action != "scroll") return {};

    wait_until(desktop, runner.context, moved + milliseconds(20));
    if (runner.context.stop.load()) return {};

    const RunDuration hold = millis_duration(setting_at_least_zero(runner.settings, "click_hold_ms"));
    if (action == "click") {
        click_button_held(runner, button, hold);
    } else if (action == "double") {
        click_button_held(runner, button, hold);
        wait_interruptible(desktop, runner.context, milliseconds(60));
        // The first click has already released its button, so a stop in the 60 ms gap leaves one
        // finished click.
        if (runner.context.stop.load()) return {};
        click_button_held(runner, button, hold);
    } else if (action == "press" || action == "down") {
        press_button(runner, button);
    } else if (action == "release" || action == "up") {
        release_button(runner, button);
    } else if (action == "scroll") {
        // The wheel call takes 32 bits, so the amount is clamped before the cast: 3,000,000,000 is
        // sent as 2,147,483,647, where a bare cast would turn it negative and scroll the other
        // way.
        const auto notches =
            std::clamp<std::int64_t>(step_amount(step), std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
        if (notches != 0) desktop.send_wheel(static_cast<std::int32_t>(notches));
    }
    return {};
}

// --- Wait-pixel step ----------------------------------------------------------

StepResult wait_pixel_step(Runner& runner, const Step& step) {
    Desktop& desktop = runner.desktop;
    // Resolved once, before the loop: the same screen point is read throughout the wait, even if
    // the reference window moves meanwhile.
    const auto point = step_screen_point(desktop, step);
    if (!point) return std::unexpected(point.error());
    const auto wanted = parse_step_color(step);
    if (!wanted) return std::unexpected(wanted.error().message);
    const std::uint8_t tol = step_tol(step);
    const Json* until = json_find(step, "until");
    const auto until_text = until != nullptr ? json_as_str(*until) : std::nullopt;
    // An absent "until", or one that isn't a text, means "match". Any other text turns the wait
    // round: it ends when the pixel no longer has the wanted colour.
    const bool match_mode = !until_text || *until_text == "match";

    const SteadyTime start = desktop.now();
    const RunDuration timeout = step_seconds(step, "timeout", std::chrono::seconds(10));
    if (runner.context.stop.load()) return {};
    while (true) {
        const std::optional<Rgb> got = desktop.read_pixel(*point);
        if (got) {
            const bool within = color_within_tol(got, *wanted, tol);
            // With a wanted red of 100, a tolerance of 10 and the other channels equal, a red of
            // 108 ends the wait in match mode and a red of 115 ends it in the other mode.
            if (within == match_mode) return {};
        } else if (!match_mode) {
            // A pixel that can't be read counts as different from the wanted colour, so it ends
            // this mode, while match mode keeps waiting until the timeout.
            return {};
        }
        const RunDuration remaining = timeout - (desktop.now() - start);
        if (remaining <= RunDuration::zero()) {
            // If the last read gave no pixel, the message shows #000000 as the actual colour.
            const Rgb last = got.value_or(Rgb{});
            return std::unexpected(fmt("색 대기 시간 초과 ({}, {}): 기대 {} / 실제 #{}{}{}", point->x,
                                       point->y, json_get_str(step, "color"), hex_byte(last.r),
                                       hex_byte(last.g), hex_byte(last.b)));
        }
        // The slice never passes the deadline: with 20 ms left it waits 20 ms, and the pixel is
        // read once more before the timeout is reported.
        wait_interruptible(desktop, runner.context, std::min<RunDuration>(remaining, milliseconds(50)));
        if (runner.context.stop.load()) return {};
    }
}

// --- Run step -----------------------------------------------------------------

std::string cannot_run_text(std::string_view cmd, std::string_view reason) {
    return fmt("실행할 수 없습니다: {} ({})", cmd, reason);
}

// The extension of the path's last component, without the point; a name
// that only starts with a point has none.
std::string_view file_extension(std::string_view path) {
    // Cutting off the folders first keeps their dots out of the answer: "C:\v1.2\tool" has no
    // extension, while "C:\v1.2\tool.exe" gives "exe".
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// Ignores the case of ASCII letters, so "EXE" passes. The length test can come first because the
// four accepted names all have three letters.
bool is_program_extension(std::string_view ext) {
    if (ext.size() != 3) return false;
    std::string lower;
    for (const char c : ext) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return lower == "bat" || lower == "cmd" || lower == "com" || lower == "exe";
}

StepResult shell_open_step(Runner& runner, std::string_view cmd) {
    const std::int64_t result = runner.desktop.shell_open(cmd);
    // The same rule as ShellExecute: values above 32 mean success, and anything else is shown as
    // the reason in the error text.
    if (result <= 32) return std::unexpected(cannot_run_text(cmd, std::to_string(result)));
    return {};
}

StepResult start_program(Runner& runner, std::string_view cmd,
                         const std::expected<LaunchCommand, std::string>& command, bool wait) {
    // Callers pass the result of building the command straight in, so a failure to build it is
    // reported here in the same form as a failure to start.
    if (!command) return std::unexpected(cannot_run_text(cmd, command.error()));
    Desktop& desktop = runner.desktop;
    auto process = desktop.start_process(*command);
    if (!process) return std::unexpected(cannot_run_text(cmd, process.error()));
    if (!wait) return {};
    while (true) {
        const SteadyTime checked = desktop.now();
        const auto ended = (*process)->has_ended();
        if (!ended) return std::unexpected(cannot_run_text(cmd, ended.error()));
        if (*ended) return {};
        // Counted from the start of the last check, so the time has_ended takes doesn't lengthen
        // the 200 ms interval.
        wait_until(desktop, runner.context, checked + milliseconds(200));
        // A stop ends the wait with success, whether or not the program has ended.
        if (runner.context.stop.load()) return {};
    }
}

StepResult run_program_step(Runner& runner, const Step& step) {
    Desktop& desktop = runner.desktop;
    // The row's values go in before the tests and the splitting below, so they can decide which
    // way the command is started.
    const std::string cmd = substitute_row_fields(json_get_str(step, "cmd"), runner.row_fields);
    const std::string args = substitute_row_fields(json_get_str(step, "args"), runner.row_fields);
    // Only the ways through start_program use this; what the shell opens isn't waited for.
    const bool wait = step_flag(step, "wait");

    // With arguments given, cmd is taken whole as the program: neither the "://" test nor the file
    // test is made.
    if (!args.empty()) {
        const auto split = split_run_args(args);
        if (!split) return std::unexpected(cannot_run_text(cmd, split.error()));
        return start_program(runner, cmd, build_launch_command(cmd, *split), wait);
    }
    if (cmd.find("://") != std::string::npos) return shell_open_step(runner, cmd);
    // The whole text is tried as a file before it is split, so that a path with spaces such as
    // "C:\My Tools\a.exe" stays in one piece.
    if (desktop.is_existing_file(cmd)) {
        // Programs are started directly, which gives a process to wait for; another file, such as
        // "notes.txt", is left to the shell to open.
        if (is_program_extension(file_extension(cmd))) {
            return start_program(runner, cmd, build_launch_command(cmd, {}), wait);
        }
        return shell_open_step(runner, cmd);
    }
    // What remains is read as a program followed by its arguments. The splitter can test paths on
    // this desktop, and the rest of the line is handed on as one raw text.
    const CommandParts parts =
        split_command_line(cmd, [&desktop](std::string_view path) { return desktop.is_existing_file(path); });
    return start_program(runner, cmd, build_launch_command_raw(parts.program, parts.rest), wait);
}

// --- Activate step ------------------------------------------------------------

StepResult activate_step(Runner& runner, const Step& step) {
    Desktop& desktop = runner.desktop;
    const std::string title = substitute_row_fields(json_get_str(step, "title"), runner.row_fields);
    const bool exact = step_flag(step, "exact");
    const SteadyTime start = desktop.now();
    const RunDuration timeout = step_seconds(step, "timeout", std::chrono::seconds(5));
    while (true) {
        if (runner.context.stop.load()) return {};
        const auto window = desktop.find_window(title, exact);
        // A window that is found but can't be activated is treated like a missing one: the loop
        // looks it up again and retries until the timeout.
        if (window && desktop.activate_window(*window)) {
            // Gives the window 100 ms after its activation before the next step can act on it.
            wait_until(desktop, runner.context, desktop.now() + milliseconds(100));
            return {};
        }
        const RunDuration remaining = timeout - (desktop.now() - start);
        if (remaining <= RunDuration::zero()) break;
        wait_interruptible(desktop, runner.context, std::min<RunDuration>(remaining, milliseconds(200)));
    }
    // Looked up again after the last try, so the note about a missing window tells the state at
    // the time of the error.
    const bool missing = !desktop.find_window(title, exact).has_value();
    return std::unexpected(
        fmt("창을 활성화하지 못했습니다: {}{}", title, missing ? " (그런 제목의 창이 없음)" : ""));
}

}  // namespace

// --- Shared readers -------------------------------------------------------------

std::int64_t step_whole_number(const Json& object, std::string_view key, std::int64_t fallback) {
    const Json* v = json_find(object, key);
    if (v == nullptr) return fallback;
    return json_number_as_i64(*v).value_or(fallback);
}

RunDuration step_seconds(const Json& object, std::string_view key, RunDuration fallback) {
    const Json* v = json_find(object, key);
    if (v == nullptr) return fallback;
    const auto seconds = json_number_as_f64(*v);
    if (!seconds) return fallback;
    return seconds_duration(*seconds);
}

std::expected<ScreenPoint, std::string> step_screen_point(Desktop& desktop, const Step& step) {
    DesktopPointLookup lookup(desktop);
    auto point = resolve_step_point(step, lookup);
    if (!point) return std::unexpected(point.error().message);
    return *point;
}

std::uint8_t image_tolerance(const Json& step) {
    const std::int64_t tol = step_whole_number(step, "tol", kImageTolDefault);
    // Clamped while still 64 bits wide: 300 becomes 255 and -5 becomes 0, whereas casting first
    // would turn 300 into 44.
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(tol, 0, 255));
}

StepResult find_image_step(Runner& runner, const Step& step) {
    Desktop& desktop = runner.desktop;
    RunContext& context = runner.context;
    const auto tpl = runner.templates.get(json_get_str(step, "image"));
    if (!tpl) return std::unexpected(tpl.error().message);
    const auto region = step_region(step);
    if (!region) return std::unexpected(region.error().message);
    const std::string name = step_image_label(step);
    const std::uint8_t tol = image_tolerance(step);

    // The clock starts after the template and the region are ready, so loading the picture doesn't
    // use up the timeout.
    const SteadyTime start = desktop.now();
    const RunDuration timeout = step_seconds(step, "timeout", std::chrono::seconds(10));
    while (true) {
        if (context.stop.load()) return {};
        // A pause takes effect between two searches. The start time isn't moved, so the pause
        // counts towards the timeout, but one more search is made before the timeout is tested.
        if (context.pause.load()) {
            wait_while_paused(desktop, context);
            if (context.stop.load()) return {};
        }
        const auto found = find_template_in_region(**tpl, *region, tol, desktop);
        // Only a search that ran and found nothing is repeated; one that failed ends the step at
        // once.
        if (!found) return std::unexpected(found.error().message);
        if (*found) {
            const ScreenPoint at = **found;
            push_run_log(context, fmt("    이미지 [{}] 발견 ({}, {})", name, at.x, at.y));
            if (step_flag(step, "click") && !context.stop.load()) {
                desktop.move_mouse(at);
                wait_interruptible(desktop, context, milliseconds(50));
                // Stop is read again after the 50 ms rest, so a stop in that time leaves the
                // pointer moved but sends no click. The step succeeds either way.
                if (!context.stop.load()) {
                    click_button_held(
                        runner, "left",
                        millis_duration(setting_at_least_zero(runner.settings, "click_hold_ms")));
                }
            }
            return {};
        }
        const RunDuration remaining = timeout - (desktop.now() - start);
        if (remaining <= RunDuration::zero()) {
            return std::unexpected(
                fmt("이미지를 찾지 못했습니다: {} (영역 {})", name, step_field_text(step, "region", "[]")));
        }
        wait_interruptible(desktop, context, std::min<RunDuration>(remaining, milliseconds(150)));
    }
}

StepResult run_step(Runner& runner, const Step& step) {
    const std::string_view kind = step_kind(step);
    // Dry runs and steps without a kind stay out of the telemetry, but the line below counts them
    // as actions. Both counts come before the step is performed, so a failed attempt counts too.
    if (!runner.context.dry_run.load() && !kind.empty()) telemetry_count_kind(kind);
    ++runner.actions;
    if (kind == "key") return key_step(runner, step);
    if (kind == "text") return text_step(runner, step);
    if (kind == "delay") {
        wait_interruptible(runner.desktop, runner.context, step_seconds(step, "sec", RunDuration::zero()));
        return {};
    }
    if (kind == "mouse") return mouse_step(runner, step);
    if (kind == "run") return run_program_step(runner, step);
    if (kind == "activate") return activate_step(runner, step);
    if (kind == "wait_pixel") return wait_pixel_step(runner, step);
    if (kind == "find_image") return find_image_step(runner, step);
    // A kind not listed above does nothing and succeeds.
    return {};
}

}  // namespace tav
