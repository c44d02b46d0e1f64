/*
 * Simulates a desktop on a clock that moves only when code under test sleeps, so timing can be
 * checked exactly and without real waiting. Sleeping also runs the actions scheduled for that
 * span, which lets a test change windows, pixels or files in the middle of a run. Input, window
 * and launch calls append text events stamped with the simulated time, and the same clock decides
 * when modifiers are released and when started processes end. Screen reads and captures come from
 * one buffer of four bytes per pixel.
 */
#include "fake_desktop.h"

#include <algorithm>
#include <utility>

#include "core/text.h"
#include "core/utf8.h"
#include "input/input_synthesis.h"

namespace tav::testing {

namespace {

// Only A to Z change. The bytes of multi-byte UTF-8 characters pass through untouched, so titles
// in other scripts stay valid.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

class FakeProcess final : public StartedProcess {
  public:
    // Keeps a reference to the desktop for its clock and error setting, so the desktop must
    // outlive the process object.
    FakeProcess(FakeDesktop& desktop, SteadyTime ends_at) : desktop_(desktop), ends_at_(ends_at) {}
    std::expected<bool, std::string> has_ended() override {
        if (desktop_.process_state_error) return std::unexpected(*desktop_.process_state_error);
        // The end instant itself counts as ended: started at 100 ms with a run time of 50 ms, the
        // process is over at 150 ms.
        return desktop_.now() >= ends_at_;
    }

