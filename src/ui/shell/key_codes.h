#pragma once
// The toolkit's key indices: Windows virtual-key codes on every platform, so the shell
// and the headless tests feed the same keys. Pure.
#include "ui/imgui_inc.h"

namespace tav::ui::keys {

inline constexpr int backspace = 0x08, tab = 0x09, enter = 0x0D, shift = 0x10, control = 0x11, alt = 0x12,
                     escape = 0x1B, space = 0x20, page_up = 0x21, page_down = 0x22, end = 0x23, home = 0x24,
                     left = 0x25, up = 0x26, right = 0x27, down = 0x28, insert = 0x2D, del = 0x2E,
                     left_shift = 0xA0, right_shift = 0xA1, left_control = 0xA2, right_control = 0xA3,
                     left_alt = 0xA4, right_alt = 0xA5, left_win = 0x5B, right_win = 0x5C;

// Letters and digits are their upper-case ASCII codes.
constexpr int letter(char c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Fills io.KeyMap with these codes.
void install_key_map(ImGuiIO& io);

}  // namespace tav::ui::keys
