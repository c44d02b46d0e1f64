// The window's messages: the message loop, the window procedure and what each
// message does to the input queue, the frame pacer and the window.
#include <GL/gl.h>
#include <dwmapi.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_win32.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "core/win_util_win.h"
#include "input/input_synthesis.h"
#include "ui/shell/hit_test.h"
#include "ui/shell/key_codes.h"
#include "ui/shell/settling.h"
#include "ui/shell/window_shell_parts_win.h"
#include "ui/shell/window_shell_win.h"
#include "ui/theme/palette.h"
#include "ui/theme/theme.h"

namespace tav::ui {

using namespace shell_parts;

namespace {

constexpr UINT repaint_message = WM_APP + 0x51;

bool is_keyboard_message(UINT msg) {
    return msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP;
}

bool is_pointer_message(UINT msg) {
    return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST);
}

// Keys and clicks the program synthesised itself (a macro running while this window
// has the focus) carry its mark; they must not trigger the window's own shortcuts or
// buttons. Valid while the message that was just retrieved is handled.
bool is_own_input_message(UINT msg) {
    return (is_keyboard_message(msg) || is_pointer_message(msg)) &&
           is_own_input(static_cast<std::uintptr_t>(GetMessageExtraInfo()));
}

// WM_NCHITTEST codes of the resize directions.
LRESULT hit_code(ResizeDirection d) {
    switch (d) {
        case ResizeDirection::North:
            return HTTOP;
        case ResizeDirection::NorthEast:
            return HTTOPRIGHT;
        case ResizeDirection::East:
            return HTRIGHT;
        case ResizeDirection::SouthEast:
            return HTBOTTOMRIGHT;
        case ResizeDirection::South:
            return HTBOTTOM;
        case ResizeDirection::SouthWest:
            return HTBOTTOMLEFT;
        case ResizeDirection::West:
            return HTLEFT;
        case ResizeDirection::NorthWest:
            return HTTOPLEFT;
    }
    return HTCLIENT;
}

}  // namespace

void RepaintHandle::request() const {
    if (!shared_ || shared_->pending.exchange(true)) return;
    std::lock_guard lock(shared_->mutex);
    if (shared_->hwnd != nullptr) PostMessageW(shared_->hwnd, repaint_message, 0, 0);
}