  private:
    FakeDesktop& desktop_;
    SteadyTime ends_at_;
};

}  // namespace

FakeDesktop::FakeDesktop() = default;

milliseconds FakeDesktop::elapsed() const {
    return std::chrono::duration_cast<milliseconds>(now_);
}

// The time is absolute on the simulated clock, not an offset from now. An action whose time has
// already come runs before this call returns.
void FakeDesktop::at(milliseconds when, std::function<void()> action) {
    scheduled_.emplace(SteadyClock::duration(when), std::move(action));
    run_due_actions();
}

std::vector<std::string> FakeDesktop::event_texts() const {
    std::vector<std::string> out;
    out.reserve(events.size());
    for (const auto& e : events) out.push_back(e.what);
    return out;
}

std::vector<std::string> FakeDesktop::held() const {
    std::vector<std::string> out;
    for (const auto& [name, down] : down_) {
        // Releasing a key sets its entry to false without removing it, so the value has to be
        // checked.
        if (down) out.push_back(name);
    }
    return out;
}

void FakeDesktop::fill_screen(std::uint32_t width, std::uint32_t height, Rgb colour) {
    screen.width = width;
    screen.height = height;
    // Filling with 255 also sets the fourth byte of each pixel, which the loop below leaves alone,
    // so the screen is opaque.
    screen.pixels.assign(std::size_t{width} * height * 4, 255);
    for (std::size_t i = 0; i < screen.pixels.size(); i += 4) {
        screen.pixels[i] = colour.r;
        screen.pixels[i + 1] = colour.g;
        screen.pixels[i + 2] = colour.b;
    }
}

void FakeDesktop::set_pixel(ScreenPoint at, Rgb colour) {
    if (at.x < 0 || at.y < 0 || static_cast<std::uint32_t>(at.x) >= screen.width ||
        static_cast<std::uint32_t>(at.y) >= screen.height) {
        return;
    }
    // Rows lie one after another, four bytes per pixel: on a screen 10 wide, the point 2,1 starts
    // at (1 * 10 + 2) * 4 = 48.
    const std::size_t i = (std::size_t{static_cast<std::uint32_t>(at.y)} * screen.width + at.x) * 4;
    screen.pixels[i] = colour.r;
    screen.pixels[i + 1] = colour.g;
    screen.pixels[i + 2] = colour.b;
}

void FakeDesktop::record(std::string what) {
    events.push_back({elapsed(), std::move(what)});
}

void FakeDesktop::run_due_actions() {
    while (!scheduled_.empty() && scheduled_.begin()->first <= now_) {
        // The action is taken out of the schedule before it is called, because it may call at()
        // and so enter this loop again. If it were still listed, the nested loop would run it a
        // second time.
        auto action = std::move(scheduled_.begin()->second);
        scheduled_.erase(scheduled_.begin());
        action();
    }
}

SteadyTime FakeDesktop::now() {
    return SteadyTime(now_);
}

void FakeDesktop::sleep_for(SteadyClock::duration duration) {
    // Counted before the check for zero, so empty and negative sleeps show in the count although
    // they neither move the clock nor run actions.
    ++sleep_count_;
    longest_sleep_ = std::max(longest_sleep_, duration);
    if (duration <= SteadyClock::duration::zero()) return;
    const auto target = now_ + duration;
    // Actions due inside the sleep run at their own instant, so what they
    // change is already in place when the sleep ends.
    while (!scheduled_.empty() && scheduled_.begin()->first <= target) {
        // The clock stops at each action's time: a sleep from 0 to 100 ms with an action at 30 ms
        // runs it at 30 and then goes on to 100. Taking the maximum keeps an overdue action from
        // turning the clock back.
        now_ = std::max(now_, scheduled_.begin()->first);
        run_due_actions();
    }
    now_ = target;
}

void FakeDesktop::send_key(std::string_view key, bool down) {
    // Keys and buttons share one map; the prefix keeps a key and a button of the same name apart.
    down_[fmt("key {}", key)] = down;
    record(fmt("key {} {}", key, down ? "down" : "up"));
}

void FakeDesktop::type_char(char32_t ch) {
    std::string text;
    utf8_append(text, ch);
    record(fmt("type {}", text));
}

bool FakeDesktop::paste_text(std::string_view text, const std::atomic<bool>&) {
    // A refused paste leaves no event, so a recorded paste is one that succeeded. The cancel flag
    // is not looked at here.
    if (!paste_works) return false;
    record(fmt("paste {}", text));
    return true;
}

bool FakeDesktop::any_modifier_down() {
    // Depends on the clock alone, not on the keys sent through send_key, so a wait for release
    // ends only if the caller sleeps.
    return now_ < SteadyClock::duration(modifiers_up_at);
}

void FakeDesktop::move_mouse(ScreenPoint to) {
    cursor = to;
    record(fmt("move {},{}", to.x, to.y));
}

void FakeDesktop::send_button(std::string_view button, bool down) {
    // The real desktop sends nothing for a name it does not know, so nothing
    // is held or pressed here either.
    if (button_flag(button, down) == 0) {
        record(fmt("ignored button {}", button));
        return;
    }
    down_[fmt("button {}", button)] = down;
    record(fmt("button {} {}", button, down ? "down" : "up"));
}

void FakeDesktop::send_wheel(std::int32_t notches) {
    record(fmt("wheel {}", notches));
}

ScreenPoint FakeDesktop::cursor_pos() {
    return cursor;
}

std::optional<Rgb> FakeDesktop::read_pixel(ScreenPoint at) {
    if (!screen_readable || at.x < 0 || at.y < 0 || static_cast<std::uint32_t>(at.x) >= screen.width ||
        static_cast<std::uint32_t>(at.y) >= screen.height) {
        return std::nullopt;
    }
    const std::size_t i = (std::size_t{static_cast<std::uint32_t>(at.y)} * screen.width + at.x) * 4;
    return Rgb{screen.pixels[i], screen.pixels[i + 1], screen.pixels[i + 2]};
}

std::optional<CaptureRect> FakeDesktop::screen_bounds() {
    if (screen.width == 0 || screen.height == 0) return std::nullopt;
    return CaptureRect{0, 0, static_cast<std::int32_t>(screen.width), static_cast<std::int32_t>(screen.height)};
}

Result<PixelImage> FakeDesktop::capture(const CaptureRect& rect) {
    // Counted and recorded before the checks, so refused captures are included.
    ++capture_count;
    captured.push_back(rect);
    const auto size = check_capture_rect(rect);
    // A bad rectangle reports its own error even while the screen is unreadable, since this check
    // comes first.
    if (!size) return std::unexpected(size.error());
    if (!screen_readable) return fail(capture_error);
    PixelImage image;
    image.width = size->width;
    image.height = size->height;
    image.pixels.assign(std::size_t{image.width} * image.height * 4, 0);
    // Sets each fourth byte only, so parts of the rectangle that lie off the screen come out as
    // opaque black.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    const CaptureRect virtual_screen{0, 0, static_cast<std::int32_t>(screen.width),
                                     static_cast<std::int32_t>(screen.height)};
    // Only the overlap is copied, row by row. With screen_x 0, image_x 2 and a width of 8, the
    // first row at the top of both copies 32 bytes from offset 0 to offset 8.
    if (const auto area = clip_to_virtual_screen(rect, virtual_screen)) {
        for (std::uint32_t row = 0; row < area->height; ++row) {
            const std::size_t from =
                (std::size_t{static_cast<std::uint32_t>(area->screen_y) + row} * screen.width +
                 static_cast<std::uint32_t>(area->screen_x)) *
                4;
            const std::size_t to = (std::size_t{area->image_y + row} * image.width + area->image_x) * 4;
            std::copy_n(screen.pixels.begin() + static_cast<std::ptrdiff_t>(from),
                        std::size_t{area->width} * 4, image.pixels.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    return image;
}

std::optional<WindowId> FakeDesktop::find_window(std::string_view title, bool exact) {
    const std::string wanted = ascii_lower(title);
    for (const auto& w : windows) {
        // An exact search compares the title as it stands; otherwise any part of it may match,
        // ignoring ASCII case. The first match in list order wins.
        if (exact ? w.title == title : ascii_lower(w.title).find(wanted) != std::string::npos) return w.id;
    }
    return std::nullopt;
}

std::optional<CaptureRect> FakeDesktop::window_rect(WindowId window) {
    for (const auto& w : windows) {
        if (w.id == window) return w.rect;
    }
    return std::nullopt;
}

bool FakeDesktop::activate_window(WindowId window) {
    ++activation_attempts;
    // A window already in front succeeds without an event, yet still counts as an attempt.
    if (foreground == window) return true;
    for (const auto& w : windows) {
        if (w.id == window && w.can_activate) {
            foreground = window;
            record(fmt("activate {}", w.title));
            return true;
        }
    }
    return false;
}

bool FakeDesktop::is_existing_file(std::string_view path) {
    return files.contains(std::string(path));
}

std::int64_t FakeDesktop::shell_open(std::string_view target) {
    record(fmt("open {}", target));
    return shell_result;
}

std::expected<std::unique_ptr<StartedProcess>, std::string> FakeDesktop::start_process(
    const LaunchCommand& command) {
    // A set error returns before anything is recorded, so started lists only launches that
    // succeeded.
    if (start_error) return std::unexpected(*start_error);
    started.push_back(command);
    record(fmt("start {}", command.command_line));
    // The end is fixed at launch; changing process_runs_for later affects only processes started
    // after that.
    return std::make_unique<FakeProcess>(*this, now() + process_runs_for);
}

// The text must match in full, as in "key a down", and the times come back in the order the events
// were recorded.
std::vector<milliseconds> times_of(const FakeDesktop& desktop, std::string_view what) {
    std::vector<milliseconds> out;
    for (const auto& e : desktop.events) {
        if (e.what == what) out.push_back(e.at);
    }
    return out;
}

}  // namespace tav::testing
