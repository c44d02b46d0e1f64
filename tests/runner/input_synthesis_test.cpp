/*
 * Checks which input records the key, mouse and text calls produce, without sending real input.
 * The fixture passes a recording sink and a fake keyboard layout to the sending calls through
 * devices. These calls turn texts and coordinates into records, and the sink keeps them grouped by
 * call with the time of each. Tests can therefore check contents, grouping and order, and measure
 * holds as differences between recorded times. Records and sleeps add up in the sink, so a test
 * resets it where earlier ones would disturb the next check.
 */
#include "input/input_synthesis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/text_entry.h"
#include "runner/recording_input_sink.h"
#include "support/fake_keyboard_layout.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using testing::FakeKeyboardLayout;
using testing::RecordingInputSink;

constexpr std::uint32_t kScan = kKeyScanCode;
constexpr std::uint32_t kUp = kKeyUp;
constexpr std::uint32_t kExt = kKeyExtended;
constexpr std::uint32_t kUni = kKeyUnicode;

// Arguments follow the record's order: virtual-key code, scan code, flags. In a kUni record the
// code is 0 and the scan field carries one UTF-16 unit, so key(0, 0xAC00, kUni) is a character and
// not a scan code.
KeyboardRecord key(std::uint16_t vk, std::uint16_t scan, std::uint32_t flags) {
    return {vk, scan, flags};
}

class InputSynthesis : public ::testing::Test {
  protected:
    // The sink and keyboard come before devices because members are built in declaration order.
    // Tests later assign new values to both and expect devices to use them, so devices has to
    // refer to these two objects and not hold copies.
    FakeKeyboardLayout keyboard = FakeKeyboardLayout::us();
    RecordingInputSink sink;
    InputDevices devices{sink, keyboard};
};

TEST_F(InputSynthesis, KeyTextsBecomeTheRightRecords) {
    struct Case {
        std::string text;
        bool down;
        std::vector<InputRecord> want;
    };
    const std::vector<Case> cases = {
        // A lower-case letter by its scan code (the code rides along for Wine).
        {"a", true, {key(65, 0x1E, kScan)}},
        {"a", false, {key(65, 0x1E, kScan | kUp)}},
        // Upper case needs Shift: one Unicode character instead, no Shift press.
        {"A", true, {key(0, u'A', kUni)}},
        {"!", false, {key(0, u'!', kUni | kUp)}},
        // Outside the BMP: both surrogates in one call, high first.
        {"😀", true, {key(0, 0xD83D, kUni), key(0, 0xDE00, kUni)}},
        {"😀", false, {key(0, 0xD83D, kUni | kUp), key(0, 0xDE00, kUni | kUp)}},
        // A character no key of the layout types.
        {"가", true, {key(0, 0xAC00, kUni)}},
        // Pause goes by virtual-key code whatever its scan code.
        {"pause", true, {key(19, 0, 0)}},
        // E0-prefixed keys: low scan byte plus the extended flag.
        {"left", true, {key(37, 0x4B, kScan | kExt)}},
        {"win", false, {key(91, 0x5B, kScan | kExt | kUp)}},
        {"ctrl_r", true, {key(163, 0x1D, kScan | kExt)}},
        // A code the layout has no scan code for goes by code.
        {"vk:255", true, {key(255, 0, 0)}},
        {"shift", true, {key(160, 0x2A, kScan)}},
        {"num+", true, {key(107, 0x4E, kScan)}},
        {"f5", true, {key(116, 0x3F, kScan)}},
        // Nothing for unknown or empty texts.
        {"", true, {}},
        {"Enter", true, {}},
        {"vk:70000", true, {}},
    };
    // The sink is emptied per case so that records() holds this case's output alone. The limit is
    // at most one call, not exactly one, because ignored texts such as "Enter" make no call, while
    // a surrogate pair must still fit both records into one.
    for (const auto& c : cases) {
        sink.calls.clear();
        send_key(devices, c.text, c.down);
        EXPECT_EQ(sink.records(), c.want) << c.text;
        EXPECT_LE(sink.calls.size(), 1U) << c.text << ": one SendInput call";
    }
}

