/*
 * Translates between key texts, virtual-key codes and the labels shown to the user, and finds keys
 * that are held down. Fixed names come from the tables; other single characters are looked up in
 * the foreground layout. split_key_combo separates modifiers from the main key, and
 * format_key_combo_label builds on it and on key_display_label. Held keys are found step by step
 * with a HeldKeyScan, which the caller keeps between calls.
 */
#include "input/key_names.h"

#include <array>

#include "core/text.h"
#include "core/unicode_case.h"
#include "core/utf8.h"

namespace tav {

namespace {

struct KeyRow {
    std::string_view name;
    std::uint16_t vk;
};

// Name to code takes the first matching row; code to name too. "shift" stands
// twice so that both the generic (16) and the left Shift (160) are named
// "shift"; the alias list makes the name itself mean 160.
constexpr std::array<KeyRow, 44> kKeyTable{{
    {"backspace", 8},
    {"tab", 9},
    {"enter", 13},
    {"shift", 16},
    {"ctrl", 17},
    {"alt", 18},
    {"pause", 19},
    {"caps_lock", 20},
    {"esc", 27},
    {"space", 32},
    {"page_up", 33},
    {"page_down", 34},
    {"end", 35},
    {"home", 36},
    {"left", 37},
    {"up", 38},
    {"right", 39},
    {"down", 40},
    {"print_screen", 44},
    {"insert", 45},
    {"delete", 46},
    {"cmd", 91},
    {"cmd_r", 92},
    {"menu", 93},
    {"num*", 106},
    {"num+", 107},
    {"num-", 109},
    {"num.", 110},
    {"num/", 111},
    {"num_lock", 144},
    {"scroll_lock", 145},
    {"shift", 160},
    {"shift_r", 161},
    {"ctrl_l", 162},
    {"ctrl_r", 163},
    {"alt_l", 164},
    {"alt_gr", 165},
    {"media_volume_mute", 173},
    {"media_volume_down", 174},
    {"media_volume_up", 175},
    {"media_next", 176},
    {"media_previous", 177},
    {"media_stop", 178},
    {"media_play_pause", 179},
}};

// Searched before kKeyTable and only from name to code, so "shift" means 160 here and not 16. An
// alias need not survive the way back: "win" gives 91, which vk_to_key_name calls "cmd".
constexpr std::array<KeyRow, 5> kAliases{{
    {"win", 91},
    {"shift_l", 160},
    {"alt_r", 165},
    {"cmd_l", 91},
    {"shift", 160},
}};

struct GroupRow {
    std::string_view name;
    std::string_view group;
};

// Left, right and generic spellings share one group, so "ctrl_l" and "ctrl_r" both count as
// "ctrl".
constexpr std::array<GroupRow, 14> kModifierGroups{{
    {"ctrl", "ctrl"},
    {"ctrl_l", "ctrl"},
    {"ctrl_r", "ctrl"},
    {"alt", "alt"},
    {"alt_l", "alt"},
    {"alt_r", "alt"},
    {"alt_gr", "alt"},
    {"shift", "shift"},
    {"shift_l", "shift"},
    {"shift_r", "shift"},
    {"win", "win"},
    {"cmd", "win"},
    {"cmd_l", "win"},
    {"cmd_r", "win"},
}};

// The only names split_key_combo accepts in front of a plus. A sided name is not split off:
// "ctrl_l+a" stays whole as the main key.
constexpr std::string_view kCombinedModifiers[] = {"ctrl", "alt", "shift", "win"};

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool is_surrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// The character the current layout prints on the key, for labels of "vk:"
// texts; none for a code without a visible character.
std::optional<char32_t> printable_key_char(std::uint16_t vk, const KeyboardLayout& keyboard) {
    const std::uint32_t mapped =
        keyboard.map_virtual_key(vk, KeyMapType::VkToChar, keyboard.foreground_layout());
    // For a dead key Windows sets the top bit of the result; the mask drops it, so the key is
    // labelled with its accent.
    const char32_t c = mapped & 0xFFFFU;
    if (c == 0 || is_surrogate(c) || is_control(c) || is_unicode_space(c)) return std::nullopt;
    return c;
}

std::string title_case_key(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    bool after_alphabetic = false;
    std::size_t pos = 0;
    while (pos < key.size()) {
        // Undecodable input becomes U+FFFD. The loop ends only if pos moves forward in this case
        // too.
        const char32_t c = utf8_next(key, pos).value_or(U'\uFFFD');
        if (c == U'_') {
            out.push_back(' ');
        } else if (after_alphabetic) {
            append_lower_case(out, c);
        } else {
            append_upper_case(out, c);
        }
        // A letter is upper-cased unless it follows another letter, so "page_up" becomes "Page
        // Up": the underscore turns into a space and starts a new word.
        after_alphabetic = is_alphabetic(c);
    }
    return out;
}

std::optional<std::uint16_t> next_in_range(KeyCodeRange& range,
                                           const std::function<bool(std::uint16_t)>& key_down) {
    while (!range.exhausted && range.first <= range.last) {
        const std::uint16_t code = range.first;
        // The last code sets the flag instead of incrementing, so a range ending at 65535 would
        // not wrap to 0. The range moves on before the key is tested, so the next call resumes
        // after the code returned here.
        if (code == range.last) {
            range.exhausted = true;
        } else {
            ++range.first;
        }
        if (key_down(code)) return code;
    }
    return std::nullopt;
}

}  // namespace

// Accepts one leading plus and any leading zeros, but no minus sign or space.
std::optional<std::uint32_t> parse_key_number(std::string_view text, std::uint32_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!is_ascii_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps value small enough that the 64-bit product cannot
        // overflow. With max 65535, "70000" passes at 7000 and fails at 70000.
        if (value > max) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The order of the steps decides: aliases, table, "vk:" numbers, function keys, letters and
// digits, number pad, and last the layout. Names are matched in their exact case.
std::optional<std::uint16_t> key_name_to_vk(std::string_view key, const KeyboardLayout& keyboard) {
    for (const auto& row : kAliases) {
        if (row.name == key) return row.vk;
    }
    for (const auto& row : kKeyTable) {
        if (row.name == key) return row.vk;
    }
    if (key.size() >= 3 && key.starts_with("vk:")) {
        const auto code = parse_key_number(key.substr(3), 0xFFFF);
        if (!code) return std::nullopt;
        return static_cast<std::uint16_t>(*code);
    }
    // "f" alone is left for the letter branch. "f12" gives 123 and "f25" gives none at once, while
    // a text whose rest is no number goes on to the later checks.
    if (key.size() > 1 && key.front() == 'f') {
        if (const auto n = parse_key_number(key.substr(1), 0xFFFF)) {
            if (*n >= 1 && *n <= 24) return static_cast<std::uint16_t>(111 + *n);
            return std::nullopt;
        }
    }
    if (key.size() == 1) {
        const char c = key.front();
        // The codes of digits and letters equal their ASCII values, with letters in upper case:
        // "a" is 0x61, and clearing 0x20 gives 0x41.
        if (is_ascii_digit(c)) return static_cast<std::uint16_t>(c);
        if (is_ascii_letter(c)) return static_cast<std::uint16_t>(c & ~0x20);
    }
    if (key.size() == 4 && key.starts_with("num") && is_ascii_digit(key[3])) {
        return static_cast<std::uint16_t>(96 + (key[3] - '0'));
    }
    if (const auto c = utf8_single_char(key); c && *c <= 0xFFFF) {
        const std::int16_t scan =
            keyboard.vk_key_scan(static_cast<char16_t>(*c), keyboard.foreground_layout());
        // Must come before the mask below, which would turn -1 into the plausible code 0xFF.
        if (scan == -1) return std::nullopt;
        // Drops the shift state: on a US layout "?" gives 0x01BF and so names the same key as "/",
        // 0xBF.
        return static_cast<std::uint16_t>(static_cast<std::uint16_t>(scan) & 0xFFU);
    }
    return std::nullopt;
}

std::optional<std::uint16_t> key_name_to_vk(std::string_view key) {
    return key_name_to_vk(key, system_keyboard());
}

// Codes 17 and 18 stand for either Ctrl or Alt, and the extended flag marks the right-hand one.
// Codes without a name here give none.
std::optional<std::string> vk_to_key_name(std::uint16_t vk, bool extended) {
    if (extended && vk == 17) return "ctrl_r";
    if (extended && vk == 18) return "alt_gr";
    if ((vk >= 'A' && vk <= 'Z')) return std::string(1, static_cast<char>(vk | 0x20));
    if (vk >= '0' && vk <= '9') return std::string(1, static_cast<char>(vk));
    if (vk >= 96 && vk <= 105) return fmt("num{}", vk - 96);
    if (vk >= 112 && vk <= 135) return fmt("f{}", vk - 111);
    for (const auto& row : kKeyTable) {
        if (row.vk == vk) return std::string(row.name);
    }
    return std::nullopt;
}

std::optional<std::string_view> modifier_group(std::string_view key) {
    for (const auto& row : kModifierGroups) {
        if (row.name == key) return row.group;
    }
    return std::nullopt;
}

// Splits from the left while the text before the next plus is a combined modifier. A plus can
// therefore be the key itself: "ctrl++" gives ctrl and "+", and "num+" stays whole. "ctrl+" gives
// an empty main key, and "ctrl" alone is the main key.
KeyComboParts split_key_combo(std::string_view combo) {
    KeyComboParts parts;
    std::string_view rest = combo;
    for (;;) {
        const auto plus = rest.find('+');
        if (plus == std::string_view::npos) break;
        const std::string_view head = rest.substr(0, plus);
        bool is_group = false;
        for (const auto group : kCombinedModifiers) is_group = is_group || head == group;
        if (!is_group) break;
        parts.modifiers.push_back(head);
        rest.remove_prefix(plus + 1);
    }
    parts.main_key = rest;
    return parts;
}

std::string key_display_label(std::string_view key, const KeyboardLayout& keyboard) {
    if (key.empty()) return "-";
    if (key.size() > 2 && key.starts_with("num")) {
        // Only the number-pad digits and operators take the prefix: "num7" is 103 and is shown as
        // "패드7". "num_lock" is 144, fails the range test and ends up as "Num Lock".
        if (const auto vk = key_name_to_vk(key, keyboard);
            vk && ((*vk >= 96 && *vk <= 107) || (*vk >= 109 && *vk <= 111))) {
            return fmt("패드{}", key.substr(3));
        }
    }
    if (key.size() > 2 && key.starts_with("vk:")) {
        if (const auto code = parse_key_number(key.substr(3), 0xFFFF)) {
            if (const auto c = printable_key_char(static_cast<std::uint16_t>(*code), keyboard)) {
                std::string label;
                utf8_append(label, *c);
                return label;
            }
        }
        // Without a valid code or a visible character, the text is shown as written.
        return std::string(key);
    }
    if (const auto c = utf8_single_char(key)) {
        std::string label;
        append_upper_case(label, *c);
        return label;
    }
    return title_case_key(key);
}

std::string key_display_label(std::string_view key) {
    return key_display_label(key, system_keyboard());
}

// "ctrl+a" becomes "Ctrl+A"; an empty main key shows as a dash, so "ctrl+" becomes "Ctrl+-".
std::string format_key_combo_label(std::string_view combo, const KeyboardLayout& keyboard) {
    const KeyComboParts parts = split_key_combo(combo);
    std::string out;
    for (const auto modifier : parts.modifiers) {
        out.append(key_display_label(modifier, keyboard));
        out.push_back('+');
    }
    out.append(key_display_label(parts.main_key, keyboard));
    return out;
}

std::string format_key_combo_label(std::string_view combo) {
    return format_key_combo_label(combo, system_keyboard());
}

// A fresh scan over single codes, the number pad (96 to 111) and the sided modifiers (160 to 165).
// The generic 16 to 18 are left out, so a held Shift is found as 160 or 161.
HeldKeyScan key_capture_scan() {
    return HeldKeyScan{
        .list = {19, 20, 44, 91, 92, 93, 144, 145},
        .position = 0,
        .range1 = {.first = 96, .last = 111, .exhausted = false},
        .range2 = {.first = 160, .last = 165, .exhausted = false},
    };
}

// Returns one held key per call and continues behind it on the next, so calling until none is
// returned lists the held keys, each code tested once. A finished scan stays finished; starting
// over takes a new one from key_capture_scan.
std::optional<std::uint16_t> first_held_key(HeldKeyScan& scan,
                                            const std::function<bool(std::uint16_t)>& key_down) {
    while (scan.position < scan.list.size()) {
        // The position advances before the test, so a key returned here is not reported again.
        const std::uint16_t code = scan.list[scan.position++];
        if (key_down(code)) return code;
    }
    if (const auto code = next_in_range(scan.range1, key_down)) return code;
    return next_in_range(scan.range2, key_down);
}

}  // namespace tav
