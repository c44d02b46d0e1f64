#pragma once
// The system's file dialog of the test's own process, driven as a user drives it: found
// once it shows, a file name typed into its name field, a file type chosen, "OK".
// Called from a helper thread while the dialog runs modally on the window's thread.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "runner/target_process_win.h"

namespace tav::ui {

// The system's file dialog of this process, once it shows.
inline HWND shown_file_dialog() {
    for (HWND at = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); at != nullptr;
         at = FindWindowExW(nullptr, at, L"#32770", nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(at, &pid);
        if (pid == GetCurrentProcessId() && IsWindowVisible(at)) return at;
    }
    return nullptr;
}

// Types `path` as the file name of the dialog's focused field, as a user types it, so
// that the dialog's own "열기" resolves it. False when no edit field has the focus.
inline bool type_file_name(HWND dialog, const std::filesystem::path& path) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) || info.hwndFocus == nullptr)
        return false;
    wchar_t name[16] = {};
    GetClassNameW(info.hwndFocus, name, 16);
    if (std::wstring(name) != L"Edit") return false;
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(info.hwndFocus, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()),
                               SMTO_ABORTIFHUNG, 2000, &result) != 0;
}

inline void press_dialog_button(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

inline void press_dialog_ok(HWND dialog) { press_dialog_button(dialog, IDOK); }

// The file dialog once it shows with `path` typed as its file name; none when no
// dialog with a focused name field came. A dialog that came but took no name is
// cancelled: it runs inside the clicking frame, which would otherwise wait on it for ever.
inline HWND file_dialog_named(const std::filesystem::path& path) {
    using namespace std::chrono_literals;
    HWND dialog = nullptr;
    testing::wait_until([&] { return (dialog = shown_file_dialog()) != nullptr; }, 30s);
    if (dialog == nullptr) return nullptr;
    if (!testing::wait_until([&] { return type_file_name(dialog, path); }, 30s)) {
        press_dialog_button(dialog, IDCANCEL);
        return nullptr;
    }
    return dialog;
}

// Chooses the file type whose pattern holds `pattern` in the dialog's type list, as a
// pick from the list does; false when the dialog has no such type.
inline bool choose_file_type(HWND dialog, const std::wstring& pattern) {
    struct Search {
        const std::wstring* pattern;
        bool chosen = false;
    } search{&pattern};
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            wchar_t cls[16] = {};
            GetClassNameW(child, cls, 16);
            if (std::wstring(cls) != L"ComboBox") return TRUE;
            const auto count = SendMessageW(child, CB_GETCOUNT, 0, 0);
            for (LRESULT i = 0; i < count; ++i) {
                wchar_t text[256] = {};
                if (SendMessageW(child, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) >= 255) continue;
                SendMessageW(child, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                if (std::wstring(text).find(*s->pattern) == std::wstring::npos) continue;
                SendMessageW(child, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                SendMessageW(GetParent(child), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(child), CBN_SELCHANGE),
                             reinterpret_cast<LPARAM>(child));
                s->chosen = true;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.chosen;
}

}  // namespace tav::ui
