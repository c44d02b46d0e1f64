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

bool stopped(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load();
}

// In short slices, so that a stop ends the wait within a few milliseconds.
void sleep_unless_stopped(const InputDevices& devices, std::uint64_t ms, const std::atomic<bool>* stop) {
    constexpr std::uint64_t kSlice = 5;
    while (ms > 0 && !stopped(stop)) {
        const std::uint64_t now = ms < kSlice ? ms : kSlice;
        devices.sink.sleep_ms(now);
        ms -= now;
    }
}

}  // namespace

bool open_clipboard_retry(HWND owner) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (OpenClipboard(owner)) return true;
        Sleep(10);
    }
    return false;
}

bool open_clipboard_retry(HWND owner, const InputDevices& devices, const std::atomic<bool>* stop) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (OpenClipboard(owner)) return true;
        if (stopped(stop)) return false;
        sleep_unless_stopped(devices, 10, stop);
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

    const HWND owner = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    if (!owner) return false;
    const HGLOBAL block = make_text_block(text);
    if (!block) {
        destroy_owned_window(owner);
        return false;
    }
    if (!open_clipboard_retry(owner, devices, stop)) {
        GlobalFree(block);
        destroy_owned_window(owner);
        return false;
    }

    SavedClipboard saved;
    const auto give_up = [&] {
        saved.free_all();
        close_clipboard_guard();
        GlobalFree(block);
        destroy_owned_window(owner);
        return false;
    };
    if (!saved.save()) return give_up();
    if (!EmptyClipboard()) return give_up();
    if (!SetClipboardData(CF_UNICODETEXT, block)) {
        saved.hand_back();
        return give_up();
    }
    // From here the text block belongs to the clipboard, and the paste is
    // committed: no more typing instead.
    close_clipboard_guard();
    const DWORD sequence = GetClipboardSequenceNumber();

    // Ctrl and V are let go whatever happens, a stop only shortens the hold.
    send_key(devices, "ctrl", true);
    send_key(devices, "v", true);
    sleep_unless_stopped(devices, 30, stop);
    send_key(devices, "v", false);
    send_key(devices, "ctrl", false);
    sleep_unless_stopped(devices, 150, stop);

    // The user's clipboard comes back after a stop too. The target reading the paste,
    // or the system copying the new text out to other programs, can hold the clipboard
    // open just then: a stop does not cut these attempts short (at most 200 ms).
    if (open_clipboard_retry(owner)) {
        // Only while our text is still what the clipboard holds: a program
        // that copied something in the meantime keeps its contents.
        if (GetClipboardOwner() == owner && GetClipboardSequenceNumber() == sequence && EmptyClipboard()) {
            saved.hand_back();
        }
        close_clipboard_guard();
    }
    saved.free_all();
    destroy_owned_window(owner);
    return true;
}

}  // namespace tav
