#pragma once
// The clipboard side of paste mode: opening with retries, releasing saved
// clipboard data by format, and the small guards the overlay shares.
// Called on the thread that pastes (or owns the window).
#include <windows.h>

namespace tav {

// Up to 20 OpenClipboard attempts with `owner`, 10 ms after each failure, answering
// the messages sent to this thread's windows meanwhile: a program reading a
// delayed format `owner` offers holds the clipboard open until it is answered.
[[nodiscard]] bool open_clipboard_retry(HWND owner);

// Releases clipboard data of `format` that this program holds (GDI objects,
// metafiles, global memory); null and all-ones handles are left alone.
void free_clipboard_handle(HANDLE handle, UINT format);

// CloseClipboard, ignoring a failure.
void close_clipboard_guard();

// DestroyWindow of a window this program created, ignoring a failure.
void destroy_owned_window(HWND window);

}  // namespace tav
