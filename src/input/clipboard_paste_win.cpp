#include "input/clipboard_paste_win.h"

#include <ole2.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/utf16.h"
#include "input/text_entry.h"

namespace tav {

namespace {

constexpr UINT kOwnerDisplay = 0x80;
constexpr UINT kDspBitmap = 0x82;
constexpr UINT kDspMetafilePict = 0x83;
constexpr UINT kDspEnhMetafile = 0x8E;

// One paste at a time in the process: two pastes would each save the other's
// text as "the user's clipboard".
std::mutex g_paste_lock;

bool is_bad(HANDLE h) {
    return h == nullptr || h == INVALID_HANDLE_VALUE;
}

// The user's clipboard, copied format by format; whatever is not handed back
// to the clipboard is released when it goes.
class SavedClipboard {
  public:
    SavedClipboard() = default;
    SavedClipboard(const SavedClipboard&) = delete;
    SavedClipboard& operator=(const SavedClipboard&) = delete;
    ~SavedClipboard() { free_all(); }

    // False when some format cannot be copied (owner-drawn, private or GDI
    // formats, data the owner will not render) or the walk fails.
    bool save() {
        UINT format = 0;
        for (;;) {
            SetLastError(ERROR_SUCCESS);
            format = EnumClipboardFormats(format);
            if (format == 0) return GetLastError() == ERROR_SUCCESS;
            if (format == kOwnerDisplay || (format >= 0x200 && format <= 0x3FF)) return false;
            const HANDLE data = GetClipboardData(format);
            if (is_bad(data)) return false;
            HANDLE copy = nullptr;
            switch (format) {
                case CF_ENHMETAFILE:
                case kDspEnhMetafile:
                    copy = CopyEnhMetaFileW(static_cast<HENHMETAFILE>(data), nullptr);
                    break;
                case kDspBitmap:
                    copy = OleDuplicateData(data, CF_BITMAP, GMEM_MOVEABLE);
                    break;
                case kDspMetafilePict:
                    copy = OleDuplicateData(data, CF_METAFILEPICT, GMEM_MOVEABLE);
                    break;
                default:
                    copy = OleDuplicateData(data, static_cast<CLIPFORMAT>(format), GMEM_MOVEABLE);
                    break;
            }
            if (is_bad(copy)) return false;
            if (copy == data) return false;  // not a copy: the clipboard still owns it
            entries_.emplace_back(copy, format);
        }
    }

    // Every entry to the open clipboard in the saved order; what it accepts
    // belongs to it from then on.
    void hand_back() {
        for (auto& [handle, format] : entries_) {
            if (!is_bad(handle) && SetClipboardData(format, handle) != nullptr) handle = nullptr;
        }
    }

    void free_all() {
        for (auto& [handle, format] : entries_) free_clipboard_handle(std::exchange(handle, nullptr), format);
        entries_.clear();
    }

  private:
    std::vector<std::pair<HANDLE, UINT>> entries_;
};

// A movable global block holding the text as UTF-16 with its terminating zero.
HGLOBAL make_text_block(std::string_view text) {
    const std::u16string units = utf8_to_utf16(text);
    const std::size_t bytes = (units.size() + 1) * sizeof(char16_t);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block) return nullptr;
    void* p = GlobalLock(block);
    if (!p) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(p, units.c_str(), bytes);
    GlobalUnlock(block);
    return block;
}

constexpr std::uint64_t kPasteSettleMs = 150;
constexpr std::uint64_t kPasteReadWaitMs = 2000;

bool stopped(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load();
}

// Sent messages to this thread's windows are answered while it waits: the
// clipboard asks the owner window for the pasted text from inside the
// reader's GetClipboardData, which blocks until the answer.
void answer_sent_messages(HWND owner) {
    MSG msg;
    while (PeekMessageW(&msg, owner, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// The text given to the clipboard only when a program reads it (delayed
// rendering): the read tells when the target has taken the paste, so the
// user's clipboard is not put back before a slow target gets to it.
struct PasteOwner {
    HGLOBAL block = nullptr;
    bool given = false;      // the block belongs to the clipboard
    bool withdrawn = false;  // the user's clipboard is back
    DWORD sequence = 0;      // the clipboard's number while it holds the text
};

LRESULT CALLBACK paste_owner_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<PasteOwner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_RENDERFORMAT:
            // The reader has the clipboard open: the data is set without opening it.
            if (state != nullptr && wparam == CF_UNICODETEXT && !state->given &&
                SetClipboardData(CF_UNICODETEXT, state->block) != nullptr) {
                state->given = true;
                state->sequence = GetClipboardSequenceNumber();
            }
            return 0;
        case WM_RENDERALLFORMATS:
            // The owner goes while the text was never read: the clipboard keeps it.
            if (state != nullptr && !state->given && !state->withdrawn && OpenClipboard(window)) {
                if (GetClipboardOwner() == window && GetClipboardSequenceNumber() == state->sequence &&
                    SetClipboardData(CF_UNICODETEXT, state->block) != nullptr) {
                    state->given = true;
                }
                CloseClipboard();
            }
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

const wchar_t* paste_owner_class() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = paste_owner_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TavrunePasteOwner";
        return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered ? L"TavrunePasteOwner" : nullptr;
}

// In short slices, so that a stop ends the wait within a few milliseconds;
// `done` ends it early. The owner's sent messages are answered meanwhile.
template <typename Done>
void wait_answering(const InputDevices& devices, HWND owner, std::uint64_t ms, const std::atomic<bool>* stop,
                    Done done) {
    constexpr std::uint64_t kSlice = 5;
    for (;;) {
        answer_sent_messages(owner);
        if (ms == 0 || stopped(stop) || done()) return;
        const std::uint64_t now = ms < kSlice ? ms : kSlice;
        devices.sink.sleep_ms(now);
        ms -= now;
    }
}

void wait_answering(const InputDevices& devices, HWND owner, std::uint64_t ms,
                    const std::atomic<bool>* stop) {
    wait_answering(devices, owner, ms, stop, [] { return false; });
}

}  // namespace

bool open_clipboard_retry(HWND owner) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (OpenClipboard(owner)) return true;
        const ULONGLONG until = GetTickCount64() + 10;
        for (ULONGLONG now = GetTickCount64(); now < until; now = GetTickCount64()) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now), QS_SENDMESSAGE);
            answer_sent_messages(owner);
        }
    }
    return false;
}

