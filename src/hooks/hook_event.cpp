/*
 * Stateless lookups that turn Windows key codes, modifier group names and mouse messages into the
 * program's own input values. Anything unrecognised gives a neutral answer: no bit, false or no
 * event.
 */
#include "hooks/hook_event.h"

#include <algorithm>
#include <array>

namespace tav {

namespace {

// The codes of the key table (a name each, whatever the modifiers).
constexpr std::array<std::uint16_t, 44> kKeyTableCodes = {
    8,   9,   13,  16,  17,  18,  19,  20,  27,  32,  33,  34,  35,  36,  37,
    38,  39,  40,  44,  45,  46,  91,  92,  93,  106, 107, 109, 110, 111, 144,
    145, 160, 161, 162, 163, 164, 165, 173, 174, 175, 176, 177, 178, 179,
};

}  // namespace

// The match is exact and case-sensitive. The 0 for an unknown group adds nothing when callers OR
// the bits together.
std::uint8_t modifier_group_bit(std::string_view group) {
    if (group == "ctrl") return hook::kModCtrl;
    if (group == "alt") return hook::kModAlt;
    if (group == "shift") return hook::kModShift;
    if (group == "win") return hook::kModWin;
    return 0;
}

// The ranges are tested first and the table catches the rest. Code 65 passes as a letter and 13
// through the table, while 186 is in neither and gives false, so its modifier state matters.
bool raw_key_has_own_name(std::uint16_t vk, bool extended) {
    if (vk >= 48 && vk <= 57) return true;    // digits
    if (vk >= 65 && vk <= 90) return true;    // letters
    if (vk >= 96 && vk <= 105) return true;   // keypad digits
    if (vk >= 112 && vk <= 135) return true;  // F1 to F24
    if ((vk == 17 || vk == 18) && extended) return true;
    return std::ranges::find(kKeyTableCodes, vk) != kKeyTableCodes.end();
}

// The braces fill fields in declaration order: a button takes its name and direction before the
// injected flag, whereas moves and wheel events start with that flag.
std::optional<HookEvent> mouse_message_event(std::uint32_t message, std::int32_t x, std::int32_t y,
                                             std::uint32_t mouse_data, bool injected) {
    switch (message) {
        case 0x200:
            return hook::MouseMove{injected, x, y};
        case 0x201:
            return hook::MouseButton{"left", true, injected, x, y};
        case 0x202:
            return hook::MouseButton{"left", false, injected, x, y};
        case 0x204:
            return hook::MouseButton{"right", true, injected, x, y};
        case 0x205:
            return hook::MouseButton{"right", false, injected, x, y};
        case 0x207:
            return hook::MouseButton{"middle", true, injected, x, y};
        case 0x208:
            return hook::MouseButton{"middle", false, injected, x, y};
        case 0x20A: {
            // The high word, sign-extended.
            const auto delta = static_cast<std::int16_t>(static_cast<std::uint16_t>(mouse_data >> 16));
            // A mouse_data of 0xFF880000 has the high word 0xFF88, which becomes -120; without the
            // signed cast it would read as 65416. 0x00780000 gives 120.
            return hook::Wheel{injected, x, y, delta};
        }
        // Side buttons (0x20B) and the horizontal wheel (0x20E) end up here as well.
        default:
            return std::nullopt;
    }
}

}  // namespace tav
