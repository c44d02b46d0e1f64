#pragma once
// Synthesised keyboard and mouse input: key texts into keyboard records (by
// scan code wherever the layout has one, else by virtual-key code, else as
// Unicode), absolute moves over the virtual desktop, buttons and the wheel.
// The records go to an InputSink (SendInput on Windows, a recorder in tests).
// Called on the run thread, the auto-fire threads and the paste path; no
// shared state, so their records interleave in call order.
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "input/keyboard_layout.h"

namespace tav {

// Keyboard record flags, valued as Windows values them.
inline constexpr std::uint32_t kKeyExtended = 0x0001;
inline constexpr std::uint32_t kKeyUp = 0x0002;
inline constexpr std::uint32_t kKeyUnicode = 0x0004;
inline constexpr std::uint32_t kKeyScanCode = 0x0008;

// Mouse record flags.
inline constexpr std::uint32_t kMouseMove = 0x0001;
inline constexpr std::uint32_t kMouseLeftDown = 0x0002;
inline constexpr std::uint32_t kMouseLeftUp = 0x0004;
inline constexpr std::uint32_t kMouseRightDown = 0x0008;
inline constexpr std::uint32_t kMouseRightUp = 0x0010;
inline constexpr std::uint32_t kMouseMiddleDown = 0x0020;
inline constexpr std::uint32_t kMouseMiddleUp = 0x0040;
inline constexpr std::uint32_t kMouseWheel = 0x0800;
inline constexpr std::uint32_t kMouseVirtualDesk = 0x4000;
inline constexpr std::uint32_t kMouseAbsolute = 0x8000;

// The mark on every record the program synthesises (SendInput's extra information,
// "TAVR"), so the program's own window can tell its own input from the user's and keep
// it away from its shortcuts.
inline constexpr std::uintptr_t kOwnInputMark = 0x54415652;

[[nodiscard]] constexpr bool is_own_input(std::uintptr_t extra_info) {
    return extra_info == kOwnInputMark;
}

// One keyboard INPUT: virtual-key code, scan code (the UTF-16 unit for
// Unicode input) and flags.
struct KeyboardRecord {
    std::uint16_t vk = 0;
    std::uint16_t scan = 0;
    std::uint32_t flags = 0;
    friend bool operator==(const KeyboardRecord&, const KeyboardRecord&) = default;
};

// One mouse INPUT.
struct MouseRecord {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t data = 0;
    std::uint32_t flags = 0;
    friend bool operator==(const MouseRecord&, const MouseRecord&) = default;
};

using InputRecord = std::variant<KeyboardRecord, MouseRecord>;

// The virtual desktop's origin and size (all monitors).
struct VirtualScreen {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const VirtualScreen&, const VirtualScreen&) = default;
};

// The system's input stream and the calling thread's sleep.
class InputSink {
  public:
    virtual ~InputSink() = default;
    // One SendInput call with these records; the result is not examined.
    virtual void send(std::span<const InputRecord> records) = 0;
    [[nodiscard]] virtual VirtualScreen virtual_screen() const = 0;
    // Blocks the calling thread (nothing for zero or less).
    virtual void sleep(std::chrono::nanoseconds duration) = 0;
    // The clock that sleep() waits on.
    [[nodiscard]] virtual std::chrono::steady_clock::time_point now() const = 0;
    // Exactly `ms` milliseconds; 0 does not sleep at all.
    void sleep_ms(std::uint64_t ms);
};

// SendInput and a high-resolution sleep on Windows; in the native build, with
// no desktop, records go nowhere and sleeps still sleep.
InputSink& system_input_sink();

// Where input goes: the stream, and the keyboard whose current layout names keys.
struct InputDevices {
    InputSink& sink;
    const KeyboardLayout& keyboard;
};

[[nodiscard]] InputDevices system_input_devices();

// --- Records (pure) ---------------------------------------------------------

// The records of one press or release of a key text, in the foreground layout
// read now; empty for an unknown text.
[[nodiscard]] std::vector<InputRecord> key_records(std::string_view key, bool down,
                                                   const KeyboardLayout& keyboard);

// The key records of a virtual-key code in `layout`.
[[nodiscard]] KeyboardRecord vk_record(std::uint16_t vk, bool down, const KeyboardLayout& keyboard,
                                       LayoutHandle layout);

// Press (and release) of one character as Unicode input; a character above
// U+FFFF goes as its two surrogates.
[[nodiscard]] std::vector<InputRecord> unicode_key_records(char32_t ch, bool down);
[[nodiscard]] std::vector<InputRecord> unicode_char_tap_records(char32_t ch);

// An absolute move to a virtual-desktop point, clamped to its edge pixels.
[[nodiscard]] MouseRecord mouse_move_record(std::int32_t x, std::int32_t y, const VirtualScreen& screen);

// The button flag of "left", "right" or "middle"; 0 for any other name.
[[nodiscard]] std::uint32_t button_flag(std::string_view button, bool down);

// n notches × 120, saturating at the 32-bit limits.
[[nodiscard]] std::int32_t wheel_data(std::int32_t notches);

// --- Operations -------------------------------------------------------------

void send_key(const InputDevices& devices, std::string_view key, bool down);
void tap_key(const InputDevices& devices, std::string_view key, std::uint64_t hold_ms);
// Modifiers down in the order written, the main key tapped, modifiers up in
// reverse; nothing at all when the main key is empty.
void press_key_combo(const InputDevices& devices, std::string_view combo, std::uint64_t hold_ms);
void send_mouse_move_abs(const InputDevices& devices, std::int32_t x, std::int32_t y);
void send_button(const InputDevices& devices, std::string_view button, bool down);
// A name that is no button sends nothing but still holds.
void click_button(const InputDevices& devices, std::string_view button, std::uint64_t hold_ms);
void send_wheel(const InputDevices& devices, std::int32_t notches);

// The same on the system's devices.
void send_key(std::string_view key, bool down);
void tap_key(std::string_view key, std::uint64_t hold_ms);
void press_key_combo(std::string_view combo, std::uint64_t hold_ms);
void send_mouse_move_abs(std::int32_t x, std::int32_t y);
void send_button(std::string_view button, bool down);
void click_button(std::string_view button, std::uint64_t hold_ms);
void send_wheel(std::int32_t notches);

}  // namespace tav
