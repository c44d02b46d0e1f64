#pragma once
// A Desktop for tests: virtual time that only moves when the code under test
// sleeps (so waits take no real time and every run is deterministic), actions
// scheduled at virtual instants (set stop, change a pixel, open a window), a
// scripted screen, windows, files and processes, and a record of every input
// sent with the virtual time it was sent at.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runner/desktop.h"

namespace tav::testing {

using std::chrono::milliseconds;

// One input the code sent: "key a down", "type x", "paste text", "move 10,20",
// "button left up", "wheel -3", "open target", "start command line",
// "activate title".
struct DesktopEvent {
    milliseconds at{0};
    std::string what;
};

struct FakeWindow {
    WindowId id = 0;
    std::string title;
    CaptureRect rect;
    bool can_activate = true;  // activation attempts bring it to the front
};

class FakeDesktop final : public Desktop {
  public:
    FakeDesktop();

    // --- Virtual time.
    [[nodiscard]] milliseconds elapsed() const;
    // Runs `action` once virtual time reaches `when` (from the start), in
    // the sleep that crosses it; actions at the same instant run in the order
    // scheduled.
    void at(milliseconds when, std::function<void()> action);
    // The longest single sleep asked for, and how many sleeps there were.
    [[nodiscard]] SteadyClock::duration longest_sleep() const { return longest_sleep_; }
    [[nodiscard]] std::uint64_t sleep_count() const { return sleep_count_; }

    // --- What was sent.
    std::vector<DesktopEvent> events;
    [[nodiscard]] std::vector<std::string> event_texts() const;
    // Keys and buttons currently down by what was sent ("key shift", "button left").
    [[nodiscard]] std::vector<std::string> held() const;

    // --- The scripted world.
    PixelImage screen;  // the virtual desktop, origin (0, 0); opaque black at start
    void fill_screen(std::uint32_t width, std::uint32_t height, Rgb colour);
    void set_pixel(ScreenPoint at, Rgb colour);
    bool screen_readable = true;  // false: pixels and captures fail
    std::string capture_error = "화면을 캡처할 수 없습니다: 테스트";
    std::uint64_t capture_count = 0;
    std::vector<CaptureRect> captured;  // every rectangle asked for, in order

    std::vector<FakeWindow> windows;  // front to back
    WindowId foreground = 0;
    std::uint64_t activation_attempts = 0;

    ScreenPoint cursor;
    milliseconds modifiers_up_at{0};  // ctrl/alt/shift/win are held until then

    bool paste_works = true;

    std::set<std::string> files;
    std::int64_t shell_result = 42;
    std::optional<std::string> start_error;          // start_process fails with it
    milliseconds process_runs_for{0};                // a started process ends after this
    std::optional<std::string> process_state_error;  // has_ended fails with it
    std::vector<LaunchCommand> started;

    // --- Desktop.
    SteadyTime now() override;
    void sleep_for(SteadyClock::duration duration) override;
    void send_key(std::string_view key, bool down) override;
    void type_char(char32_t ch) override;
    bool paste_text(std::string_view text, const std::atomic<bool>& stop) override;
    bool any_modifier_down() override;
    void move_mouse(ScreenPoint to) override;
    void send_button(std::string_view button, bool down) override;
    void send_wheel(std::int32_t notches) override;
    ScreenPoint cursor_pos() override;
    std::optional<Rgb> read_pixel(ScreenPoint at) override;
    Result<PixelImage> capture(const CaptureRect& rect) override;
    // The scripted screen's rectangle; none while no screen is scripted.
    std::optional<CaptureRect> screen_bounds() override;
    std::optional<WindowId> find_window(std::string_view title, bool exact) override;
    std::optional<CaptureRect> window_rect(WindowId window) override;
    bool activate_window(WindowId window) override;
    bool is_existing_file(std::string_view path) override;
    std::int64_t shell_open(std::string_view target) override;
    std::expected<std::unique_ptr<StartedProcess>, std::string> start_process(
        const LaunchCommand& command) override;

  private:
    void record(std::string what);
    void run_due_actions();

    SteadyClock::duration now_{};
    SteadyClock::duration longest_sleep_{};
    std::uint64_t sleep_count_ = 0;
    std::multimap<SteadyClock::duration, std::function<void()>> scheduled_;
    std::map<std::string, bool> down_;  // "key x" / "button y" → down
};

// When each event named `what` happened, in order.
std::vector<milliseconds> times_of(const FakeDesktop& desktop, std::string_view what);

}  // namespace tav::testing