void WindowShell::run(const FrameFn& frame) {
    frame_fn_ = &frame;
    while (!closed_) {
        const auto now = FramePacer::Clock::now();
        if (const auto wait = wait_time(now); !wait || *wait > FramePacer::Clock::duration::zero()) {
            DWORD ms = INFINITE;
            if (wait) {
                ms = static_cast<DWORD>(
                    std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(*wait).count()));
            }
            MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            ++wakeups_;
        }
        MSG msg;
        while (!closed_ && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            last_message_ = msg.message;
            if (msg.message == WM_QUIT) {
                closed_ = true;
                // Whoever asked the thread to quit should see the request too.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            // Own keys make no characters either.
            if (!(is_keyboard_message(msg.message) && is_own_input_message(msg.message)))
                TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (!closed_ && anything_due(FramePacer::Clock::now())) draw_frame();
    }
    frame_fn_ = nullptr;
}

LRESULT WindowShell::hit_test(LPARAM lp) const {
    if (owner_ != nullptr) return DefWindowProcW(hwnd_, WM_NCHITTEST, 0, lp);
    if (!options_.resizable || IsZoomed(hwnd_) || IsIconic(hwnd_)) return HTCLIENT;
    POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    ScreenToClient(hwnd_, &p);
    RECT rc;
    GetClientRect(hwnd_, &rc);
    const EdgeRect r{rc.left / ppp_, rc.top / ppp_, rc.right / ppp_, rc.bottom / ppp_};
    const auto dir =
        resize_direction(r, static_cast<float>(p.x) / ppp_, static_cast<float>(p.y) / ppp_, false);
    return dir ? hit_code(*dir) : HTCLIENT;
}

void WindowShell::push_key(WPARAM vk, LPARAM lp, bool down) {
    int key = static_cast<int>(vk);
    const bool extended = (HIWORD(lp) & KF_EXTENDED) != 0;
    const UINT scan = (HIWORD(lp) & 0xFF);
    if (vk == VK_SHIFT) {
        key = MapVirtualKeyW(scan, MAPVK_VSC_TO_VK_EX) == VK_RSHIFT ? keys::right_shift : keys::left_shift;
    } else if (vk == VK_CONTROL) {
        key = extended ? keys::right_control : keys::left_control;
    } else if (vk == VK_MENU) {
        key = extended ? keys::right_alt : keys::left_alt;
    }
    // Auto-repeat sends more key-downs. The toolkit times repeats itself from how long a
    // key is held, but only in frames: each repeat asks for one. A repeat the toolkit has
    // not seen go down (the focus came while the key was held) counts as the press.
    input_.push(input_event::Key{key, down});
    pacer_.request_now();
}

LRESULT CALLBACK WindowShell::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    auto* self = reinterpret_cast<WindowShell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr && g_creating != nullptr) {
        self = g_creating;
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (self == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
    try {
        const LRESULT result = self->handle(msg, wp, lp);
        if (self == g_creating) {
            if (msg == WM_NCCREATE) self->creation_.nccreate = result;
            if (msg == WM_CREATE) self->creation_.create = result;
            if (msg == WM_DESTROY) self->creation_.destroyed = true;
        }
        return result;
    } catch (...) {
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

LRESULT WindowShell::handle(UINT msg, WPARAM wp, LPARAM lp) {
    using namespace input_event;
    if (is_own_input_message(msg)) {
        // The system keeps its own keys (Alt+F4, Alt+Space), as for any window.
        if (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) return DefWindowProcW(hwnd_, msg, wp, lp);
        return msg == WM_XBUTTONDOWN || msg == WM_XBUTTONUP || msg == WM_XBUTTONDBLCLK ? TRUE : 0;
    }
    if (owner_ != nullptr && (msg == WM_NCCALCSIZE || msg == WM_NCHITTEST || msg == WM_NCACTIVATE)) {
        // A secondary keeps the system's frame and caption.
        return DefWindowProcW(hwnd_, msg, wp, lp);
    }
    switch (msg) {
        case WM_NCCALCSIZE:
            // The whole window is client area. A maximised window hangs its invisible
            // frame off the screen's edges; keep the content on the screen.
            if (wp == TRUE && IsZoomed(hwnd_)) {
                // The system's frame sizes differ between versions; the monitor's work
                // area is what the content must fill.
                auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lp);
                MONITORINFO mi{};
                mi.cbSize = sizeof(mi);
                if (GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &mi)) {
                    RECT& r = params->rgrc[0];
                    r.left = std::max(r.left, mi.rcWork.left);
                    r.top = std::max(r.top, mi.rcWork.top);
                    r.right = std::min(r.right, mi.rcWork.right);
                    r.bottom = std::min(r.bottom, mi.rcWork.bottom);
                }
            }
            return 0;
        case WM_NCHITTEST:
            return hit_test(lp);
        case WM_NCACTIVATE:
            return TRUE;  // no frame to repaint
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lp);
            const int w = static_cast<int>(std::lround(options_.min_width * ppp_));
            const int h = static_cast<int>(std::lround(options_.min_height * ppp_));
            const SIZE outer =
                owner_ != nullptr ? secondary_outer_size(options_.resizable, w, h) : SIZE{w, h};
            info->ptMinTrackSize.x = outer.cx;
            info->ptMinTrackSize.y = outer.cy;
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd_, &ps);
            EndPaint(hwnd_, &ps);
            pacer_.request_now();
            if (in_size_move_) draw_frame();
            return 0;
        }
        case WM_SIZE:
            minimized_ = wp == SIZE_MINIMIZED;
            pacer_.request_now();
            if (in_size_move_ && !minimized_) draw_frame();
            return 0;
        case WM_ENTERSIZEMOVE:
            in_size_move_ = true;
            return 0;
        case WM_EXITSIZEMOVE:
            in_size_move_ = false;
            return 0;
        case WM_DPICHANGED: {
            const RECT* r = reinterpret_cast<const RECT*>(lp);
            set_scale(static_cast<float>(HIWORD(wp)) / 96.0f);
            SetWindowPos(hwnd_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SETCURSOR:
            if (LOWORD(lp) == HTCLIENT) {
                ui_.make_current();
                apply_cursor();
                return TRUE;
            }
            break;
        case WM_MOUSEMOVE:
            if (!tracking_leave_) {
                TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, hwnd_, 0};
                TrackMouseEvent(&tme);
                tracking_leave_ = true;
            }
            input_.push(
                PointerMoved{static_cast<float>(GET_X_LPARAM(lp)), static_cast<float>(GET_Y_LPARAM(lp))});
            pacer_.request_now();
            return 0;
        case WM_MOUSELEAVE:
            tracking_leave_ = false;
            if (GetCapture() != hwnd_) input_.push(PointerLeft{});
            pacer_.request_now();
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
        case WM_XBUTTONDOWN:
        case WM_XBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
        case WM_XBUTTONUP: {
            int button = 0;
            bool down = true;
            switch (msg) {
                case WM_LBUTTONUP:
                    down = false;
                    [[fallthrough]];
                case WM_LBUTTONDOWN:
                case WM_LBUTTONDBLCLK:
                    button = 0;
                    break;
                case WM_RBUTTONUP:
                    down = false;
                    [[fallthrough]];
                case WM_RBUTTONDOWN:
                case WM_RBUTTONDBLCLK:
                    button = 1;
                    break;
                case WM_MBUTTONUP:
                    down = false;
                    [[fallthrough]];
                case WM_MBUTTONDOWN:
                case WM_MBUTTONDBLCLK:
                    button = 2;
                    break;
                default:
                    down = msg != WM_XBUTTONUP;
                    button = GET_XBUTTON_WPARAM(wp) == XBUTTON1 ? 3 : 4;
                    break;
            }
            // A press reaches the toolkit at the pointer it happened at.
            input_.push(
                PointerMoved{static_cast<float>(GET_X_LPARAM(lp)), static_cast<float>(GET_Y_LPARAM(lp))});
            // Shift and Ctrl as they were with this press or release: a key let go before
            // the next frame would otherwise take the modifier from the click.
            const auto key_state = GET_KEYSTATE_WPARAM(wp);
            // A double click is two presses close in the time and place they happened,
            // however the frames that take them fall.
            int clicks = 0;
            if (down) {
                const auto time = static_cast<DWORD>(GetMessageTime());
                const POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
                const bool repeated =
                    last_press_.button == button && time - last_press_.time <= GetDoubleClickTime() &&
                    std::abs(at.x - last_press_.at.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                    std::abs(at.y - last_press_.at.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
                clicks = repeated ? last_press_.clicks + 1 : 1;
                last_press_ = TimedPress{button, time, at, clicks};
            }
            input_.push(Button{button, down,
                               ClickModifiers{(key_state & MK_SHIFT) != 0, (key_state & MK_CONTROL) != 0},
                               clicks});
            if (down && button == 0) {
                press_at_ = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
                ClientToScreen(hwnd_, &press_at_);
            }
            if (down && GetCapture() == nullptr) SetCapture(hwnd_);
            if (!down && (wp & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2)) == 0 &&
                GetCapture() == hwnd_) {
                ReleaseCapture();
            }
            pacer_.request_now();
            return msg >= WM_XBUTTONDOWN ? TRUE : 0;
        }
        case WM_MOUSEWHEEL:
            input_.push(Wheel{0, static_cast<float>(GET_WHEEL_DELTA_WPARAM(wp)) / WHEEL_DELTA});
            pacer_.request_now();
            return 0;
        case WM_MOUSEHWHEEL:
            input_.push(Wheel{static_cast<float>(GET_WHEEL_DELTA_WPARAM(wp)) / WHEEL_DELTA, 0});
            pacer_.request_now();
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            push_key(wp, lp, true);
            if (msg == WM_SYSKEYDOWN) break;  // Alt+F4 and Alt+Space stay the system's
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            push_key(wp, lp, false);
            if (msg == WM_SYSKEYUP) break;
            return 0;
        case WM_CHAR:
            if (wp >= 0x20 || wp == '\t' || wp == '\r') {
                input_.push(Text{static_cast<char16_t>(wp)});
                pacer_.request_now();
            }
            return 0;
        case WM_SYSCOMMAND:
            // Alt alone would enter the (absent) menu bar and swallow the next key.
            if ((wp & 0xFFF0) == SC_KEYMENU && lp == 0) return 0;
            break;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            input_.push(Focus{msg == WM_SETFOCUS});
            pacer_.request_now();
            return 0;
        case WM_QUERYENDSESSION:
            // The program never holds the session up; it saves when the end comes.
            return TRUE;
        case WM_ENDSESSION:
            if (wp != FALSE && session_end_) {
                ui_.make_current();
                session_end_();
            }
            return 0;
        case WM_CLOSE:
            close_requested_ = true;
            pacer_.request_now();
            return 0;
        case WM_DESTROY:
            closed_ = true;
            {
                std::lock_guard lock(repaint_->mutex);
                repaint_->hwnd = nullptr;
            }
            return 0;
        default:
            if (msg == repaint_message) {
                repaint_->pending.store(false);
                pacer_.request_now();
                return 0;
            }
            break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace tav::ui
