#pragma once
// Windows side of the keyboard seam: system_keyboard() (declared in
// keyboard_layout.h) is defined here over the wide Win32 calls, plus the live
// key state. Any thread.
#include <cstdint>

#include "input/keyboard_layout.h"

namespace tav {

// GetAsyncKeyState: the key is down at this moment.
bool async_key_down(std::uint16_t vk);

}  // namespace tav
