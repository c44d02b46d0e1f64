/*
 * Fills the lookup tables of a US and a Korean keyboard layout and answers KeyboardLayout queries
 * from them. The table functions each build a FakeLayoutTables by value, and us() and korean()
 * store it under its handle, then select that handle for both foreground and thread. Queries use
 * the handle passed as an argument and find its tables; the selected handles play no part, so a
 * caller has to pass the one it read. An unregistered handle gets the answer for "nothing": -1
 * from vk_key_scan, 0 from the others.
 */
#include "support/fake_keyboard_layout.h"

#include <string_view>

namespace tav::testing {

namespace {

// Shift's bit in the high byte of a VkKeyScanExW result; the low byte is the key. 'a' is stored as
// 0x41 and 'A' as 0x141.
constexpr std::uint16_t kShiftState = 0x100;

// One row feeds three tables: both characters lead back to vk, vk types the pair, and vk gets its
// scan code.
struct PunctKey {
    std::uint16_t vk;
    char16_t plain;
    char16_t shifted;
    std::uint16_t scan;
};

// The US punctuation keys (VK_OEM_*), with the digit row's shifted signs below.
constexpr PunctKey kUsPunct[] = {
    {0xBA, u';', u':', 0x27},  {0xBB, u'=', u'+', 0x0D}, {0xBC, u',', u'<', 0x33},  {0xBD, u'-', u'_', 0x0C},
    {0xBE, u'.', u'>', 0x34},  {0xBF, u'/', u'?', 0x35}, {0xC0, u'`', u'~', 0x29},  {0xDB, u'[', u'{', 0x1A},
    {0xDC, u'\\', u'|', 0x2B}, {0xDD, u']', u'}', 0x1B}, {0xDE, u'\'', u'"', 0x28},
};

// Indexed by the digit's value, so the sign above 0 comes first: index 0 is ')' and index 2 is
// '@'.
constexpr std::u16string_view kDigitShifted = u")!@#$%^&*(";

// Also indexed by the digit's value. The 0 key sits to the right of 9, so its code 0x0B follows
// 9's 0x0A.
constexpr std::uint16_t kDigitScan[] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

// In order from A to Z. The codes jump because they follow the key's place on the board: Q, W and
// E are 0x10, 0x11 and 0x12.
constexpr std::uint16_t kLetterScan[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Scan codes of the other keys as MAPVK_VK_TO_VSC_EX reports them.
constexpr std::pair<std::uint16_t, std::uint16_t> kOtherScan[] = {
    {8, 0x0E},     {9, 0x0F},     {13, 0x1C},    {16, 0x2A},    {17, 0x1D},    {18, 0x38},    {19, 0xE11D},
    {20, 0x3A},    {27, 0x01},    {32, 0x39},    {33, 0xE049},  {34, 0xE051},  {35, 0xE04F},  {36, 0xE047},
    {37, 0xE04B},  {38, 0xE048},  {39, 0xE04D},  {40, 0xE050},  {44, 0xE037},  {45, 0xE052},  {46, 0xE053},
    {91, 0xE05B},  {92, 0xE05C},  {93, 0xE05D},  {96, 0x52},    {97, 0x4F},    {98, 0x50},    {99, 0x51},
    {100, 0x4B},   {101, 0x4C},   {102, 0x4D},   {103, 0x47},   {104, 0x48},   {105, 0x49},   {106, 0x37},
    {107, 0x4E},   {109, 0x4A},   {110, 0x53},   {111, 0xE035}, {144, 0xE045}, {145, 0x46},   {160, 0x2A},
    {161, 0x36},   {162, 0x1D},   {163, 0xE01D}, {164, 0x38},   {165, 0xE038}, {173, 0xE020}, {174, 0xE02E},
    {175, 0xE030}, {176, 0xE019}, {177, 0xE010}, {178, 0xE024}, {179, 0xE022},
};

// F1 to F24 in order, for virtual keys 112 to 135. The run breaks after F10 (0x44), and F11 goes
// on at 0x57.
constexpr std::uint16_t kFunctionScan[] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42,
                                           0x43, 0x44, 0x57, 0x58, 0x64, 0x65, 0x66, 0x67,
                                           0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x76};

// The high bit of a state byte means the key is held. The low bit is the toggle state, which
// to_unicode reads separately for Caps Lock.
bool down(const KeyStateArray& state, std::uint16_t vk) {
    return (state[vk] & 0x80) != 0;
}

}  // namespace

// Keypad keys get typed entries but no char_to_vk entries, so a character leads back to the main
// keys: '5' gives 0x35, and '+' gives Shift with 0xBB, not key 107. No dead keys are set.
FakeLayoutTables us_layout_tables() {
    FakeLayoutTables t;
    for (std::uint16_t i = 0; i < 26; ++i) {
        const auto vk = static_cast<std::uint16_t>('A' + i);
        const auto lower = static_cast<char16_t>('a' + i);
        const auto upper = static_cast<char16_t>('A' + i);
        t.char_to_vk[lower] = static_cast<std::int16_t>(vk);
        t.char_to_vk[upper] = static_cast<std::int16_t>(kShiftState | vk);
        t.typed[vk] = {lower, upper};
        t.vk_to_scan[vk] = kLetterScan[i];
    }
    for (std::uint16_t d = 0; d < 10; ++d) {
        const auto vk = static_cast<std::uint16_t>('0' + d);
        const auto digit = static_cast<char16_t>('0' + d);
        t.char_to_vk[digit] = static_cast<std::int16_t>(vk);
        t.char_to_vk[kDigitShifted[d]] = static_cast<std::int16_t>(kShiftState | vk);
        t.typed[vk] = {digit, kDigitShifted[d]};
        t.vk_to_scan[vk] = kDigitScan[d];
        // Keypad digits are virtual keys 96 to 105 and ignore Shift, so both halves of the pair
        // are the same.
        t.typed[static_cast<std::uint16_t>(96 + d)] = {digit, digit};
    }
    for (const auto& p : kUsPunct) {
        t.char_to_vk[p.plain] = static_cast<std::int16_t>(p.vk);
        t.char_to_vk[p.shifted] = static_cast<std::int16_t>(kShiftState | p.vk);
        t.typed[p.vk] = {p.plain, p.shifted};
        t.vk_to_scan[p.vk] = p.scan;
    }
    for (const auto& [vk, scan] : kOtherScan) t.vk_to_scan[vk] = scan;
    for (std::uint16_t f = 0; f < 24; ++f)
        t.vk_to_scan[static_cast<std::uint16_t>(112 + f)] = kFunctionScan[f];
    // The keypad's operators, and the keys that type control characters.
    t.typed[106] = {u'*', u'*'};
    t.typed[107] = {u'+', u'+'};
    t.typed[109] = {u'-', u'-'};
    t.typed[110] = {u'.', u'.'};
    t.typed[111] = {u'/', u'/'};
    t.typed[8] = {u'\b', u'\b'};
    t.typed[9] = {u'\t', u'\t'};
    t.typed[13] = {u'\r', u'\r'};
    t.typed[27] = {u'\x1b', u'\x1b'};
    t.typed[32] = {u' ', u' '};
    // Neither '\n' nor Escape gets a reverse entry, so vk_key_scan answers -1 for them; Enter is
    // found through '\r'.
    t.char_to_vk[u' '] = 32;
    t.char_to_vk[u'\t'] = 9;
    t.char_to_vk[u'\r'] = 13;
    t.char_to_vk[u'\b'] = 8;
    return t;
}

// Works on its own copy of the US tables. The two added keys get a scan code but no typed entry,
// which is why to_unicode returns 0 for them.
FakeLayoutTables korean_layout_tables() {
    FakeLayoutTables t = us_layout_tables();
    t.vk_to_scan[21] = 0x72;  // 한/영
    t.vk_to_scan[25] = 0x71;  // 한자
    return t;
}

// Selecting a handle does not load its tables, so add_layout is needed as well; without it every
// query with this handle would find nothing.
FakeKeyboardLayout FakeKeyboardLayout::us() {
    FakeKeyboardLayout k;
    k.add_layout(kUsLayout, us_layout_tables());
    k.set_foreground_layout(kUsLayout);
    k.set_thread_layout(kUsLayout);
    return k;
}

FakeKeyboardLayout FakeKeyboardLayout::korean() {
    FakeKeyboardLayout k;
    k.add_layout(kKoreanLayout, korean_layout_tables());
    k.set_foreground_layout(kKoreanLayout);
    k.set_thread_layout(kKoreanLayout);
    return k;
}

// Adding a handle again replaces its tables whole and leaves the foreground and thread selection
// as it is.
void FakeKeyboardLayout::add_layout(LayoutHandle handle, FakeLayoutTables tables) {
    layouts_[handle] = std::move(tables);
}

// The pointer leads into layouts_, so it shows the new tables if the same handle is added again.
const FakeLayoutTables* FakeKeyboardLayout::find(LayoutHandle handle) const {
    const auto it = layouts_.find(handle);
    return it == layouts_.end() ? nullptr : &it->second;
}

LayoutHandle FakeKeyboardLayout::foreground_layout() const {
    ++foreground_reads_;
    return foreground_;
}

// Test for -1 before splitting the result into bytes: all its bits are set, so its low byte would
// look like key 0xFF.
std::int16_t FakeKeyboardLayout::vk_key_scan(char16_t ch, LayoutHandle layout) const {
    const auto* t = find(layout);
    if (t == nullptr) return -1;
    const auto it = t->char_to_vk.find(ch);
    return it == t->char_to_vk.end() ? std::int16_t{-1} : it->second;
}

std::uint32_t FakeKeyboardLayout::map_virtual_key(std::uint32_t code, KeyMapType type,
                                                  LayoutHandle layout) const {
    const auto* t = find(layout);
    if (t == nullptr) return 0;
    switch (type) {
        case KeyMapType::VkToChar: {
            // Refused before the cast, which would otherwise cut 0x10041 down to 0x41 and answer
            // for the A key.
            if (code > 0xFFFF) return 0;
            const auto vk = static_cast<std::uint16_t>(code);
            // Looked up before typed, so a key in both tables is reported as dead: its accent with
            // the top bit set.
            if (const auto dead = t->dead_keys.find(vk); dead != t->dead_keys.end()) {
                return 0x80000000U | dead->second;
            }
            const auto it = t->typed.find(vk);
            if (it == t->typed.end()) return 0;
            const char16_t c = it->second.first;
            // Letters are reported in upper case, as Windows does.
            return (c >= u'a' && c <= u'z') ? static_cast<std::uint32_t>(c - 0x20) : c;
        }
        case KeyMapType::VkToVsc:
        case KeyMapType::VkToVscEx: {
            if (code > 0xFFFF) return 0;
            const auto it = t->vk_to_scan.find(static_cast<std::uint16_t>(code));
            if (it == t->vk_to_scan.end()) return 0;
            // The plain form drops the extended prefix: right Ctrl (163) is 0xE01D in the Ex form
            // and 0x1D here.
            return type == KeyMapType::VkToVscEx ? it->second : (it->second & 0xFFU);
        }
        case KeyMapType::VscToVk:
        case KeyMapType::VscToVkEx:
            // Keys can share a scan code. The map is walked in ascending key order and the first
            // match wins, so 0x2A gives 16 (Shift), not 160 (left Shift).
            for (const auto& [vk, scan] : t->vk_to_scan) {
                if (scan == code || (type == KeyMapType::VscToVk && (scan & 0xFFU) == code)) return vk;
            }
            return 0;
    }
    return 0;
}

// Returns 1 with a character in out[0], -1 with the accent of a dead key, or 0 with out untouched.
// No state is kept between calls, so an accent is not combined with the next key.
int FakeKeyboardLayout::to_unicode(std::uint32_t vk, std::uint32_t /*scan*/, const KeyStateArray& key_state,
                                   std::span<char16_t> out, std::uint32_t /*flags*/,
                                   LayoutHandle layout) const {
    const auto* t = find(layout);
    if (t == nullptr || out.empty() || vk > 0xFF) return 0;
    const auto code = static_cast<std::uint16_t>(vk);
    // A modifier counts as held through its general code or its left or right one, so callers may
    // set whichever they use.
    const bool shift = down(key_state, 16) || down(key_state, 160) || down(key_state, 161);
    const bool ctrl = down(key_state, 17) || down(key_state, 162) || down(key_state, 163);
    const bool alt = down(key_state, 18) || down(key_state, 164) || down(key_state, 165);
    if (alt) return 0;  // neither layout has AltGr characters
    if (const auto dead = t->dead_keys.find(code); dead != t->dead_keys.end() && !ctrl) {
        out[0] = dead->second;
        return -1;
    }
    const auto it = t->typed.find(code);
    if (it == t->typed.end()) return 0;
    char16_t c = shift ? it->second.second : it->second.first;
    // Ctrl turns letters into control characters 1 to 26 (Ctrl+C gives 3). Space stays a space,
    // and keys without a branch here type nothing, such as Ctrl+1.
    if (ctrl) {
        if (code >= 'A' && code <= 'Z') {
            c = static_cast<char16_t>(code - 'A' + 1);
        } else if (code == 0xDB || code == 0xDC || code == 0xDD) {
            // The three keys are consecutive codes, so '[', '\\' and ']' give 0x1B, 0x1C and 0x1D.
            c = static_cast<char16_t>(0x1B + (code - 0xDB));
        } else if (code == 8) {
            c = 0x7F;
        } else if (code == 13) {
            c = u'\n';
        } else if (code != 32) {
            return 0;
        }
    }
    // Caps Lock swaps the pair for letters only, so with Shift held it gives lower case again.
    // Ctrl is excluded because the control character chosen above must stand.
    if ((key_state[20] & 1) != 0 && code >= 'A' && code <= 'Z' && !ctrl) {
        c = shift ? it->second.first : it->second.second;
    }
    out[0] = c;
    return 1;
}

}  // namespace tav::testing
