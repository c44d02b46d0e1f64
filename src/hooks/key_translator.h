#pragma once
// The key translator: a thread between the hooks thread and the engine loop
// that names raw keys (key table, else the foreground layout's character,
// else "vk:N"), marks each key-down the user typed with the modifiers held
// at that point, and forwards every event in order. Its own thread.
#include <string>

#include "core/channel.h"
#include "hooks/hook_event.h"
#include "input/keyboard_layout.h"

namespace tav {

// The key text of a raw key, the layout asked only for keys without a name.
[[nodiscard]] std::string raw_key_text(const hook::RawKey& raw, const KeyboardLayout& keyboard);

// The thread body: receives from the hooks thread until that channel is
// closed and drained, or until the engine's channel is gone.
void translate_key_events(Sender<HookEvent> engine, Receiver<HookEvent> hooks,
                          const KeyboardLayout& keyboard) noexcept;
void translate_key_events(Sender<HookEvent> engine, Receiver<HookEvent> hooks) noexcept;

}  // namespace tav
