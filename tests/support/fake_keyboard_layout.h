#pragma once
// Keyboard layouts for tests: a table-driven KeyboardLayout with a US layout
// and a Korean (2-set) layout, either of which can be the foreground or the
// calling thread's layout. Queries with a layout it does not hold answer
// "nothing", so a test sees when code asks the wrong layout.
#include <cstdint>
#include <map>
#include <utility>

#include "input/keyboard_layout.h"

namespace tav::testing {

// The handles Windows gives these layouts.
inline constexpr LayoutHandle kUsLayout = 0x04090409;
inline constexpr LayoutHandle kKoreanLayout = 0x04120412;

struct FakeLayoutTables {
    std::map<char16_t, std::int16_t> char_to_vk;        // VkKeyScanExW results
    std::map<std::uint16_t, std::uint16_t> vk_to_scan;  // extended keys carry 0xE0 in the high byte
    std::map<std::uint16_t, std::pair<char16_t, char16_t>> typed;  // without and with Shift
    std::map<std::uint16_t, char16_t> dead_keys;                   // accent keys: typed only as a dead key
};

// US English: letters, digits, the punctuation keys, the keypad and the
// usual control keys.
FakeLayoutTables us_layout_tables();

// Korean 2-set (Hangul) as the layout itself answers: the keys type Latin
// letters as on the US layout, because Hangul comes from the input method,
// which these calls never see; no Hangul character can be typed by a key; the
// Hangul (21) and Hanja (25) keys exist but type nothing.
FakeLayoutTables korean_layout_tables();

class FakeKeyboardLayout final : public KeyboardLayout {
  public:
    FakeKeyboardLayout() = default;

    // One layout, foreground and thread alike.
    static FakeKeyboardLayout us();
    static FakeKeyboardLayout korean();

    void add_layout(LayoutHandle handle, FakeLayoutTables tables);
    void set_foreground_layout(LayoutHandle handle) { foreground_ = handle; }
    void set_thread_layout(LayoutHandle handle) { thread_ = handle; }

    LayoutHandle foreground_layout() const override;
    LayoutHandle thread_layout() const override { return thread_; }
    std::int16_t vk_key_scan(char16_t ch, LayoutHandle layout) const override;
    std::uint32_t map_virtual_key(std::uint32_t code, KeyMapType type, LayoutHandle layout) const override;
    int to_unicode(std::uint32_t vk, std::uint32_t scan, const KeyStateArray& key_state,
                   std::span<char16_t> out, std::uint32_t flags, LayoutHandle layout) const override;

    // How often the foreground layout was read (it must be read at each call).
    int foreground_reads() const { return foreground_reads_; }

  private:
    const FakeLayoutTables* find(LayoutHandle handle) const;

    std::map<LayoutHandle, FakeLayoutTables> layouts_;
    LayoutHandle foreground_ = 0;
    LayoutHandle thread_ = 0;
    mutable int foreground_reads_ = 0;
};

}  // namespace tav::testing
