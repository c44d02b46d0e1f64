// tray_neighbour.exe: another program's icon in the notification area, kept until the
// process is ended, as a desktop always has one. Wine on a display without a window
// manager hides its icon window when the last icon goes, and that hide holds its
// shell for about 2 s; beside a neighbour a program's icon comes and goes at once.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    HWND window = CreateWindowExW(0, L"STATIC", L"tray neighbour", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    if (window == nullptr) return 1;
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = window;
    nid.uID = 7;
    nid.uFlags = NIF_ICON;
    nid.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    if (!Shell_NotifyIconW(NIM_ADD, &nid)) return 2;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
