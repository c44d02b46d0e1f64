/*
 * Checks the conversions between key texts, virtual-key codes and display labels, the splitting
 * and building of key combinations, and the scan for held keys. Names turn into codes and codes
 * back into names, and tests run both directions against each other, as they do for building and
 * splitting combinations. Where a text is a plain character or a label depends on what a key
 * prints, a fake keyboard layout supplies the answer, and tests swap layouts to show which results
 * depend on it. The held-key scan keeps its position between calls, so the order of its calls
 * matters.
 */
#include "input/key_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fake_keyboard_layout.h"

namespace tav {
namespace {

using testing::FakeKeyboardLayout;
using testing::FakeLayoutTables;

// An empty vk means the text names no key. That differs from code 0, which "vk:0" yields as a real
// result.
struct NameCase {
    std::string key;
    std::optional<std::uint16_t> vk;
};

// The layout is a parameter so that one table can run against several layouts and show that the
// results do not change.
void expect_codes(const std::vector<NameCase>& cases, const KeyboardLayout& keyboard) {
    for (const auto& c : cases) {
        EXPECT_EQ(key_name_to_vk(c.key, keyboard), c.vk) << "key text \"" << c.key << "\"";
    }
}

TEST(KeyNameToVk, NamesAliasesAndNumberForms) {
    // The forms overlap, so their limits matter. "f" alone is the letter, 70, while "f" with a
    // number from 1 to 24 is 111 plus that number: "f01" gives 112 and "f+3" gives 114. Keypad
    // digits are 96 plus the digit, so "num7" is 103, and "num10" is no key. Numbers are decimal
    // and may have leading zeros or one plus sign, but no space.
    const std::vector<NameCase> cases = {
        // Aliases come before the table: "shift" is the left Shift, never 16.
        {"shift", 160},
        {"shift_l", 160},
        {"shift_r", 161},
        {"win", 91},
        {"cmd_l", 91},
        {"cmd", 91},
        {"cmd_r", 92},
        {"alt_r", 165},
        {"alt_gr", 165},
        {"ctrl", 17},
        {"alt", 18},
        {"ctrl_l", 162},
        {"ctrl_r", 163},
        {"alt_l", 164},
        {"backspace", 8},
        {"enter", 13},
        {"esc", 27},
        {"space", 32},
        {"pause", 19},
        {"print_screen", 44},
        {"delete", 46},
        {"menu", 93},
        {"num_lock", 144},
        {"scroll_lock", 145},
        {"media_play_pause", 179},
        {"media_volume_mute", 173},
        // "vk:" takes any 16-bit number and decides alone.
        {"vk:65", 65},
        {"vk:+65", 65},
        {"vk:0", 0},
        {"vk:65535", 65535},
        {"vk:007", 7},
        {"vk:65536", std::nullopt},
        {"vk:-1", std::nullopt},
        {"vk:", std::nullopt},
        {"vk:+", std::nullopt},
        {"vk:1a", std::nullopt},
        {"vk:++1", std::nullopt},
        {"vk: 1", std::nullopt},
        {"vk:99999999999999999999", std::nullopt},
        // Function keys.
        {"f1", 112},
        {"f12", 123},
        {"f24", 135},
        {"f01", 112},
        {"f+3", 114},
        {"f0", std::nullopt},
        {"f25", std::nullopt},
        {"f65535", std::nullopt},
        {"f", 70},
        {"fa", std::nullopt},
        {"f-1", std::nullopt},
        {"f+", std::nullopt},
        // Single letters and digits, keypad digits and operators.
        {"a", 65},
        {"A", 65},
        {"z", 90},
        {"Z", 90},
        {"7", 55},
        {"0", 48},
        {"num0", 96},
        {"num7", 103},
        {"num9", 105},
        {"num*", 106},
        {"num+", 107},
        {"num-", 109},
        {"num.", 110},
        {"num/", 111},
        {"num", std::nullopt},
        {"num10", std::nullopt},
        {"numa", std::nullopt},
        // Comparisons are exact: upper-case words are no names.
        {"F1", std::nullopt},
        {"Enter", std::nullopt},
        {"Shift", std::nullopt},
        {"VK:65", std::nullopt},
        {"", std::nullopt},
        {"ab", std::nullopt},
        {"ctrl+a", std::nullopt},
        {" a", std::nullopt},
    };
    expect_codes(cases, FakeKeyboardLayout::us());
    // None of these forms asks the layout.
    expect_codes(cases, FakeKeyboardLayout{});
}

TEST(KeyNameToVk, OtherCharactersComeFromTheForegroundLayout) {
    // A layout answers with the key in the low byte and the shift state in the high byte. On a US
    // layout "!" is Shift and the 1 key, 0x0131, of which 0x31 = 49 remains. Space is found as a
    // character here and as the name "space" in the other table, with the same code 32.
    const std::vector<NameCase> us = {
        {"!", 49},  // the shift state is dropped: the 1 key
        {"/", 191},
        {"?", 191},
        {";", 186},
        {"[", 219},
        {"\\", 220},
        {"`", 192},
        {" ", 32},
        {"é", std::nullopt},
        {"ㄱ", std::nullopt},
        {"한", std::nullopt},
        {"😀", std::nullopt},     // above U+FFFF
        {"\xff", std::nullopt},  // not UTF-8
        {"!!", std::nullopt},
    };
    expect_codes(us, FakeKeyboardLayout::us());

    // The Korean layout types the same keys; Hangul comes from the input
    // method and has no key of its own.
    expect_codes(us, FakeKeyboardLayout::korean());

    // With no layout at all, even an ordinary sign has no code, and the lookup must return empty
    // and not fall back to US keys.
    FakeKeyboardLayout none;
    expect_codes({{"!", std::nullopt}, {"/", std::nullopt}}, none);
}

TEST(KeyNameToVk, AsksTheLayoutOfTheMomentNotTheThreads) {
    // The two layouts give opposite answers, so a wrong choice shows. Under the thread's US layout
    // "é" would have no code and "/" would be 191; the first two checks expect the reverse. The
    // accent table holds nothing but "é".
    FakeLayoutTables accent;
    accent.char_to_vk[u'é'] = 0x32;  // the 2 key of a French layout
    FakeKeyboardLayout keyboard;
    keyboard.add_layout(testing::kUsLayout, testing::us_layout_tables());
    keyboard.add_layout(0x040C040C, accent);
    keyboard.set_thread_layout(testing::kUsLayout);
    keyboard.set_foreground_layout(0x040C040C);

    EXPECT_EQ(key_name_to_vk("é", keyboard), 0x32);
    EXPECT_EQ(key_name_to_vk("/", keyboard), std::nullopt);
    keyboard.set_foreground_layout(testing::kUsLayout);
    EXPECT_EQ(key_name_to_vk("é", keyboard), std::nullopt);
    EXPECT_EQ(key_name_to_vk("/", keyboard), 191);
    // Four lookups must make exactly four reads. A remembered layout would give fewer, and a
    // second read within one lookup could mix two layouts if the user switches in between.
    EXPECT_EQ(keyboard.foreground_reads(), 4);
}

TEST(VkToKeyName, NamesEveryCodeOnce) {
    struct Case {
        std::uint16_t vk;
        bool extended;
        std::optional<std::string> name;
    };
    // The extended flag decides the side for the generic codes 17 and 18, so 17 with the flag is
    // "ctrl_r". Codes that already name a side, such as 163, give the same name with or without
    // it. Codes without a fixed name, such as 186, whose character depends on the layout, give no
    // name.
    const Case cases[] = {
        {16, false, "shift"},
        {160, false, "shift"},
        {161, false, "shift_r"},
        {17, false, "ctrl"},
        {17, true, "ctrl_r"},
        {162, false, "ctrl_l"},
        {163, false, "ctrl_r"},
        {163, true, "ctrl_r"},
        {18, false, "alt"},
        {18, true, "alt_gr"},
        {164, false, "alt_l"},
        {165, false, "alt_gr"},
        {91, false, "cmd"},
        {91, true, "cmd"},
        {92, true, "cmd_r"},
        {93, false, "menu"},
        {65, false, "a"},
        {65, true, "a"},
        {90, false, "z"},
        {48, false, "0"},
        {57, false, "9"},
        {96, false, "num0"},
        {105, false, "num9"},
        {106, false, "num*"},
        {111, false, "num/"},
        {108, false, std::nullopt},  // the keypad separator has no name
        {112, false, "f1"},
        {123, false, "f12"},
        {135, false, "f24"},
        {136, false, std::nullopt},
        {13, true, "enter"},
        {46, true, "delete"},
        {179, false, "media_play_pause"},
        {0, false, std::nullopt},
        {21, false, std::nullopt},
        {25, false, std::nullopt},
        {229, false, std::nullopt},
        {186, false, std::nullopt},
        {65535, false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vk_to_key_name(c.vk, c.extended), c.name) << c.vk << " extended " << c.extended;
    }
}

TEST(VkToKeyName, EveryNameSendsItsCodeAgain) {
    // What the key translator names, key steps and hotkeys send back: only the
    // generic Shift (16) comes back as the left Shift (160).
    const auto keyboard = FakeKeyboardLayout::us();
    int named = 0;
    // The counter is 32 bits wide on purpose: a 16-bit one would wrap from 65535 to 0 and the loop
    // would never end.
    for (std::uint32_t vk = 0; vk <= 0xFFFF; ++vk) {
        const auto name = vk_to_key_name(static_cast<std::uint16_t>(vk), false);
        if (!name) continue;
        ++named;
        const std::uint16_t want = vk == 16 ? 160 : static_cast<std::uint16_t>(vk);
        EXPECT_EQ(key_name_to_vk(*name, keyboard), want) << *name;
    }
    // The sum is 26 letters, 10 digits, 10 keypad digits, 24 function keys and 44 other names, 114
    // in all. Giving a name to one more code changes this number, so it has to be updated with the
    // table.
    EXPECT_EQ(named, 26 + 10 + 10 + 24 + 44);
    // The loop passes false for the extended flag, so the right-hand names are checked here: 17
    // becomes "ctrl_r" and then 163, 18 becomes "alt_gr" and then 165.
    EXPECT_EQ(key_name_to_vk(*vk_to_key_name(17, true), keyboard), 163);
    EXPECT_EQ(key_name_to_vk(*vk_to_key_name(18, true), keyboard), 165);
}

TEST(ModifierGroup, GroupsSideSpecificNames) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"ctrl", "ctrl"},       {"ctrl_l", "ctrl"},   {"ctrl_r", "ctrl"},      {"alt", "alt"},
        {"alt_l", "alt"},       {"alt_r", "alt"},     {"alt_gr", "alt"},       {"shift", "shift"},
        {"shift_l", "shift"},   {"shift_r", "shift"}, {"win", "win"},          {"cmd", "win"},
        {"cmd_l", "win"},       {"cmd_r", "win"},     {"Ctrl", std::nullopt},  {"a", std::nullopt},
        {"menu", std::nullopt}, {"", std::nullopt},   {"vk:17", std::nullopt},
    };
    for (const auto& [key, group] : cases) {
        const auto got = modifier_group(key);
        // The result is copied into an optional string so that both sides have the same type and
        // an empty result compares as empty.
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, group) << key;
    }
}

