/*
 * Turns key texts, button names, screen points and wheel notches into input records and passes
 * them to an InputSink. The operations that take InputDevices build their records with the pure
 * functions and then send them; the overloads without devices forward to these with the system's
 * sink and keyboard. key_records chooses the route for a key text: a virtual-key code handed to
 * vk_record, or Unicode units when the character needs more than one plain key. Presses and
 * releases are separate sends, so whoever sends a press also owes the release.
 */
#include "input/input_synthesis.h"

#include <array>
#include <limits>
#include <optional>

#include "core/precise_sleep.h"
#include "core/utf8.h"
#include "input/key_names.h"

namespace tav {

namespace {

// vk_record sends these three by virtual-key code, whatever scan code the layout reports for them.
constexpr std::uint16_t kVkPause = 19;
constexpr std::uint16_t kVkHangul = 21;
constexpr std::uint16_t kVkHanja = 25;

// The text as one code point, when it is exactly one.
std::optional<char32_t> single_char(std::string_view text) {
    std::size_t pos = 0;
    const auto cp = utf8_next(text, pos);
    // Bytes left over after the first code point mean a name: "enter" decodes "e" and stops at 1
    // of 5, so key_records goes on to the name lookup.
    if (!cp || pos != text.size()) return std::nullopt;
    return cp;
}

void send_records(const InputDevices& devices, const std::vector<InputRecord>& records) {
    if (!records.empty()) devices.sink.send(records);
}

// The span points at the caller's record and is valid only during the call, so a sink must copy
// what it wants to keep.
void send_one(const InputDevices& devices, const InputRecord& record) {
    devices.sink.send(std::span<const InputRecord>(&record, 1));
}

}  // namespace

void InputSink::sleep_ms(std::uint64_t ms) {
    if (ms == 0) return;
    // In pieces of about 11.6 days, so that no nanosecond count overflows.
    constexpr std::uint64_t kPiece = 1000ULL * 1000ULL * 1000ULL;
    // 2,500,000,000 ms sleeps two full pieces and then 500,000,000. The strict comparison leaves
    // between 1 and kPiece for the final call, never zero.
    while (ms > kPiece) {
        sleep(std::chrono::milliseconds(kPiece));
        ms -= kPiece;
    }
    sleep(std::chrono::milliseconds(ms));
}

// The mapping returns the scan code in the low byte and its prefix, if any, in the next one. Right
// Ctrl gives 0xE01D: prefix 0xE0 sets the extended flag and 0x1D is sent as the scan code.
KeyboardRecord vk_record(std::uint16_t vk, bool down, const KeyboardLayout& keyboard, LayoutHandle layout) {
    const std::uint32_t scan = keyboard.map_virtual_key(vk, KeyMapType::VkToVscEx, layout);
    const std::uint32_t prefix = (scan >> 8) & 0xFF;
    const bool extended = prefix == 0xE0;
    const std::uint32_t up = down ? 0 : kKeyUp;
    const std::uint32_t ext = extended ? kKeyExtended : 0;
    // Sent by virtual-key code when there is no scan code to send, or when the prefix is 0xE1, for
    // which a record has no flag: kKeyExtended stands for 0xE0 only.
    if (scan == 0 || prefix == 0xE1 || vk == kVkPause || vk == kVkHangul || vk == kVkHanja) {
        return KeyboardRecord{vk, 0, ext | up};
    }
    // By scan code. Windows ignores the virtual-key code of a scan-code
    // record; it is filled in anyway because Wine does not derive it from
    // the scan code, and the target would receive a key without a code.
    return KeyboardRecord{vk, static_cast<std::uint16_t>(scan & 0xFF), kKeyScanCode | ext | up};
}

std::vector<InputRecord> unicode_key_records(char32_t ch, bool down) {
    const std::uint32_t flags = kKeyUnicode | (down ? 0 : kKeyUp);
    // U+1F600 leaves 0xF600 after the subtraction, so the units are 0xD800 + 0x3D = 0xD83D and
    // 0xDC00 + 0x200 = 0xDE00. Both carry the same direction, high surrogate first.
    if (ch > 0xFFFF) {
        const char32_t v = ch - 0x10000;
        return {KeyboardRecord{0, static_cast<std::uint16_t>(0xD800 + (v >> 10)), flags},
                KeyboardRecord{0, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)), flags}};
    }
    return {KeyboardRecord{0, static_cast<std::uint16_t>(ch), flags}};
}

