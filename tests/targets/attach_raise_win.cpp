// attach_raise.exe TITLE [--attach]: a plain Win32 program that shows Wine's own fault
// behind a main window that a click no longer brings to the front. It shows a window
// "attach_raise", and 5 s later a second thread of it brings the window titled TITLE
// to the front, as a macro's activation step does; with --attach it first joins the
// input of the window in front and of the target (AttachThreadInput) and parts them
// again afterwards. Then click attach_raise's window where TITLE covers it: under Wine
// it comes back to the front without --attach and stays behind with it; on Windows it
// comes to the front either way.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

namespace {

std::wstring g_title;
bool g_attach = false;

DWORD WINAPI activate(void* /*unused*/) {
    const HWND target = FindWindowW(nullptr, g_title.c_str());
    if (target == nullptr) return 1;
    const DWORD own = GetCurrentThreadId();
    const HWND front = GetForegroundWindow();
    const DWORD front_thread = front ? GetWindowThreadProcessId(front, nullptr) : 0;
    const DWORD target_thread = GetWindowThreadProcessId(target, nullptr);
    const bool joined_front = g_attach && front_thread != 0 && AttachThreadInput(own, front_thread, TRUE);
    const bool joined_target =
        g_attach && target_thread != front_thread && AttachThreadInput(own, target_thread, TRUE);
    BringWindowToTop(target);
    SetForegroundWindow(target);
    if (joined_front) AttachThreadInput(own, front_thread, FALSE);
    if (joined_target) AttachThreadInput(own, target_thread, FALSE);
    return 0;
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER) {
        KillTimer(window, 1);
        const HANDLE thread = CreateThread(nullptr, 0, activate, nullptr, 0, nullptr);
        if (thread != nullptr) CloseHandle(thread);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) return 2;
    g_title = argv[1];
    g_attach = argc > 2 && std::wstring(argv[2]) == L"--attach";
    LocalFree(argv);
    WNDCLASSW cls{};
    cls.lpfnWndProc = window_proc;
    cls.hInstance = instance;
    cls.lpszClassName = L"attach_raise";
    cls.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    if (!RegisterClassW(&cls)) return 1;
    const HWND window = CreateWindowExW(0, L"attach_raise", L"attach_raise", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                        60, 170, 1160, 680, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    SetTimer(window, 1, 5000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
