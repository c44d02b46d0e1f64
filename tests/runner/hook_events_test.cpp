/*
 * Follows input events from the hooks to the engine. Mouse messages become events directly, while
 * raw keys get their names on a translator thread that sits between two channels. The translator
 * tests queue events on the hook channel, run translate_key_events in a thread and read the
 * results from the engine channel; the thread ends once either far side is gone. HeldModifiers is
 * tested alone and then through the translator. A fake keyboard layout keeps the names independent
 * of the machine's own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "hooks/held_modifiers.h"
#include "hooks/hook_event.h"
#include "hooks/key_translator.h"
#include "support/fake_keyboard_layout.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using testing::FakeKeyboardLayout;

// A key with its own name is called the same whatever modifiers are held, so the hook need not
// read them. Other keys need the Shift state to find their character.
TEST(HookRules, KeysWithOwnNamesSkipTheModifierRead) {
    struct Case {
        std::uint16_t vk;
        bool extended;
        bool named;
    };
    // Several codes sit on the edge of a named range: 135 is named and 136 is not, 179 is named
    // and 180 is not.
    const std::vector<Case> cases = {
        {65, false, true},   {48, false, true},   {96, false, true},
        {112, false, true},  {135, false, true},  {17, true, true},
        {18, true, true},    {17, false, true},   {160, false, true},
        {163, false, true},  {179, false, true},  {27, false, true},
        {44, false, true},   {106, false, true},  {107, false, true},
        {108, false, false},  // the keypad separator has no name
        {191, false, false},  // slash: a layout key, its Shift state matters
        {219, false, false}, {229, false, false}, {21, false, false},
        {136, false, false}, {180, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(raw_key_has_own_name(c.vk, c.extended), c.named) << c.vk;
}

TEST(HookRules, MouseMessagesBecomeEventsWithCoordinatesAndWheelDeltas) {
    using hook::MouseButton;
    // The wheel delta is a signed 16-bit number in the upper half of the data. -120 becomes 0xFF88
    // and then 0xFF880000, and the code under test has to restore the sign, or it would read
    // 65416.
    const std::uint32_t back = static_cast<std::uint32_t>(static_cast<std::uint16_t>(-120)) << 16;
    struct Case {
        std::uint32_t message;
        std::uint32_t data;
        // No value means that the message produces no event at all.
        std::optional<HookEvent> want;
    };
    const std::vector<Case> cases = {
        {0x200, 0, hook::MouseMove{true, -5, 7}},
        {0x201, 0, MouseButton{"left", true, true, -5, 7}},
        {0x202, 0, MouseButton{"left", false, true, -5, 7}},
        {0x204, 0, MouseButton{"right", true, true, -5, 7}},
        {0x205, 0, MouseButton{"right", false, true, -5, 7}},
        {0x207, 0, MouseButton{"middle", true, true, -5, 7}},
        {0x208, 0, MouseButton{"middle", false, true, -5, 7}},
        {0x20A, 120U << 16, hook::Wheel{true, -5, 7, 120}},
        {0x20A, back, hook::Wheel{true, -5, 7, -120}},
        {0x203, 0, std::nullopt},           // double click
        {0x20B, 0, std::nullopt},           // X button
        {0x20E, 120U << 16, std::nullopt},  // horizontal wheel
    };
    for (const auto& c : cases) {
        // The negative x checks that positions left of the primary screen keep their sign.
        EXPECT_EQ(mouse_message_event(c.message, -5, 7, c.data, true), c.want) << c.message;
    }
}

TEST(KeyTranslator, NamesKeysByTableThenLayoutThenCode) {
    const FakeKeyboardLayout us = FakeKeyboardLayout::us();
    struct Case {
        hook::RawKey raw;
        std::string want;
    };
    // With Shift held, 49 stays "1" because the name table answers before the layout is asked. 191
    // is not in the table, so the layout decides and gives "?" with Shift and "/" without. A code
    // is the last resort, used when the layout yields no printable character.
    const std::vector<Case> cases = {
        {{65, 0x1E, false, true, false, hook::kModShift}, "a"},  // letters ignore Shift
        {{49, 0x02, false, true, false, hook::kModShift}, "1"},
        {{191, 0x35, false, true, false, hook::kModShift}, "?"},
        {{191, 0x35, false, true, false, 0}, "/"},
        {{219, 0x1A, false, true, false, hook::kModCtrl}, "vk:219"},  // a control character
        {{229, 0, false, true, false, 0}, "vk:229"},                  // IME processing: no character
        {{165, 0x38, true, true, false, 0}, "alt_gr"},
        {{164, 0x38, false, true, false, 0}, "alt_l"},
        {{160, 0x2A, false, true, false, 0}, "shift"},
        {{18, 0x38, true, true, false, 0}, "alt_gr"},
        {{32, 0x39, false, true, false, 0}, "space"},
    };
    for (const auto& c : cases) EXPECT_EQ(raw_key_text(c.raw, us), c.want) << c.raw.vk;
}

TEST(KeyTranslator, DeadKeysGiveTheirAccentAndBlanksGiveCodes) {
    FakeKeyboardLayout k = FakeKeyboardLayout::us();
    auto tables = testing::us_layout_tables();
    tables.dead_keys[222] = u'\u00B4';           // an accent key
    tables.typed[226] = {u'\u00A0', u'\u00A0'};  // a key that types a no-break space
    // A plain space from a layout key stays " ", whereas the no-break space falls back to the
    // key's code. The space bar itself is named "space" by the table.
    tables.typed[223] = {u' ', u' '};            // another key that types a plain space
    k.add_layout(0x1234, tables);
    // Adding the layout is not enough: names come from the one in the foreground.
    k.set_foreground_layout(0x1234);
    EXPECT_EQ(raw_key_text({222, 0x28, false, true, false, 0}, k), "´");
    EXPECT_EQ(raw_key_text({226, 0x56, false, true, false, 0}, k), "vk:226");
    EXPECT_EQ(raw_key_text({223, 0x29, false, true, false, 0}, k), " ");
}

TEST(KeyTranslator, ForwardsEverythingInOrderAndDrainsAfterTheHooksStop) {
    static const FakeKeyboardLayout us = FakeKeyboardLayout::us();
    auto [hook_tx, hook_rx] = make_channel<HookEvent>();
    auto [engine_tx, engine_rx] = make_channel<HookEvent>();
    const std::vector<HookEvent> sent = {
        hook::RawKey{65, 0x1E, false, true, true, 0},  hook::MouseMove{false, 1, 2},
        hook::MouseButton{"left", true, false, 3, 4},  hook::Wheel{true, 5, 6, -240},
        hook::RawKey{65, 0x1E, false, false, true, 0}, hook::Key{"x", true, false},
    };
    for (const auto& e : sent) hook_tx.send(e);
    // Dropping the sender closes the channel. The translator still receives what is queued and
    // then ends; without this it would wait for more and the join below would not return.
    hook_tx.reset();  // the hooks thread has ended; its events are still queued

    // Both channel ends move into the thread and on into the function, so they are destroyed when
    // it returns. The lambda is mutable because moving out of its captures changes them.
    std::thread translator([&, e = std::move(engine_tx), h = std::move(hook_rx)]() mutable {
        translate_key_events(std::move(e), std::move(h), us);
    });
    std::vector<HookEvent> got;
    while (auto e = engine_rx.recv_for(5s)) got.push_back(std::move(*e));
    translator.join();
    // Only the raw keys change, each becoming a named key that keeps its down and injected flags.
    // All other events pass through untouched and in their places.
    const std::vector<HookEvent> want = {
        hook::Key{"a", true, true}, sent[1], sent[2], sent[3], hook::Key{"a", false, true}, sent[5],
    };
    EXPECT_EQ(got, want);
    // Tells a closed channel apart from the 5 s timeout, since either would have ended the loop
    // above.
    EXPECT_TRUE(engine_rx.is_closed()) << "the translator ends and drops its sender";
}

TEST(KeyTranslator, EndsWhenTheEngineIsGone) {
    auto [hook_tx, hook_rx] = make_channel<HookEvent>();
    auto [engine_tx, engine_rx] = make_channel<HookEvent>();
    engine_rx.close();
    std::thread translator([e = std::move(engine_tx), h = std::move(hook_rx)]() mutable {
        translate_key_events(std::move(e), std::move(h), FakeKeyboardLayout::us());
    });
    // Gives the translator something to forward. Its send to the closed engine channel fails,
    // which is its cue to end, as the hook channel is still open at this point.
    hook_tx.send(hook::MouseMove{false, 0, 0});
    translator.join();  // would hang if the translator kept going
    // A send that fails shows that the translator's receiver has been destroyed.
    EXPECT_FALSE(hook_tx.send(hook::MouseMove{false, 0, 0})) << "its receiver went with it";
}

// The modifiers a user's key-down carries: followed from the user's own
// modifier keys, the keyboard's state dropping only a group whose key-up
// was missed, never a group synthesised input has touched.
TEST(HeldModifiers, FollowTheUsersKeysAndTrustTheKeyboardOnlyWhereNothingWasSynthesised) {
    struct Event {
        const char* name;
        bool down;
        bool injected;
        // Taken before the event itself counts, so a modifier's key-down does not yet show here
        // and its key-up still does.
        std::uint8_t keyboard;  // the keyboard's state at the hook
    };
    struct Case {
        const char* what;
        std::vector<Event> events;
        // 0 and no value differ: 0 is a user's key-down with nothing held, while no value means
        // the event carries no modifiers at all, as with injected keys and key-ups.
        std::optional<std::uint8_t> last;  // what the last event carries
    };
    using namespace hook;
    const auto ctrl_alt = static_cast<std::uint8_t>(kModCtrl | kModAlt);
    // Two cases end with the same "1" while the keyboard shows only Alt. After a synthesised Ctrl
    // release the result is still Ctrl+Alt, because the keyboard is no longer believed about Ctrl.
    // Without synthesised input the same state means a missed key-up, and Ctrl is dropped. Keys
    // are tracked one by one, so releasing the right Ctrl leaves the left one counting.
    const std::vector<Case> cases = {
        {"nothing held", {{"a", true, false, 0}}, 0},
        {"Ctrl+Alt held",
         {{"ctrl_l", true, false, 0}, {"alt_l", true, false, kModCtrl}, {"1", true, false, ctrl_alt}},
         ctrl_alt},
        {"a modifier's own key-down counts it before the keyboard does",
         {{"shift_l", true, false, 0}},
         kModShift},
        {"released by the user",
         {{"ctrl_l", true, false, 0}, {"ctrl_l", false, false, kModCtrl}, {"1", true, false, 0}},
         0},
        {"one of two Ctrl keys released",
         {{"ctrl_l", true, false, 0},
          {"ctrl_r", true, false, kModCtrl},
          {"ctrl_r", false, false, kModCtrl},
          {"1", true, false, kModCtrl}},
         kModCtrl},
        {"a synthesised Ctrl release while the user holds Ctrl",
         {{"ctrl_l", true, false, 0},
          {"alt_l", true, false, kModCtrl},
          {"ctrl_l", false, true, ctrl_alt},
          {"1", true, false, kModAlt}},
         ctrl_alt},
        {"a synthesised Ctrl down and up while the user holds Ctrl",
         {{"ctrl_l", true, false, 0},
          {"ctrl_r", true, true, kModCtrl},
          {"ctrl_r", false, true, kModCtrl},
          {"1", true, false, 0}},
         kModCtrl},
        {"a synthesised Ctrl down is not the user's",
         {{"ctrl_l", true, true, 0}, {"1", true, false, kModCtrl}},
         0},
        {"a missed key-up: the keyboard shows Ctrl up and nothing was synthesised",
         {{"ctrl_l", true, false, 0}, {"alt_l", true, false, kModCtrl}, {"1", true, false, kModAlt}},
         kModAlt},
        {"the user pressing Ctrl again after synthesised input makes the keyboard count again",
         {{"ctrl_l", true, false, 0},
          {"ctrl_l", false, true, kModCtrl},
          {"ctrl_l", true, false, 0},
          {"1", true, false, 0}},
         0},
        {"injected keys and key-ups carry nothing",
         {{"ctrl_l", true, false, 0}, {"1", true, true, kModCtrl}},
         std::nullopt},
        {"key-up", {{"ctrl_l", true, false, 0}, {"1", false, false, kModCtrl}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeldModifiers held;
        std::optional<std::uint8_t> last;
        // Earlier events matter only for the state they leave in the tracker; each result
        // overwrites the one before.
        for (const auto& e : c.events) last = held.on_key(e.name, e.down, e.injected, e.keyboard);
        EXPECT_EQ(last, c.last);
    }
}

TEST(KeyTranslator, MarksTheUsersKeyDownsWithTheModifiersHeld) {
    static const FakeKeyboardLayout us = FakeKeyboardLayout::us();
    auto [hook_tx, hook_rx] = make_channel<HookEvent>();
    auto [engine_tx, engine_rx] = make_channel<HookEvent>();
    // The sixth field is the modifier state used to name the key, and the seventh is the
    // keyboard's state that the tracker compares with.
    hook_tx.send(hook::RawKey{162, 0x1D, false, true, false, 0, 0});               // ctrl_l down
    hook_tx.send(hook::RawKey{162, 0x1D, false, false, true, 0, hook::kModCtrl});  // a macro lets it go
    // The keyboard shows nothing held here because the macro released Ctrl, yet the user's finger
    // is still on it, so this key must carry Ctrl.
    hook_tx.send(hook::RawKey{65, 0x1E, false, true, false, 0, 0});                // a
    hook_tx.reset();
    std::thread translator([&, e = std::move(engine_tx), h = std::move(hook_rx)]() mutable {
        translate_key_events(std::move(e), std::move(h), us);
    });
    std::vector<hook::Key> got;
    while (auto e = engine_rx.recv_for(5s)) got.push_back(std::get<hook::Key>(*e));
    translator.join();
    ASSERT_EQ(got.size(), 3u);
    // The macro's release is injected, so it carries no modifiers.
    EXPECT_EQ(got[1].held_modifiers, std::nullopt);
    EXPECT_EQ(got[2].name, "a");
    EXPECT_EQ(got[2].held_modifiers, std::optional<std::uint8_t>(hook::kModCtrl));
}

}  // namespace
}  // namespace tav
