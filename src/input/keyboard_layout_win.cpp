/*
 * Answers each question about keyboard layouts with one Win32 call, turning the integer handle
 * into an HKL on the way in and back on the way out. The object holds no state, so one shared
 * instance serves the whole process and the layout travels with each mapping call.
 */
#include "input/keyboard_layout_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace tav {

namespace {

HKL to_hkl(LayoutHandle layout) {
    return reinterpret_cast<HKL>(layout);
}
LayoutHandle from_hkl(HKL hkl) {
    return reinterpret_cast<LayoutHandle>(hkl);
}

class WinKeyboard final : public KeyboardLayout {
  public:
    LayoutHandle foreground_layout() const override {
        // With no foreground window the thread id is 0, which names the
        // calling thread's own layout: a sound fallback.
        const DWORD thread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
        return from_hkl(GetKeyboardLayout(thread));
    }

    LayoutHandle thread_layout() const override { return from_hkl(GetKeyboardLayout(0)); }

    std::int16_t vk_key_scan(char16_t ch, LayoutHandle layout) const override {
        return VkKeyScanExW(static_cast<WCHAR>(ch), to_hkl(layout));
    }

    std::uint32_t map_virtual_key(std::uint32_t code, KeyMapType type, LayoutHandle layout) const override {
        return MapVirtualKeyExW(code, static_cast<UINT>(type), to_hkl(layout));
    }

    int to_unicode(std::uint32_t vk, std::uint32_t scan, const KeyStateArray& key_state,
                   std::span<char16_t> out, std::uint32_t flags, LayoutHandle layout) const override {
        // A caller with no room for output gets the "no character" answer, and the system call is
        // not made with a zero-length buffer.
        if (out.empty()) return 0;
        return ToUnicodeEx(vk, scan, key_state.data(), reinterpret_cast<LPWSTR>(out.data()),
                           static_cast<int>(out.size()), flags, to_hkl(layout));
    }
};

}  // namespace

const KeyboardLayout& system_keyboard() {
    static const WinKeyboard keyboard;
    return keyboard;
}

bool async_key_down(std::uint16_t vk) {
    // Bit 0x8000 means down now. The low bit tells of an earlier press and is masked off, so
    // 0x8001 gives true and 0x0001 gives false.
    return (static_cast<std::uint16_t>(GetAsyncKeyState(vk)) & 0x8000U) != 0;
}

}  // namespace tav