TEST(SplitKeyCombo, TakesOnlyLeadingGroupNames) {
    struct Case {
        std::string combo;
        std::vector<std::string> modifiers;
        std::string main_key;
    };
    // Splitting takes a modifier while the text before the next plus is exactly ctrl, alt, shift
    // or win, and leaves the rest whole. For "ctrl+num+" it takes "ctrl", then stops at "num", so
    // the main key keeps its own plus. For "ctrl++" the rest is "+", with nothing before the plus.
    // Side names such as "ctrl_l" stop it at once, although modifier_group knows them.
    const Case cases[] = {
        {"ctrl+alt+delete", {"ctrl", "alt"}, "delete"},
        {"ctrl++", {"ctrl"}, "+"},
        {"ctrl+num+", {"ctrl"}, "num+"},
        {"ctrl_l+a", {}, "ctrl_l+a"},
        {"cmd+a", {}, "cmd+a"},
        {"", {}, ""},
        {"pause", {}, "pause"},
        {"+", {}, "+"},
        {"ctrl+", {"ctrl"}, ""},
        {"win+shift+s", {"win", "shift"}, "s"},  // kept as written
        {"ctrl+alt+shift+win+f5", {"ctrl", "alt", "shift", "win"}, "f5"},
        {"ctrl+a+b", {"ctrl"}, "a+b"},
        {"Ctrl+a", {}, "Ctrl+a"},
    };
    for (const auto& c : cases) {
        const KeyComboParts parts = split_key_combo(c.combo);
        // The modifiers are string views, copied into strings here to compare with the table. The
        // combination's text should outlive the parts, as the views may point into it.
        const std::vector<std::string> got(parts.modifiers.begin(), parts.modifiers.end());
        EXPECT_EQ(got, c.modifiers) << c.combo;
        EXPECT_EQ(parts.main_key, c.main_key) << c.combo;
    }
}

