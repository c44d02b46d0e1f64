#include "input/keyboard_layout.h"

#ifndef _WIN32

namespace tav {

namespace {

// The native build runs only tests and tools: there is no desktop keyboard,
// so every question about a layout is answered with "nothing".
class NoKeyboard final : public KeyboardLayout {
  public:
    LayoutHandle foreground_layout() const override { return 0; }
    LayoutHandle thread_layout() const override { return 0; }
    std::int16_t vk_key_scan(char16_t, LayoutHandle) const override { return -1; }
    std::uint32_t map_virtual_key(std::uint32_t, KeyMapType, LayoutHandle) const override { return 0; }
    int to_unicode(std::uint32_t, std::uint32_t, const KeyStateArray&, std::span<char16_t>, std::uint32_t,
                   LayoutHandle) const override {
        return 0;
    }
};

}  // namespace

const KeyboardLayout& system_keyboard() {
    static const NoKeyboard keyboard;
    return keyboard;
}

}  // namespace tav

#endif
