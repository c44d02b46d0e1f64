#pragma once
// The seam to the system's keyboard layouts: character to key, key to
// character and scan code, and key translation, each in a layout named by a
// handle. The Windows build answers with the real calls; tests use the fakes
// of fake_keyboard_layout.h. Implementations are stateless; any thread.
#include <array>
#include <cstdint>
#include <span>

namespace tav {

// Opaque layout handle (an HKL on Windows). 0 means "no layout".
using LayoutHandle = std::uintptr_t;

// Map types of the key-mapping call, numbered as Windows numbers them.
enum class KeyMapType : std::uint32_t {
    VkToVsc = 0,
    VscToVk = 1,
    VkToChar = 2,
    VscToVkEx = 3,
    VkToVscEx = 4,
};

// 256 key-state bytes indexed by virtual-key code; bit 0x80 marks a key as down.
using KeyStateArray = std::array<std::uint8_t, 256>;

class KeyboardLayout {
  public:
    virtual ~KeyboardLayout() = default;

    // The layout of the thread that owns the foreground window, read now
    // (the "current layout" of key names, input and the key translator).
    [[nodiscard]] virtual LayoutHandle foreground_layout() const = 0;

    // The calling thread's own layout.
    [[nodiscard]] virtual LayoutHandle thread_layout() const = 0;

    // VkKeyScanExW: low byte the virtual-key code, high byte the shift state
    // (1 Shift, 2 Ctrl, 4 Alt); -1 when the layout cannot type the character.
    [[nodiscard]] virtual std::int16_t vk_key_scan(char16_t ch, LayoutHandle layout) const = 0;

    // MapVirtualKeyExW; 0 when there is no mapping. For VkToChar a dead key
    // has the top bit set.
    [[nodiscard]] virtual std::uint32_t map_virtual_key(std::uint32_t code, KeyMapType type,
                                                        LayoutHandle layout) const = 0;

    // ToUnicodeEx: fills `out` and returns the number of UTF-16 units, 0 for
    // no character, a negative number for a dead key (its character written).
    // Flag bit 4 leaves the keyboard state, dead keys included, untouched.
    [[nodiscard]] virtual int to_unicode(std::uint32_t vk, std::uint32_t scan, const KeyStateArray& key_state,
                                         std::span<char16_t> out, std::uint32_t flags,
                                         LayoutHandle layout) const = 0;
};

// The process's keyboard: the real system calls in the Windows build; in the
// native build, where there is no keyboard, a layout that types nothing and
// maps nothing.
const KeyboardLayout& system_keyboard();

}  // namespace tav