TEST(BuildKeyCombo, WritesGroupsOnceInFixedOrder) {
    struct Case {
        std::vector<std::string> held;
        std::string main_key;
        std::string want;
    };
    // Each held name is reduced to its group, repeats are dropped and other keys are ignored. In
    // the first case shift_r, ctrl_l, alt_gr and ctrl become shift, ctrl, alt and ctrl again,
    // written as "ctrl+alt+shift" whatever the order held.
    const Case cases[] = {
        {{"shift_r", "ctrl_l", "alt_gr", "ctrl"}, "a", "ctrl+alt+shift+a"},
        {{}, "f5", "f5"},
        {{"cmd_r"}, "x", "win+x"},
        {{"win", "shift", "alt_r", "ctrl_r"}, "1", "ctrl+alt+shift+win+1"},
        {{"a", "space", "menu"}, "b", "b"},
        {{"ctrl"}, "", "ctrl+"},
        {{"ctrl"}, "+", "ctrl++"},
    };
    for (const auto& c : cases) EXPECT_EQ(build_key_combo(c.held, c.main_key), c.want);

    // A built combo splits back into its groups and its main key.
    const std::vector<std::string_view> held = {"alt_l", "shift"};
    // "num+" is the hard case for the way back: the text is "alt+shift+num+", and its last plus
    // belongs to the key and is not a separator.
    const std::string combo = build_key_combo(held, "num+");
    const KeyComboParts parts = split_key_combo(combo);
    EXPECT_EQ(parts.modifiers, (std::vector<std::string_view>{"alt", "shift"}));
    EXPECT_EQ(parts.main_key, "num+");

    // The held keys may come in other containers and string types too, here a set of strings
    // instead of a vector of views.
    const std::set<std::string> held_set = {"ctrl_r", "shift_l"};
    EXPECT_EQ(build_key_combo(held_set, "z"), "ctrl+shift+z");
}