TEST_F(InputSynthesis, HangulAndHanjaKeysGoByCodeEvenWithAScanCode) {
    // Assigning over the fixture's keyboard switches the layout that devices already uses. Codes
    // 21 and 25 must come out with scan code 0 and without kScan.
    keyboard = FakeKeyboardLayout::korean();
    send_key(devices, "vk:21", true);
    send_key(devices, "vk:25", false);
    EXPECT_EQ(sink.records(), (std::vector<InputRecord>{key(21, 0, 0), key(25, 0, kUp)}));
}

TEST_F(InputSynthesis, TheForegroundLayoutIsReadAtEveryCall) {
    // The count is taken as a difference, so reads made before this point do not matter. The check
    // is for at least 2 because a call may read the layout more than once; a layout remembered
    // from the first call would give less.
    const int before = keyboard.foreground_reads();
    send_key(devices, "a", true);
    send_key(devices, "a", false);
    EXPECT_GE(keyboard.foreground_reads() - before, 2);
}

TEST_F(InputSynthesis, TapHoldsBetweenPressAndRelease) {
    tap_key(devices, "a", 50);
    ASSERT_EQ(sink.calls.size(), 2U);
    EXPECT_EQ(sink.calls[1].at - sink.calls[0].at, 50ms);

    // A whole new sink, not just cleared calls, is needed here: the 50 ms tap has already slept,
    // and the check for zero sleeps would count that.
    sink = RecordingInputSink{};
    tap_key(devices, "a", 0);
    EXPECT_EQ(sink.calls.size(), 2U);
    EXPECT_EQ(sink.sleeps, 0) << "a hold of 0 does not sleep at all";
}

TEST_F(InputSynthesis, ComboPressesModifiersInOrderAndReleasesInReverse) {
    // Records 0 to 2 are the presses of ctrl, alt and 1, and records 3 to 5 the releases of 1, alt
    // and ctrl. The hold therefore lies between calls 2 and 3, with the modifiers down around it.
    press_key_combo(devices, "ctrl+alt+1", 40);
    EXPECT_EQ(sink.records(),
              (std::vector<InputRecord>{key(17, 0x1D, kScan), key(18, 0x38, kScan), key(49, 0x02, kScan),
                                        key(49, 0x02, kScan | kUp), key(18, 0x38, kScan | kUp),
                                        key(17, 0x1D, kScan | kUp)}));
    EXPECT_EQ(sink.calls.size(), 6U) << "each key its own call";
    EXPECT_EQ(sink.calls[3].at - sink.calls[2].at, 40ms);
    EXPECT_EQ(sink.calls[2].at, sink.calls[0].at) << "no pause before the main key";

    sink = RecordingInputSink{};
    press_key_combo(devices, "shift+win+", 10);
    EXPECT_TRUE(sink.calls.empty()) << "an empty main key sends not even the modifiers";

    // No reset is needed, since the combination before this one sent nothing. The first record is
    // thus the press of Shift, as the left Shift 160, followed by the Windows key with its
    // extended flag.
    press_key_combo(devices, "shift+win+x", 0);
    EXPECT_EQ(sink.records().front(), InputRecord(key(160, 0x2A, kScan)));
    EXPECT_EQ(sink.records()[1], InputRecord(key(91, 0x5B, kScan | kExt)));
}

TEST_F(InputSynthesis, AbsoluteMovesLandOnPixelCentresAndClampToTheDesktop) {
    struct Case {
        VirtualScreen screen;
        std::int32_t x, y;
        std::int32_t dx, dy;
    };
    // The expected values equal (2 * offset + 1) * 32768 / extent, rounded down, with the offset
    // clamped to the desktop first. For x = 1919 on a width of 1920 that is 3839 * 32768 / 1920 =
    // 65518; for x = 0 it is 32768 / 1920 = 17. Offsets count from the desktop's own left and top
    // edge, so -1280 on a desktop starting there is offset 0.
    const std::vector<Case> cases = {
        {{0, 0, 1920, 1080}, 0, 0, 17, 30},
        {{0, 0, 1920, 1080}, 1919, 1079, 65518, 65505},
        {{0, 0, 1920, 1080}, -50, -1, 17, 30},                  // left of and above: edge pixel
        {{0, 0, 1920, 1080}, 5000, 2000, 65518, 65505},         // right of and below
        {{-1280, -200, 3200, 1280}, -1280, -200, 10, 25},       // a monitor left of the primary
        {{0, 0, 0, 0}, 100, 100, 32768, 32768},                 // no size: extent 1
        {{0, 0, 1920, 1080}, INT32_MIN, INT32_MAX, 17, 65505},  // no overflow
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mouse_move_record(c.x, c.y, c.screen),
                  (MouseRecord{c.dx, c.dy, 0, kMouseMove | kMouseVirtualDesk | kMouseAbsolute}))
            << c.x << "," << c.y;
    }
    // This goes through the sink and gives the same 17, 30 as the first case. 0xC001 spells out
    // the three move flags as a number, which also pins the values of the constants.
    send_mouse_move_abs(devices, 0, 0);
    EXPECT_EQ(sink.records(), (std::vector<InputRecord>{MouseRecord{17, 30, 0, 0xC001}}));
}

