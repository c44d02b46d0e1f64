#include "input/keyboard_layout_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "input/key_names.h"
#include "steps/describe.h"
#include "support/fake_keyboard_layout.h"

namespace tav {
namespace {

constexpr WORD kUsLanguage = 0x0409;

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The US layout, whatever the machine's own layout is: the active one when it
// is US, else the one Windows loads for "00000409". None when the system
// cannot give one that behaves like US (checked on the Q and / keys, which
// move on AZERTY and German layouts).
std::optional<LayoutHandle> us_layout() {
    const KeyboardLayout& kb = system_keyboard();
    std::optional<LayoutHandle> candidates[] = {
        kb.thread_layout(),
        reinterpret_cast<LayoutHandle>(LoadKeyboardLayoutW(L"00000409", KLF_NOTELLSHELL)),
    };
    for (const auto& c : candidates) {
        if (!c || *c == 0) continue;
        if (LOWORD(*c) != kUsLanguage) continue;
        if (kb.vk_key_scan(u'q', *c) == 'Q' && kb.vk_key_scan(u'/', *c) == 0xBF) return c;
    }
    return std::nullopt;
}

TEST(SystemKeyboard, AnswersWithTheCurrentLayouts) {
    const KeyboardLayout& kb = system_keyboard();
    EXPECT_NE(kb.thread_layout(), 0U);
    // With or without a foreground window there is a layout to ask.
    EXPECT_NE(kb.foreground_layout(), 0U);
    // Every Latin layout types the ASCII letters and digits with plain keys.
    const LayoutHandle layout = kb.foreground_layout();
    for (char16_t c = u'0'; c <= u'9'; ++c) {
        EXPECT_EQ(kb.vk_key_scan(c, layout) & 0xFF, c) << static_cast<int>(c);
    }
    EXPECT_EQ(kb.map_virtual_key('A', KeyMapType::VkToChar, layout), static_cast<std::uint32_t>('A'));
    EXPECT_EQ(kb.map_virtual_key(VK_RETURN, KeyMapType::VkToChar, layout), static_cast<std::uint32_t>('\r'));
}

TEST(SystemKeyboard, UsLayoutCalls) {
    const auto us = us_layout();
    if (!us) GTEST_SKIP() << "no US layout on this system";
    const KeyboardLayout& kb = system_keyboard();
    EXPECT_EQ(kb.vk_key_scan(u'a', *us), 0x41);
    EXPECT_EQ(kb.vk_key_scan(u'A', *us), 0x141);
    EXPECT_EQ(kb.vk_key_scan(u'!', *us), 0x131);
    EXPECT_EQ(kb.vk_key_scan(u'?', *us), 0x1BF);
    EXPECT_EQ(kb.vk_key_scan(u'한', *us), -1);
    EXPECT_EQ(kb.map_virtual_key('A', KeyMapType::VkToVsc, *us), 0x1EU);
    EXPECT_EQ(kb.map_virtual_key(VK_OEM_2, KeyMapType::VkToChar, *us), static_cast<std::uint32_t>('/'));
    EXPECT_EQ(kb.map_virtual_key(VK_SPACE, KeyMapType::VkToChar, *us), static_cast<std::uint32_t>(' '));

    KeyStateArray state{};
    char16_t buf[5] = {};
    EXPECT_EQ(kb.to_unicode(VK_OEM_2, 0x35, state, buf, 4, *us), 1);
    EXPECT_EQ(buf[0], u'/');
    state[VK_SHIFT] = 0x80;
    EXPECT_EQ(kb.to_unicode(VK_OEM_2, 0x35, state, buf, 4, *us), 1);
    EXPECT_EQ(buf[0], u'?');
    state = {};
    state[VK_CONTROL] = 0x80;
    EXPECT_EQ(kb.to_unicode(VK_OEM_4, 0x1A, state, buf, 4, *us), 1);
    EXPECT_EQ(buf[0], u'\x1b');
}

TEST(SystemKeyboard, UsFakeMatchesTheRealUsLayout) {
    const auto us = us_layout();
    if (!us) GTEST_SKIP() << "no US layout on this system";
    const KeyboardLayout& real = system_keyboard();
    const auto fake = testing::FakeKeyboardLayout::us();
    const LayoutHandle fake_layout = testing::kUsLayout;
    std::u16string differ;
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        if (fake.vk_key_scan(c, fake_layout) != real.vk_key_scan(c, *us)) differ.push_back(c);
    }
    // Wine builds its layouts from the X server's key map, and the bare
    // Xvfb map lacks the parentheses and puts "<" on the 102nd key; Windows
    // itself must agree on every character.
    if (running_under_wine()) {
        std::erase_if(differ, [](char16_t c) { return c == u'(' || c == u')' || c == u'<'; });
    }
    EXPECT_EQ(differ, u"");
    for (std::uint32_t vk : {0x08U, 0x09U, 0x0DU, 0x20U, 0xBAU, 0xBBU, 0xBCU, 0xBDU, 0xBEU, 0xBFU, 0xC0U,
                             0xDBU, 0xDCU, 0xDDU, 0xDEU}) {
        EXPECT_EQ(fake.map_virtual_key(vk, KeyMapType::VkToChar, fake_layout),
                  real.map_virtual_key(vk, KeyMapType::VkToChar, *us))
            << "vk " << vk;
    }
    for (std::uint32_t vk = 'A'; vk <= 'Z'; ++vk) {
        EXPECT_EQ(fake.map_virtual_key(vk, KeyMapType::VkToChar, fake_layout),
                  real.map_virtual_key(vk, KeyMapType::VkToChar, *us));
        EXPECT_EQ(fake.map_virtual_key(vk, KeyMapType::VkToVsc, fake_layout),
                  real.map_virtual_key(vk, KeyMapType::VkToVsc, *us));
    }
    for (std::uint32_t vk = '0'; vk <= '9'; ++vk) {
        EXPECT_EQ(fake.map_virtual_key(vk, KeyMapType::VkToVsc, fake_layout),
                  real.map_virtual_key(vk, KeyMapType::VkToVsc, *us));
    }
}

TEST(SystemKeyboard, KeyNamesAndLabelsThroughTheRealLayout) {
    // Only what holds on every Latin layout: letters and digits keep their keys.
    EXPECT_EQ(key_name_to_vk("q"), 'Q');
    EXPECT_EQ(key_name_to_vk("5"), '5');
    EXPECT_EQ(key_display_label("vk:65"), "A");
    EXPECT_EQ(key_display_label("vk:13"), "vk:13");
    EXPECT_EQ(key_display_label("vk:32"), "vk:32");
    EXPECT_EQ(format_key_combo_label("ctrl+alt+vk:66"), "Ctrl+Alt+B");
    Json step = Json::object();
    step["type"] = "key";
    step["key"] = "vk:67";
    EXPECT_EQ(describe_step(step), "키보드 [C] 누르고 떼기");

    const LayoutHandle current = system_keyboard().foreground_layout();
    if (LOWORD(current) == kUsLanguage && us_layout() == current) {
        EXPECT_EQ(key_name_to_vk("!"), '1');
        EXPECT_EQ(key_name_to_vk("/"), VK_OEM_2);
        EXPECT_EQ(key_display_label("vk:191"), "/");
    }
}

void send_key(WORD vk, bool down, bool extended = false) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
    SendInput(1, &in, sizeof(INPUT));
}

TEST(SystemKeyboard, HeldKeyScanSeesInjectedKeys) {
    // Right Ctrl and the keypad 7 held down: the capture's scan finds exactly
    // those, in scan order.
    send_key(VK_RCONTROL, true, true);
    send_key(VK_NUMPAD7, true);
    Sleep(50);
    HeldKeyScan scan = key_capture_scan();
    std::vector<std::uint16_t> held;
    while (const auto vk = first_held_key(scan, async_key_down)) held.push_back(*vk);
    send_key(VK_NUMPAD7, false);
    send_key(VK_RCONTROL, false, true);
    Sleep(50);
    EXPECT_EQ(held, (std::vector<std::uint16_t>{VK_NUMPAD7, VK_RCONTROL}));

    scan = key_capture_scan();
    EXPECT_EQ(first_held_key(scan, async_key_down), std::nullopt);
}

}  // namespace
}  // namespace tav
