#pragma once
// Entering a text step's text into the focused window: typed character by
// character as Unicode input, or pasted through the clipboard with the user's
// clipboard saved and given back (clipboard_paste_win.cpp). Called on the run
// thread; one paste at a time per process.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "input/input_synthesis.h"

namespace tav {

// Type mode: each character as one Unicode press and release (its two
// surrogates above U+FFFF) in one SendInput call, then the delay, after the
// last character too. Line breaks and tabs go as characters.
void type_text(const InputDevices& devices, std::string_view text, std::uint64_t delay_ms);

// Paste mode: the text on the clipboard, ctrl+v, then the user's clipboard
// back unless another program changed it meanwhile. False, with the user's
// clipboard as it was, when the clipboard could not be set up; the caller
// then types instead. Without a desktop (native build) always false. Every
// wait (the ctrl+v hold, the settle time, the clipboard's open retries) ends
// early once `stop` is set; ctrl and v are still let go.
bool paste_text_via_clipboard(const InputDevices& devices, std::string_view text,
                              const std::atomic<bool>* stop = nullptr);

// Either mode; a paste that cannot set the clipboard up types instead.
void type_or_paste_text(const InputDevices& devices, std::string_view text, std::uint64_t delay_ms,
                        bool paste);
void type_or_paste_text(std::string_view text, std::uint64_t delay_ms, bool paste);

}  // namespace tav