// The key field holds one key's text in the first label table and a whole combination in the later
// one.
struct LabelCase {
    std::string key;
    std::string label;
};

TEST(KeyDisplayLabel, LabelsKeysAsTheUserSeesThem) {
    // An empty key shows as "-". "num" with one digit or operator gets the keypad prefix, but
    // "num10" and "num_lock" are ordinary names: underscores become spaces, and a letter is upper
    // case unless it follows a letter. A single character is upper-cased in full, so "ß" grows to
    // "SS". A "vk:" text shows what the layout prints for that code, hence "*" without the prefix
    // for 106, and stays as written when that is nothing visible.
    const LabelCase cases[] = {
        {"", "-"},
        {"num5", "패드5"},
        {"num0", "패드0"},
        {"num.", "패드."},
        {"num+", "패드+"},
        {"num*", "패드*"},
        {"num/", "패드/"},
        {"num-", "패드-"},
        {"num_lock", "Num Lock"},
        {"num10", "Num10"},
        {"print_screen", "Print Screen"},
        {"page_up", "Page Up"},
        {"media_play_pause", "Media Play Pause"},
        {"f12", "F12"},
        {"ctrl", "Ctrl"},
        {"cmd_r", "Cmd R"},
        {"alt_gr", "Alt Gr"},
        {"scroll_lock", "Scroll Lock"},
        {"x", "X"},
        {"7", "7"},
        {"/", "/"},
        {"한", "한"},
        {"ㄱ", "ㄱ"},
        {"ß", "SS"},
        {"é", "É"},
        {"ǆ", "Ǆ"},
        {"vk:65", "A"},
        {"vk:+65", "A"},
        {"vk:191", "/"},
        {"vk:106", "*"},
        {"vk:13", "vk:13"},  // carriage return: a control character
        {"vk:32", "vk:32"},  // the space
        {"vk:8", "vk:8"},
        {"vk:229", "vk:229"},
        {"vk:", "vk:"},
        {"vk:abc", "vk:abc"},
        {"vk:65536", "vk:65536"},
        {"ENTER", "Enter"},
        {"shift_r", "Shift R"},
        {"a_b_c", "A B C"},
        {"ÿa", "Ÿa"},  // letters stay lower after a letter, whatever the script
        {"1a", "1A"},
    };
    const auto keyboard = FakeKeyboardLayout::us();
    for (const auto& c : cases) EXPECT_EQ(key_display_label(c.key, keyboard), c.label) << c.key;
}