// Each UTF-16 unit is pressed and released before the next one, so a surrogate pair makes four
// records: high down, high up, low down, low up.
std::vector<InputRecord> unicode_char_tap_records(char32_t ch) {
    const auto unit = [](std::uint16_t u, bool down) {
        return KeyboardRecord{0, u, kKeyUnicode | (down ? 0 : kKeyUp)};
    };
    if (ch > 0xFFFF) {
        const char32_t v = ch - 0x10000;
        const auto hi = static_cast<std::uint16_t>(0xD800 + (v >> 10));
        const auto lo = static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF));
        return {unit(hi, true), unit(hi, false), unit(lo, true), unit(lo, false)};
    }
    const auto u = static_cast<std::uint16_t>(ch);
    return {unit(u, true), unit(u, false)};
}

std::vector<InputRecord> key_records(std::string_view key, bool down, const KeyboardLayout& keyboard) {
    // Read once, so that the character lookup and the scan-code mapping below use the same layout
    // even if the foreground window changes in between.
    const LayoutHandle layout = keyboard.foreground_layout();
    if (key.empty()) return {};
    if (const auto ch = single_char(key)) {
        if (*ch > 0xFFFF) return unicode_key_records(*ch, down);
        // The low byte is the virtual-key code and the high byte the shift state. On a US layout
        // "a" gives 0x0041 and goes by key, while "A" gives 0x0141 and goes as Unicode. The
        // unsigned cast turns the failure value -1 into 0xFFFF, which also fails the test below.
        const auto scan =
            static_cast<std::uint16_t>(keyboard.vk_key_scan(static_cast<char16_t>(*ch), layout));
        if (scan < 0x100) return {vk_record(static_cast<std::uint16_t>(scan & 0xFF), down, keyboard, layout)};
        // Needs Shift, Ctrl or Alt, or cannot be typed at all.
        return unicode_key_records(*ch, down);
    }
    const auto vk = key_name_to_vk(key, keyboard);
    if (!vk) return {};
    return {vk_record(*vk, down, keyboard, layout)};
}

MouseRecord mouse_move_record(std::int32_t x, std::int32_t y, const VirtualScreen& screen) {
    const auto normalise = [](std::int32_t p, std::int32_t origin, std::int32_t size) {
        // A size below 1 counts as one pixel. This avoids dividing by zero, and each point then
        // maps to 32768.
        const std::int64_t extent = size >= 1 ? size : 1;
        // The origin is negative when a monitor lies left of or above the primary one: x = -100
        // with left = -1920 gives 1820. The 64-bit difference cannot overflow.
        std::int64_t d = std::int64_t{p} - origin;
        if (d < 0) d = 0;
        if (d > extent - 1) d = extent - 1;
        // Scales to the 0 to 65535 range of absolute moves, aiming at the middle of the pixel:
        // adding 32768 is half a pixel's step before the division. With width 1920, pixel 960
        // spans about 32768 to 32802 and gets 32785; the last pixel, 1919, gets 65518.
        const std::uint64_t n =
            (static_cast<std::uint64_t>(d) * 65536U + 32768U) / static_cast<std::uint64_t>(extent);
        return static_cast<std::int32_t>(n);
    };
    return MouseRecord{normalise(x, screen.left, screen.width), normalise(y, screen.top, screen.height), 0,
                       kMouseMove | kMouseVirtualDesk | kMouseAbsolute};
}

std::uint32_t button_flag(std::string_view button, bool down) {
    if (button == "left") return down ? kMouseLeftDown : kMouseLeftUp;
    if (button == "right") return down ? kMouseRightDown : kMouseRightUp;
    if (button == "middle") return down ? kMouseMiddleDown : kMouseMiddleUp;
    return 0;
}

