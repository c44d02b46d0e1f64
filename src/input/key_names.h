#pragma once
// The key-combo grammar: key names and virtual-key codes both ways, modifier
// groups, splitting and building combo texts, display labels, and the
// held-key scan of the key capture. Pure functions; any thread.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "input/keyboard_layout.h"

namespace tav {

// The key text's virtual-key code: aliases, the key table, "vk:N", "f1"-"f24",
// one ASCII letter or digit, "num0"-"num9", else one character the current
// layout can type. The overload without a keyboard asks system_keyboard().
std::optional<std::uint16_t> key_name_to_vk(std::string_view key, const KeyboardLayout& keyboard);
std::optional<std::uint16_t> key_name_to_vk(std::string_view key);

// The name of a code ("a", "7", "num3", "f5", "shift", "ctrl_r" ...), or none;
// callers fall back to "vk:{}".
std::optional<std::string> vk_to_key_name(std::uint16_t vk, bool extended);

// "ctrl", "alt", "shift" or "win" for a modifier key name, else none.
std::optional<std::string_view> modifier_group(std::string_view key);

struct KeyComboParts {
    std::vector<std::string_view> modifiers;  // leading group names, as written
    std::string_view main_key;                // the rest; may be empty
};

// Views into `combo`: valid only while it lives.
KeyComboParts split_key_combo(std::string_view combo);

// The group names of the held keys in the order ctrl, alt, shift, win, each
// once and followed by "+", then the main key. Names of no group are ignored.
template <std::ranges::input_range Held>
requires std::convertible_to<std::ranges::range_reference_t<Held>, std::string_view> std::string
build_key_combo(const Held& held, std::string_view main_key);

std::string key_display_label(std::string_view key, const KeyboardLayout& keyboard);
std::string key_display_label(std::string_view key);

// Each modifier's label, then the main key's, joined with "+"
// ("ctrl+alt+1" gives "Ctrl+Alt+1").
std::string format_key_combo_label(std::string_view combo, const KeyboardLayout& keyboard);
std::string format_key_combo_label(std::string_view combo);

// An inclusive code range consumed upward; `first` moves as codes are taken.
struct KeyCodeRange {
    std::uint16_t first = 1;
    std::uint16_t last = 0;
    bool exhausted = false;
};

// A resumable scan: the list from `position` on, then `range1`, then `range2`.
struct HeldKeyScan {
    std::vector<std::uint16_t> list;
    std::size_t position = 0;
    KeyCodeRange range1;
    KeyCodeRange range2;
};

// The keys the key capture looks for besides ordinary key messages: Pause,
// Caps Lock, Print Screen, the Windows and menu keys, Num Lock, Scroll Lock,
// the keypad, and the left and right Shift, Ctrl and Alt keys.
HeldKeyScan key_capture_scan();

// The next code of the scan for which `key_down` is true, leaving the scan
// just after it; none once the scan is used up. The Windows caller passes
// async_key_down (keyboard_layout_win.h).
std::optional<std::uint16_t> first_held_key(HeldKeyScan& scan,
                                            const std::function<bool(std::uint16_t)>& key_down);

// An unsigned decimal number as key texts write it: an optional single "+",
// then ASCII digits only, at most `max`.
std::optional<std::uint32_t> parse_key_number(std::string_view text, std::uint32_t max);

// --- implementation of the template ---------------------------------------

template <std::ranges::input_range Held>
requires std::convertible_to<std::ranges::range_reference_t<Held>, std::string_view> std::string
build_key_combo(const Held& held, std::string_view main_key) {
    std::string out;
    for (const std::string_view group : {"ctrl", "alt", "shift", "win"}) {
        for (const auto& name : held) {
            if (modifier_group(std::string_view(name)) == group) {
                out.append(group);
                out.push_back('+');
                break;
            }
        }
    }
    out.append(main_key);
    return out;
}

}  // namespace tav
