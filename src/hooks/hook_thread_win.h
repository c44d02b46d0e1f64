#pragma once
// The hooks thread itself: WH_KEYBOARD_LL and WH_MOUSE_LL installed on a
// thread that only pumps messages. The hook procedures copy each event into
// the channel without waiting and pass it on unchanged; Windows removes a
// low-level hook that is slow too often, so nothing else happens there.
#include <windows.h>

#include <cstdint>

#include "core/channel.h"
#include "hooks/hook_event.h"

namespace tav {

// The thread body: installs both hooks, reports its thread id on `reply`
// and pumps messages until WM_QUIT. A hook that cannot be installed is
// reported on standard error and nothing is sent on `reply`.
void run_hook_thread(Sender<HookEvent> events, Sender<std::uint32_t> reply) noexcept;

// The hook procedures; they run on the hooks thread inside GetMessageW.
LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM message, LPARAM record) noexcept;
LRESULT CALLBACK mouse_hook_proc(int code, WPARAM message, LPARAM record) noexcept;

// Offers one event to this thread's hook sender without waiting; dropped
// when there is none or the translator is gone.
void send_hook_event(HookEvent event) noexcept;

// Fills this thread's sender slot (the first step of run_hook_thread); an
// empty sender clears it. Benchmarks call the procedures directly after it.
void set_hook_sender(Sender<HookEvent> events) noexcept;

}  // namespace tav
