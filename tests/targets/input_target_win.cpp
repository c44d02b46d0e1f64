// A target window for the desktop tests: an EDIT control that logs every key,
// character and wheel turn it receives, a main window that logs mouse buttons
// and moves, a panel painted one known colour, a test pattern drawn at an even
// and at an odd position, and a second titled window.
//
//   input_target.exe [--title T] [--second T2] [--log PATH] [--copy-on-paste TEXT]
//                    [--sleep MS] [--no-second] [--pos X Y] [--paste-delay MS] [--refuse-paste]
//
// Log lines: "<ms> <event> <numbers...>", ms from the program's start with
// sub-millisecond precision, written and flushed as they happen.
// --sleep MS: show nothing, exit with code 7 after MS milliseconds (logging "sleep"
// and "woke" when --log comes before it).
// --paste-delay MS: the EDIT reads a paste MS milliseconds late, as a busy program does.
// --refuse-paste: the EDIT takes no paste (logged as "paste" all the same).
// --pos X Y: the main window's outer top-left corner (100 100 without it), so a
// test can keep it clear of the controls it clicks in another program.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Client-area geometry the tests rely on (see tests/runner/desktop_target_win.h).
constexpr int kEditX = 10, kEditY = 10, kEditW = 300, kEditH = 120;
constexpr int kPanelX = 330, kPanelY = 10, kPanelW = 80, kPanelH = 60;
constexpr COLORREF kPanelColor = RGB(0x12, 0x9A, 0xE4);
constexpr int kPatternEvenX = 40, kPatternEvenY = 160;
constexpr int kPatternOddX = 141, kPatternOddY = 161;
constexpr int kPatternSize = 16;

HANDLE g_log = INVALID_HANDLE_VALUE;
LARGE_INTEGER g_start, g_freq;
WNDPROC g_edit_proc = nullptr;
HWND g_edit = nullptr;
const wchar_t* g_copy_on_paste = nullptr;
DWORD g_paste_delay_ms = 0;
bool g_refuse_paste = false;

void log_line(const char* event, long long a = 0, long long b = 0, long long c = 0, long long d = 0) {
    if (g_log == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const double ms =
        static_cast<double>(now.QuadPart - g_start.QuadPart) * 1000.0 / static_cast<double>(g_freq.QuadPart);
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%.3f %s %lld %lld %lld %lld\n", ms, event, a, b, c, d);
    DWORD written = 0;
    WriteFile(g_log, line, static_cast<DWORD>(n), &written, nullptr);
}

// The pattern: sharp 2 × 2 blocks of distinct colours, so that a shift by one
// pixel matches nowhere.
COLORREF pattern_color(int x, int y) {
    const int bx = x / 2, by = y / 2;
    const int v = (bx * 37 + by * 101 + bx * by * 13) % 256;
    return RGB(v, 255 - v, (bx * 29 + by * 7) * 4 % 256);
}

void paint_pattern(HDC dc, int ox, int oy) {
    for (int y = 0; y < kPatternSize; ++y) {
        for (int x = 0; x < kPatternSize; ++x) SetPixel(dc, ox + x, oy + y, pattern_color(x, y));
    }
}

void copy_text_to_clipboard(HWND owner, const wchar_t* text) {
    for (int i = 0; i < 20 && !OpenClipboard(owner); ++i) Sleep(10);
    EmptyClipboard();
    const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (block) {
        std::memcpy(GlobalLock(block), text, bytes);
        GlobalUnlock(block);
        if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    }
    CloseClipboard();
}

LRESULT CALLBACK edit_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            log_line("keydown", static_cast<long long>(wp), (lp >> 16) & 0xFF, (lp >> 24) & 1,
                     static_cast<long long>(static_cast<DWORD>(GetMessageTime())));
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            log_line("keyup", static_cast<long long>(wp), (lp >> 16) & 0xFF, (lp >> 24) & 1,
                     static_cast<long long>(static_cast<DWORD>(GetMessageTime())));
            break;
        case WM_CHAR:
            log_line("char", static_cast<long long>(wp));
            break;
        case WM_MOUSEWHEEL:
            log_line("wheel", static_cast<short>(HIWORD(wp)));
            break;
        case WM_PASTE: {
            log_line("paste");
            if (g_refuse_paste) return 0;
            if (g_paste_delay_ms > 0) Sleep(g_paste_delay_ms);
            const LRESULT r = CallWindowProcW(g_edit_proc, hwnd, msg, wp, lp);
            if (g_copy_on_paste) copy_text_to_clipboard(hwnd, g_copy_on_paste);
            return r;
        }
        default:
            break;
    }
    return CallWindowProcW(g_edit_proc, hwnd, msg, wp, lp);
}