TEST(KeyDisplayLabel, VkLabelsDependOnTheLayout) {
    const auto korean = FakeKeyboardLayout::korean();
    EXPECT_EQ(key_display_label("vk:65", korean), "A");
    EXPECT_EQ(key_display_label("vk:21", korean), "vk:21");  // 한/영 prints nothing
    EXPECT_EQ(key_display_label("vk:25", korean), "vk:25");

    // Without a layout there is no character to show, so the label falls back to the key text
    // itself.
    FakeKeyboardLayout none;
    EXPECT_EQ(key_display_label("vk:65", none), "vk:65");

    // A dead key reports its accent with the top bit set; the low 16 bits count.
    FakeLayoutTables tables;
    // 0xDE is 222 and 0xDB is 219, the codes asked for below. The accent is visible and becomes
    // the label; the no-break space would look like an empty label, so 219 keeps its text.
    tables.dead_keys[0xDE] = u'^';
    tables.typed[0xDB] = {u'\u00A0', u'\u00A0'};  // a layout that prints a no-break space
    FakeKeyboardLayout odd;
    odd.add_layout(7, tables);
    // The number 7 is just an identifier, but it must match the one given to add_layout or the
    // tables are not found.
    odd.set_foreground_layout(7);
    EXPECT_EQ(key_display_label("vk:222", odd), "^");
    EXPECT_EQ(key_display_label("vk:219", odd), "vk:219");
}

TEST(FormatKeyComboLabel, JoinsLabelsWithPlus) {
    // The combination is split first and each part is labelled alone: "shift+vk:191" gives "Shift"
    // and "/". An empty main key still gets its "-", so "ctrl+" reads "Ctrl+-".
    const LabelCase cases[] = {
        {"ctrl+alt+1", "Ctrl+Alt+1"}, {"scroll_lock", "Scroll Lock"},
        {"pause", "Pause"},           {"ctrl+alt+2", "Ctrl+Alt+2"},
        {"ctrl+alt+r", "Ctrl+Alt+R"}, {"", "-"},
        {"ctrl+", "Ctrl+-"},          {"ctrl+num+", "Ctrl+패드+"},
        {"ctrl++", "Ctrl++"},         {"win+shift+s", "Win+Shift+S"},
        {"shift+vk:191", "Shift+/"},  {"ctrl_l+a", "Ctrl L+A"},  // not split: title-cased as one text
        {"alt+한", "Alt+한"},         {"ctrl+alt+delete", "Ctrl+Alt+Delete"},
    };
    const auto us = FakeKeyboardLayout::us();
    const auto korean = FakeKeyboardLayout::korean();
    // Both layouts must give the same labels, including the one taken from code 191, as the two
    // print the same character there.
    for (const auto& c : cases) {
        EXPECT_EQ(format_key_combo_label(c.key, us), c.label) << c.key;
        EXPECT_EQ(format_key_combo_label(c.key, korean), c.label) << c.key;
    }
}