TEST_F(InputSynthesis, ButtonsClicksAndWheel) {
    send_button(devices, "left", true);
    send_button(devices, "right", false);
    send_button(devices, "middle", true);
    // Neither "none" nor "Left" leaves a record: button names are compared exactly, so five calls
    // give three records.
    send_button(devices, "none", true);
    send_button(devices, "Left", true);
    EXPECT_EQ(sink.records(), (std::vector<InputRecord>{MouseRecord{0, 0, 0, kMouseLeftDown},
                                                        MouseRecord{0, 0, 0, kMouseRightUp},
                                                        MouseRecord{0, 0, 0, kMouseMiddleDown}}));

    sink = RecordingInputSink{};
    click_button(devices, "middle", 25);
    ASSERT_EQ(sink.calls.size(), 2U);
    EXPECT_EQ(sink.calls[1].at - sink.calls[0].at, 25ms);

    sink = RecordingInputSink{};
    click_button(devices, "none", 50);
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_EQ(sink.elapsed, 50ms) << "no button, but the hold is still slept";

    sink = RecordingInputSink{};
    // One notch is 120, so 3 becomes 360. 20000000 notches would be 2400000000, beyond 32 bits,
    // and must stop at the limit instead of wrapping to the other direction. The 0 sends nothing,
    // which leaves four records for five calls.
    for (const std::int32_t n : {0, 3, -3, 20000000, -20000000}) send_wheel(devices, n);
    EXPECT_EQ(sink.records(), (std::vector<InputRecord>{MouseRecord{0, 0, 360, kMouseWheel},
                                                        MouseRecord{0, 0, -360, kMouseWheel},
                                                        MouseRecord{0, 0, 2147483647, kMouseWheel},
                                                        MouseRecord{0, 0, -2147483647 - 1, kMouseWheel}}));
}

TEST_F(InputSynthesis, TypeModeSendsEachCharacterAsUnicodeWithTheDelayAfterEach) {
    // Three characters make three calls, although the emoji takes two UTF-16 units. Here each unit
    // is pressed and released before the next one, unlike send_key, which puts both surrogates
    // into the same press. The newline goes out as a character, not as the Enter key. Three delays
    // of 20 ms add up to 60 ms.
    type_text(devices, "a\n😀", 20);
    ASSERT_EQ(sink.calls.size(), 3U);
    EXPECT_EQ(sink.calls[0].records, (std::vector<InputRecord>{key(0, 'a', kUni), key(0, 'a', kUni | kUp)}));
    EXPECT_EQ(sink.calls[1].records,
              (std::vector<InputRecord>{key(0, '\n', kUni), key(0, '\n', kUni | kUp)}));
    EXPECT_EQ(sink.calls[2].records,
              (std::vector<InputRecord>{key(0, 0xD83D, kUni), key(0, 0xD83D, kUni | kUp),
                                        key(0, 0xDE00, kUni), key(0, 0xDE00, kUni | kUp)}));
    EXPECT_EQ(sink.elapsed, 60ms) << "the last character is followed by the delay too";

    sink = RecordingInputSink{};
    type_text(devices, "abc", 0);
    EXPECT_EQ(sink.calls.size(), 3U);
    EXPECT_EQ(sink.sleeps, 0);
}

}  // namespace
}  // namespace tav