bool open_clipboard_retry(HWND owner, const InputDevices& devices, const std::atomic<bool>* stop) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (OpenClipboard(owner)) return true;
        if (stopped(stop)) return false;
        wait_answering(devices, owner, 10, stop);
    }
    return false;
}

void free_clipboard_handle(HANDLE handle, UINT format) {
    if (is_bad(handle)) return;
    switch (format) {
        case CF_BITMAP:
        case CF_PALETTE:
        case kDspBitmap:
            DeleteObject(static_cast<HGDIOBJ>(handle));
            break;
        case CF_METAFILEPICT:
        case kDspMetafilePict: {
            if (auto* pict = static_cast<METAFILEPICT*>(GlobalLock(handle))) {
                if (pict->hMF) DeleteMetaFile(pict->hMF);
                GlobalUnlock(handle);
            }
            GlobalFree(handle);
            break;
        }
        case CF_ENHMETAFILE:
        case kDspEnhMetafile:
            DeleteEnhMetaFile(static_cast<HENHMETAFILE>(handle));
            break;
        default:
            GlobalFree(handle);
            break;
    }
}

void close_clipboard_guard() {
    CloseClipboard();
}

void destroy_owned_window(HWND window) {
    if (window) DestroyWindow(window);
}

bool paste_text_via_clipboard(const InputDevices& devices, std::string_view text,
                              const std::atomic<bool>* stop) {
    const std::lock_guard lock(g_paste_lock);

    const wchar_t* owner_class = paste_owner_class();
    if (owner_class == nullptr) return false;
    PasteOwner state;
    state.block = make_text_block(text);
    if (!state.block) return false;
    const HWND owner = CreateWindowExW(0, owner_class, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    if (!owner) {
        GlobalFree(state.block);
        return false;
    }
    SetWindowLongPtrW(owner, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    const auto end = [&](bool pasted) {
        destroy_owned_window(owner);
        if (!state.given) GlobalFree(state.block);
        return pasted;
    };
    if (!open_clipboard_retry(owner, devices, stop)) return end(false);

    SavedClipboard saved;
    const auto give_up = [&] {
        saved.free_all();
        close_clipboard_guard();
        return end(false);
    };
    if (!saved.save()) return give_up();
    if (!EmptyClipboard()) return give_up();
    // A delayed format answers null either way: only the error tells.
    SetLastError(ERROR_SUCCESS);
    SetClipboardData(CF_UNICODETEXT, nullptr);
    if (GetLastError() != ERROR_SUCCESS) {
        saved.hand_back();
        return give_up();
    }
    // From here the paste is committed: no more typing instead.
    close_clipboard_guard();
    state.sequence = GetClipboardSequenceNumber();

    // Ctrl and V are let go whatever happens, a stop only shortens the hold.
    send_key(devices, "ctrl", true);
    send_key(devices, "v", true);
    // A program that read the text before the keys went (a clipboard viewer)
    // leaves no sign of the target's read: then the settle time alone counts.
    // Otherwise the text given from now on is the target's read.
    const bool read_is_seen = !state.given;
    wait_answering(devices, owner, 30, stop);
    send_key(devices, "v", false);
    send_key(devices, "ctrl", false);
    wait_answering(devices, owner, kPasteSettleMs, stop);
    // A target slower than that (a busy machine) still gets the pasted text:
    // the user's clipboard waits until it was read, a while at most, as the
    // focused window may take no paste at all.
    if (read_is_seen) {
        wait_answering(devices, owner, kPasteReadWaitMs - kPasteSettleMs, stop, [&] { return state.given; });
    }

    // The user's clipboard comes back after a stop too. The target reading the paste,
    // or the system copying the new text out to other programs, can hold the clipboard
    // open just then: a stop does not cut these attempts short (at most 200 ms).
    if (open_clipboard_retry(owner)) {
        // Only while our text is still what the clipboard holds: a program
        // that copied something in the meantime keeps its contents.
        if (GetClipboardOwner() == owner && GetClipboardSequenceNumber() == state.sequence &&
            EmptyClipboard()) {
            state.withdrawn = true;
            saved.hand_back();
        }
        close_clipboard_guard();
    }
    saved.free_all();
    return end(true);
}

}  // namespace tav
