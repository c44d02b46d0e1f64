#pragma once
// Everything a macro run does to the desktop, behind one interface: input,
// pixels and captures, windows, launching programs, and the clock. The Windows
// build implements it over Win32; tests use a recording fake with virtual time.
// Called on the run thread only.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "screen/pixel_image.h"
#include "screen/pixel_test.h"
#include "screen/screen_capture.h"

namespace tav {

using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;

// A top-level window as the window lookup names it (an HWND on Windows).
using WindowId = std::uintptr_t;

// How a program is started: directly, or through the system's command
// interpreter (batch files), whose command line the runner has already
// escaped.
enum class LaunchVia { Program, CommandInterpreter };

struct LaunchCommand {
    LaunchVia via = LaunchVia::Program;
    std::string program;       // the program to start (Program only), as the step named it
    std::string command_line;  // the whole command line, program name first
    friend bool operator==(const LaunchCommand&, const LaunchCommand&) = default;
};

// A started process; dropping it releases the handles and leaves the program
// running.
class StartedProcess {
  public:
    virtual ~StartedProcess() = default;
    // Whether it has ended, without blocking; the system's error text when
    // its state cannot be read.
    [[nodiscard]] virtual std::expected<bool, std::string> has_ended() = 0;
};

// The capture comes from ScreenCapture, so the image search takes a Desktop as
// its screen.
class Desktop : public ScreenCapture {
  public:
    // --- Clock. The runner cuts every wait into short sleeps against a
    // deadline on this clock; nothing else sleeps.
    [[nodiscard]] virtual SteadyTime now() = 0;
    virtual void sleep_for(SteadyClock::duration duration) = 0;

    // --- Keyboard. Keys are key texts ("a", "ctrl", "vk:13", "num+"); an
    // unknown text sends nothing. Nothing here holds or sleeps.
    virtual void send_key(std::string_view key, bool down) = 0;
    // One character as Unicode input, press and release.
    virtual void type_char(char32_t ch) = 0;
    // The whole text through the clipboard with ctrl+v, the user's clipboard
    // saved and given back. False when the clipboard could not be set up and
    // was left as it was: the caller types the text instead. Its waits end
    // early once `stop` (the run's stop flag) is set.
    virtual bool paste_text(std::string_view text, const std::atomic<bool>& stop) = 0;
    // Whether ctrl, alt, shift or win is down right now.
    [[nodiscard]] virtual bool any_modifier_down() = 0;

    // --- Mouse. Button names "left", "right", "middle"; others send nothing.
    virtual void move_mouse(ScreenPoint to) = 0;
    virtual void send_button(std::string_view button, bool down) = 0;
    // Wheel notches, positive away from the user; 0 sends nothing.
    virtual void send_wheel(std::int32_t notches) = 0;
    // The cursor position; (0, 0) when it cannot be read.
    [[nodiscard]] virtual ScreenPoint cursor_pos() = 0;

    // --- Screen.
    // The colour of one screen pixel; none when it cannot be read.
    [[nodiscard]] virtual std::optional<Rgb> read_pixel(ScreenPoint at) = 0;
    // capture(): a copy of a rectangle, or the capture's error (ScreenCapture).

    // --- Windows.
    // The frontmost visible titled window whose title equals `title` (exact)
    // or contains it ignoring case.
    [[nodiscard]] virtual std::optional<WindowId> find_window(std::string_view title, bool exact) = 0;
    // The window's outer rectangle.
    [[nodiscard]] virtual std::optional<CaptureRect> window_rect(WindowId window) = 0;
    // One attempt to bring the window to the foreground (restored when
    // minimised); true when it is the foreground window afterwards,
    // including when it already was.
    virtual bool activate_window(WindowId window) = 0;

    // --- Programs.
    [[nodiscard]] virtual bool is_existing_file(std::string_view path) = 0;
    // Opens a document, folder or address with its associated program; the
    // shell's result code (32 or less means failure).
    virtual std::int64_t shell_open(std::string_view target) = 0;
    // The started process, or the system's error text.
    virtual std::expected<std::unique_ptr<StartedProcess>, std::string> start_process(
        const LaunchCommand& command) = 0;
};

}  // namespace tav