void log_mouse(HWND hwnd, const char* event, LPARAM lp) {
    POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    ClientToScreen(hwnd, &p);
    // The input's own time, as the system stamped it when it was sent: a busy
    // machine can deliver several at once, so the log's time is not the click's.
    log_line(event, p.x, p.y, static_cast<long long>(static_cast<DWORD>(GetMessageTime())));
}

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            HBRUSH brush = CreateSolidBrush(kPanelColor);
            RECT panel{kPanelX, kPanelY, kPanelX + kPanelW, kPanelY + kPanelH};
            FillRect(dc, &panel, brush);
            DeleteObject(brush);
            paint_pattern(dc, kPatternEvenX, kPatternEvenY);
            paint_pattern(dc, kPatternOddX, kPatternOddY);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN:
            log_mouse(hwnd, "ldown", lp);
            return 0;
        case WM_LBUTTONUP:
            log_mouse(hwnd, "lup", lp);
            return 0;
        case WM_RBUTTONDOWN:
            log_mouse(hwnd, "rdown", lp);
            return 0;
        case WM_RBUTTONUP:
            log_mouse(hwnd, "rup", lp);
            return 0;
        case WM_MBUTTONDOWN:
            log_mouse(hwnd, "mdown", lp);
            return 0;
        case WM_MBUTTONUP:
            log_mouse(hwnd, "mup", lp);
            return 0;
        case WM_MOUSEMOVE:
            log_mouse(hwnd, "move", lp);
            return 0;
        case WM_MOUSEWHEEL:
            log_line("wheel", static_cast<short>(HIWORD(wp)));
            return 0;
        case WM_ACTIVATE:
            // Another window taking the front is how a test sees that a click on it
            // has reached its program.
            if (LOWORD(wp) == WA_INACTIVE) log_line("inactive");
            if (LOWORD(wp) != WA_INACTIVE && g_edit) SetFocus(g_edit);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

LRESULT CALLBACK second_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (msg == WM_ACTIVATE && LOWORD(wp) != WA_INACTIVE) log_line("second-active");
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    QueryPerformanceFrequency(&g_freq);
    QueryPerformanceCounter(&g_start);
    const wchar_t* title = L"tav input target";
    const wchar_t* second = L"tav second window";
    bool with_second = true;
    int main_x = 100, main_y = 100;
    const int argc = __argc;
    wchar_t** argv = __wargv;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == L"--title" && has_value)
            title = argv[++i];
        else if (a == L"--second" && has_value)
            second = argv[++i];
        else if (a == L"--no-second")
            with_second = false;
        else if (a == L"--pos" && i + 2 < argc) {
            main_x = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
            main_y = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
        } else if (a == L"--copy-on-paste" && has_value)
            g_copy_on_paste = argv[++i];
        else if (a == L"--paste-delay" && has_value)
            g_paste_delay_ms = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
        else if (a == L"--refuse-paste")
            g_refuse_paste = true;
        else if (a == L"--sleep" && has_value) {
            log_line("sleep");
            Sleep(static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10)));
            log_line("woke");
            return 7;
        } else if (a == L"--log" && has_value) {
            g_log =
                CreateFileW(argv[++i], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
        }
    }

    WNDCLASSW wc{};
    wc.lpfnWndProc = main_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = L"tavInputTarget";
    RegisterClassW(&wc);
    wc.lpfnWndProc = second_proc;
    wc.lpszClassName = L"tavSecondTarget";
    RegisterClassW(&wc);

    HWND main = CreateWindowExW(0, L"tavInputTarget", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, main_x, main_y,
                                520, 320, nullptr, nullptr, instance, nullptr);
    g_edit = CreateWindowExW(
        0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
        kEditX, kEditY, kEditW, kEditH, main, reinterpret_cast<HMENU>(1), instance, nullptr);
    g_edit_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(g_edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(edit_proc)));
    if (with_second) {
        CreateWindowExW(0, L"tavSecondTarget", second, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 150, 300, 200,
                        nullptr, nullptr, instance, nullptr);
    }
    SetForegroundWindow(main);
    SetFocus(g_edit);
    log_line("ready");

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (g_log != INVALID_HANDLE_VALUE) CloseHandle(g_log);
    return 0;
}
