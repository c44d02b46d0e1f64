#pragma once
// Live input as the hooks thread reports it: raw keys from the hook
// procedures to the key translator, named keys and mouse events from the
// translator to the engine loop. Plain values; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tav {

namespace hook {

// `injected`: some program synthesised the input (SendInput and the like),
// this program's macros and auto-fire included.
struct Key {
    std::string name;  // key text
    bool down = false;
    bool injected = false;
    // For a key-down the user typed: the modifier groups (kMod* bits) the
    // user held as it went down, taken in input order on the hooks' side so
    // that neither a late engine nor a macro's synthesised modifiers change
    // it. None for injected keys, key-ups and events of unknown origin.
    std::optional<std::uint8_t> held_modifiers;

    friend bool operator==(const Key&, const Key&) = default;
};

struct MouseButton {
    std::string button;  // "left", "right" or "middle"
    bool down = false;
    bool injected = false;
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const MouseButton&, const MouseButton&) = default;
};

struct MouseMove {
    bool injected = false;
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const MouseMove&, const MouseMove&) = default;
};

// delta: +120 per notch away from the user, -120 toward.
struct Wheel {
    bool injected = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t delta = 0;

    friend bool operator==(const Wheel&, const Wheel&) = default;
};

// Modifier bits of RawKey.
inline constexpr std::uint8_t kModShift = 0x01;
inline constexpr std::uint8_t kModCtrl = 0x02;
inline constexpr std::uint8_t kModAlt = 0x04;
inline constexpr std::uint8_t kModWin = 0x08;

// Only from the hooks thread to the key translator.
struct RawKey {
    std::uint16_t vk = 0;
    std::uint32_t scan = 0;
    bool extended = false;
    bool down = false;
    bool injected = false;
    std::uint8_t modifiers = 0;  // kModShift | kModCtrl | kModAlt, read only for unnamed keys
    // Every modifier group down at the hook (kMod* bits), synthesised input
    // included: the keyboard's state as this key arrives.
    std::uint8_t keyboard_modifiers = 0;

    friend bool operator==(const RawKey&, const RawKey&) = default;
};

}  // namespace hook

using HookEvent = std::variant<hook::Key, hook::MouseButton, hook::MouseMove, hook::Wheel, hook::RawKey>;

// The kMod* bit of a modifier group ("ctrl", "alt", "shift", "win"); 0 for
// anything else.
[[nodiscard]] std::uint8_t modifier_group_bit(std::string_view group);

// Keys that have a name of their own, whatever Shift, Ctrl and Alt do: their
// modifier state is not read in the hook procedure.
[[nodiscard]] bool raw_key_has_own_name(std::uint16_t vk, bool extended);

// The event of one low-level mouse message (WM_MOUSEMOVE, the left, right and
// middle button messages, WM_MOUSEWHEEL); none for every other message.
// `mouse_data` is the hook record's mouseData, whose high word is the wheel
// distance.
[[nodiscard]] std::optional<HookEvent> mouse_message_event(std::uint32_t message, std::int32_t x,
                                                           std::int32_t y, std::uint32_t mouse_data,
                                                           bool injected);

// Flags of the low-level keyboard hook record, as RawKey reads them.
inline constexpr std::uint32_t kLlkhfExtended = 0x01;
inline constexpr std::uint32_t kLlkhfInjected = 0x10;
inline constexpr std::uint32_t kLlkhfUp = 0x80;
// Flag of the low-level mouse hook record.
inline constexpr std::uint32_t kLlmhfInjected = 0x01;

}  // namespace tav
