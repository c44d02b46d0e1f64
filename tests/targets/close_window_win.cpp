// close_window.exe TITLE: asks the shown top-level window titled TITLE to close, as
// its close button does (WM_CLOSE), and ends. Exit code 0 when such a window was found.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

namespace {

struct Search {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK look_at(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    if (!IsWindowVisible(window)) return TRUE;  // the tray's hidden window has the same title
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    if (search->title != text) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) return 2;
    Search search{argv[1]};
    LocalFree(argv);
    EnumWindows(look_at, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return 1;
    return PostMessageW(search.found, WM_CLOSE, 0, 0) ? 0 : 3;
}