std::int32_t wheel_data(std::int32_t notches) {
    // Multiplied in 64 bits so the limits can be tested afterwards: 17,895,697 notches still fit,
    // 17,895,698 would pass the 32-bit maximum and are capped.
    const std::int64_t v = std::int64_t{notches} * 120;
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

void send_key(const InputDevices& devices, std::string_view key, bool down) {
    send_records(devices, key_records(key, down, devices.keyboard));
}

// An unknown key sends nothing, yet the hold time still passes.
void tap_key(const InputDevices& devices, std::string_view key, std::uint64_t hold_ms) {
    send_key(devices, key, true);
    devices.sink.sleep_ms(hold_ms);
    send_key(devices, key, false);
}

void press_key_combo(const InputDevices& devices, std::string_view combo, std::uint64_t hold_ms) {
    const KeyComboParts parts = split_key_combo(combo);
    // Checked before any modifier goes down, so a text such as "ctrl+" leaves no modifier pressed.
    if (parts.main_key.empty()) return;
    for (const auto modifier : parts.modifiers) send_key(devices, modifier, true);
    tap_key(devices, parts.main_key, hold_ms);
    // For "ctrl+shift+a" the order is ctrl down, shift down, a down, hold, a up, shift up, ctrl
    // up.
    for (auto it = parts.modifiers.rbegin(); it != parts.modifiers.rend(); ++it)
        send_key(devices, *it, false);
}

void send_mouse_move_abs(const InputDevices& devices, std::int32_t x, std::int32_t y) {
    // The desktop bounds are read for each move, so a changed monitor arrangement counts from the
    // next one.
    send_one(devices, mouse_move_record(x, y, devices.sink.virtual_screen()));
}

void send_button(const InputDevices& devices, std::string_view button, bool down) {
    const std::uint32_t flag = button_flag(button, down);
    if (flag != 0) send_one(devices, MouseRecord{0, 0, 0, flag});
}

void click_button(const InputDevices& devices, std::string_view button, std::uint64_t hold_ms) {
    send_button(devices, button, true);
    devices.sink.sleep_ms(hold_ms);
    send_button(devices, button, false);
}

void send_wheel(const InputDevices& devices, std::int32_t notches) {
    if (notches == 0) return;
    send_one(devices, MouseRecord{0, 0, wheel_data(notches), kMouseWheel});
}

InputDevices system_input_devices() {
    return InputDevices{system_input_sink(), system_keyboard()};
}

void send_key(std::string_view key, bool down) {
    send_key(system_input_devices(), key, down);
}
void tap_key(std::string_view key, std::uint64_t hold_ms) {
    tap_key(system_input_devices(), key, hold_ms);
}
void press_key_combo(std::string_view combo, std::uint64_t hold_ms) {
    press_key_combo(system_input_devices(), combo, hold_ms);
}
void send_mouse_move_abs(std::int32_t x, std::int32_t y) {
    send_mouse_move_abs(system_input_devices(), x, y);
}
void send_button(std::string_view button, bool down) {
    send_button(system_input_devices(), button, down);
}
void click_button(std::string_view button, std::uint64_t hold_ms) {
    click_button(system_input_devices(), button, hold_ms);
}
void send_wheel(std::int32_t notches) {
    send_wheel(system_input_devices(), notches);
}

#ifndef _WIN32

namespace {

class NoDesktopSink final : public InputSink {
  public:
    void send(std::span<const InputRecord>) override {}
    // All zeros, which mouse_move_record treats as a desktop of one pixel.
    VirtualScreen virtual_screen() const override { return {}; }
    void sleep(std::chrono::nanoseconds duration) override { precise_sleep(duration); }
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

InputSink& system_input_sink() {
    // Created on the first call; C++ makes that initialisation thread-safe, and all callers share
    // the one sink.
    static NoDesktopSink sink;
    return sink;
}

#endif

}  // namespace tav
