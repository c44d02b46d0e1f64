#include "hooks/hook_event.h"

namespace tav {

bool raw_key_has_own_name(std::uint16_t vk, bool extended) {
    if (vk >= 48 && vk <= 57) return true;    // digits
    if (vk >= 65 && vk <= 90) return true;    // letters
    if (vk >= 96 && vk <= 105) return true;   // keypad digits
    if (vk >= 112 && vk <= 135) return true;  // F1 to F24
    if ((vk == 17 || vk == 18) && extended) return true;
    switch (vk) {
        case 8: case 9: case 13:
        case 16: case 17: case 18: case 19: case 20:
        case 27:
        case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39: case 40:
        case 44: case 45: case 46:
        case 91: case 92: case 93:
        case 106: case 107:
        case 109: case 110: case 111:
        case 144: case 145:
        case 160: case 161: case 162: case 163: case 164: case 165:
        case 173: case 174: case 175: case 176: case 177: case 178: case 179:
            return true;
        default:
            return false;
    }
}

std::optional<HookEvent> mouse_message_event(std::uint32_t message, std::int32_t x, std::int32_t y,
                                             std::uint32_t mouse_data, bool injected) {
    switch (message) {
        case 0x200: return hook::MouseMove{injected, x, y};
        case 0x201: return hook::MouseButton{"left", true, injected, x, y};
        case 0x202: return hook::MouseButton{"left", false, injected, x, y};
        case 0x204: return hook::MouseButton{"right", true, injected, x, y};
        case 0x205: return hook::MouseButton{"right", false, injected, x, y};
        case 0x207: return hook::MouseButton{"middle", true, injected, x, y};
        case 0x208: return hook::MouseButton{"middle", false, injected, x, y};
        case 0x20A: {
            // The high word, sign-extended.
            const auto delta = static_cast<std::int16_t>(static_cast<std::uint16_t>(mouse_data >> 16));
            return hook::Wheel{injected, x, y, delta};
        }
        default: return std::nullopt;
    }
}

}  // namespace tav