TEST(FirstHeldKey, ScansListThenRangesAndResumes) {
    std::set<std::uint16_t> held = {162, 165};
    // held is captured by reference, so assigning new codes to it below changes what this
    // predicate answers without building a new one.
    const auto is_down = [&](std::uint16_t vk) { return held.contains(vk); };

    HeldKeyScan scan = key_capture_scan();
    // The scan is changed by each call and moves past the code it returns. Repeated calls
    // therefore list the held keys one at a time, and a finished scan keeps returning empty until
    // a new one is made.
    EXPECT_EQ(first_held_key(scan, is_down), 162);
    EXPECT_EQ(first_held_key(scan, is_down), 165);
    EXPECT_EQ(first_held_key(scan, is_down), std::nullopt);
    EXPECT_EQ(first_held_key(scan, is_down), std::nullopt);

    held = {19, 145, 97, 111, 160, 65};  // 65 is not in the capture's set
    scan = key_capture_scan();
    std::vector<std::uint16_t> got;
    while (const auto vk = first_held_key(scan, is_down)) got.push_back(*vk);
    // The result follows the scan's order, not the numeric one: 19 and 145 come from the list,
    // then 97 and 111 from the first range, then 160 from the second.
    EXPECT_EQ(got, (std::vector<std::uint16_t>{19, 145, 97, 111, 160}));

    // The scan does not go back: a key pressed at a code already passed waits
    // for the next scan.
    held = {20};
    scan = key_capture_scan();
    EXPECT_EQ(first_held_key(scan, is_down), 20);
    // 20 is still held but was already reported, and 19 lies before it in the list, so the next
    // result is 164 from the second range.
    held = {19, 20, 164};
    EXPECT_EQ(first_held_key(scan, is_down), 164);
    EXPECT_EQ(first_held_key(scan, is_down), std::nullopt);
}

TEST(FirstHeldKey, RangeEdges) {
    const auto all_down = [](std::uint16_t) { return true; };
    // A range whose first code is above its last counts as empty, so the scan goes straight on to
    // the second range. With first and last both 5, that range holds exactly one code.
    HeldKeyScan inverted{
        .list = {}, .position = 0, .range1 = {.first = 10, .last = 9}, .range2 = {.first = 5, .last = 5}};
    EXPECT_EQ(first_held_key(inverted, all_down), 5);
    EXPECT_EQ(first_held_key(inverted, all_down), std::nullopt);

    // A range ending at the last code ends without wrapping round to 0.
    HeldKeyScan top{.list = {}, .position = 0, .range1 = {.first = 65534, .last = 65535}, .range2 = {}};
    EXPECT_EQ(first_held_key(top, all_down), 65534);
    EXPECT_EQ(first_held_key(top, all_down), 65535);
    EXPECT_EQ(first_held_key(top, all_down), std::nullopt);
    EXPECT_EQ(first_held_key(top, all_down), std::nullopt);

    int asked = 0;
    HeldKeyScan scan = key_capture_scan();
    EXPECT_EQ(first_held_key(scan,
                             [&](std::uint16_t) {
                                 ++asked;
                                 return false;
                             }),
              std::nullopt);
    // With nothing held, the scan asks about each code once: 8 from the list, 16 from the first
    // range and 6 from the second, 30 in all. A change to the capture's set of keys changes this
    // sum.
    EXPECT_EQ(asked, 8 + 16 + 6);
}

}  // namespace
}  // namespace tav
