#include "hooks/key_translator.h"

#include <array>
#include <cstdint>
#include <utility>

#include "core/text.h"
#include "core/utf8.h"
#include "hooks/held_modifiers.h"
#include "input/key_names.h"

namespace tav {

namespace {

// ToUnicodeEx flag: leave the keyboard state, a pending dead key included, as it is.
constexpr std::uint32_t kKeepKeyboardState = 4;

bool is_control(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}
bool is_surrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

}  // namespace

std::string raw_key_text(const hook::RawKey& raw, const KeyboardLayout& keyboard) {
    if (auto name = vk_to_key_name(raw.vk, raw.extended)) return std::move(*name);

    KeyStateArray state{};
    if ((raw.modifiers & hook::kModShift) != 0) state[16] = 0x80;
    if ((raw.modifiers & hook::kModCtrl) != 0) state[17] = 0x80;
    if ((raw.modifiers & hook::kModAlt) != 0) state[18] = 0x80;
    std::array<char16_t, 5> buffer{};
    const int n = keyboard.to_unicode(raw.vk, raw.scan, state, buffer, kKeepKeyboardState,
                                      keyboard.foreground_layout());
    const std::string fallback = fmt("vk:{}", raw.vk);
    if (n == 0) return fallback;
    // A dead key reports a negative count but still writes its accent.
    const char16_t c = buffer[0];
    if (is_surrogate(c) || is_control(c)) return fallback;
    if (c >= 0x85 && is_unicode_space(c)) return fallback;
    std::string text;
    utf8_append(text, c);
    return text;
}

void translate_key_events(Sender<HookEvent> engine, Receiver<HookEvent> hooks,
                          const KeyboardLayout& keyboard) noexcept {
    try {
        HeldModifiers held;
        while (auto event = hooks.recv()) {
            HookEvent out = std::move(*event);
            if (const auto* raw = std::get_if<hook::RawKey>(&out)) {
                const hook::RawKey key = *raw;
                hook::Key named{raw_key_text(key, keyboard), key.down, key.injected};
                named.held_modifiers = held.on_key(named.name, key.down, key.injected, key.keyboard_modifiers);
                out = std::move(named);
            }
            if (!engine.send(std::move(out))) return;
        }
    } catch (...) {
        // Out of memory while naming a key: the translator ends, and the
        // engine's channel closes with it; input is never blocked by it.
    }
}

void translate_key_events(Sender<HookEvent> engine, Receiver<HookEvent> hooks) noexcept {
    translate_key_events(std::move(engine), std::move(hooks), system_keyboard());
}

}  // namespace tav
