/*
 * Opens the application's main window with its OpenGL context, places it, draws its frames and
 * carries out the commands queued for it. A shell made with an owner takes the same entry, but
 * leaves it after class registration to be opened as a secondary window. Opening has a fixed
 * order: window, scale, context, backends, placement, and only then showing. The scale held in
 * ppp_ converts between points and pixels throughout, and the in_frame_ flag decides whether a
 * request acts at once or waits for the frame.
 */
#include "ui/shell/window_shell_win.h"

#include <GL/gl.h>
#include <dwmapi.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_win32.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/win_util_win.h"
#include "input/input_synthesis.h"
#include "ui/shell/hit_test.h"
#include "ui/shell/key_codes.h"
#include "ui/shell/settling.h"
#include "ui/shell/window_shell_parts_win.h"
#include "ui/theme/palette.h"
#include "ui/theme/theme.h"

namespace tav::ui {

using namespace shell_parts;

namespace {

// 96 dpi counts as scale 1, so 144 dpi gives 1.5. GetDpiForWindow answers 0 for an invalid window,
// and the scale then falls back to 1.
float dpi_scale(HWND hwnd) {
    const UINT dpi = GetDpiForWindow(hwnd);
    return dpi == 0 ? 1.0f : static_cast<float>(dpi) / 96.0f;
}

// Opposite edges and opposite corners share one double-headed cursor, so eight directions need
// four shapes. The arrow after the switch covers a value outside the enumerators.
LPCWSTR cursor_for(ResizeDirection d) {
    switch (d) {
        case ResizeDirection::North:
        case ResizeDirection::South:
            return IDC_SIZENS;
        case ResizeDirection::East:
        case ResizeDirection::West:
            return IDC_SIZEWE;
        case ResizeDirection::NorthEast:
        case ResizeDirection::SouthWest:
            return IDC_SIZENESW;
        case ResizeDirection::NorthWest:
        case ResizeDirection::SouthEast:
            return IDC_SIZENWSE;
    }
    return IDC_ARROW;
}

// Shapes without a case of their own, ImGuiMouseCursor_None among them, end as the arrow, so the
// pointer is not hidden here.
LPCWSTR cursor_for(ImGuiMouseCursor c) {
    switch (c) {
        case ImGuiMouseCursor_TextInput:
            return IDC_IBEAM;
        case ImGuiMouseCursor_ResizeAll:
            return IDC_SIZEALL;
        case ImGuiMouseCursor_ResizeEW:
            return IDC_SIZEWE;
        case ImGuiMouseCursor_ResizeNS:
            return IDC_SIZENS;
        case ImGuiMouseCursor_ResizeNESW:
            return IDC_SIZENESW;
        case ImGuiMouseCursor_ResizeNWSE:
            return IDC_SIZENWSE;
        case ImGuiMouseCursor_Hand:
            return IDC_HAND;
        case ImGuiMouseCursor_NotAllowed:
            return IDC_NO;
        default:
            return IDC_ARROW;
    }
}

// SC_SIZE takes the edge in its low bits (WMSZ_*), as a press on that border would.
WPARAM size_command(ResizeDirection d) {
    switch (d) {
        case ResizeDirection::West:
            return SC_SIZE | WMSZ_LEFT;
        case ResizeDirection::East:
            return SC_SIZE | WMSZ_RIGHT;
        case ResizeDirection::North:
            return SC_SIZE | WMSZ_TOP;
        case ResizeDirection::NorthWest:
            // For example SC_SIZE is 0xF000 and WMSZ_TOPLEFT is 4, which makes 0xF004.
            return SC_SIZE | WMSZ_TOPLEFT;
        case ResizeDirection::NorthEast:
            return SC_SIZE | WMSZ_TOPRIGHT;
        case ResizeDirection::South:
            return SC_SIZE | WMSZ_BOTTOM;
        case ResizeDirection::SouthWest:
            return SC_SIZE | WMSZ_BOTTOMLEFT;
        case ResizeDirection::SouthEast:
            return SC_SIZE | WMSZ_BOTTOMRIGHT;
    }
    return SC_SIZE;
}

// An empty answer means that the message did not arrive, which is a different failure from a
// message that was answered with a refusal: "WM_CREATE -1" against "WM_CREATE never came".
template <class T>
std::string answer_text(const char* name, const std::optional<T>& answer) {
    return std::string(name) + (answer ? " " + std::to_string(*answer) : " never came");
}

}  // namespace

// Messages arrive while CreateWindowExW is still running, so the shell is announced through
// g_creating for the length of that call. On success the handle is only returned, and the caller
// stores it in hwnd_. On failure the error text joins the system error with what the window
// procedure recorded in creation_.
Result<HWND> WindowShell::create_window(DWORD ex_style, DWORD style, int x, int y, int width, int height,
                                        HWND owner) {
    const std::wstring title = to_wide(options_.title);
    // Cleared so that a failure text speaks of this attempt alone.
    creation_ = {};
    g_creating = this;
    // Creation can fail without setting an error code, for instance when a message handler
    // refuses; an older code would then be reported as the cause.
    SetLastError(ERROR_SUCCESS);
    HWND hwnd = CreateWindowExW(ex_style, class_name, title.c_str(), style, x, y, width, height, owner,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    // Read before any other call can overwrite the thread's last error.
    const DWORD error = hwnd == nullptr ? GetLastError() : ERROR_SUCCESS;
    g_creating = nullptr;
    if (hwnd != nullptr) return hwnd;
    // The window procedure stored the handle of the window that went.
    hwnd_ = nullptr;
    return fail("창을 만들지 못했습니다.", "CreateWindowExW " + system_error_text(error) + "; " +
                                               answer_text("WM_NCCREATE", creation_.nccreate) + ", " +
                                               answer_text("WM_CREATE", creation_.create) +
                                               (creation_.destroyed ? ", destroyed while being made" : ""));
}

namespace {

// Builds an icon from RGBA bytes and scales it to `size` pixels square when the width differs. The
// result is null on bad input or a failed system call; otherwise the caller owns it and must
// destroy it.
HICON make_icon(const IconImage& image, int size) {
    // The byte count must match exactly, because the copy loop below trusts it: 32 by 32 pixels
    // need 4096 bytes. The product is taken in size_t so that it does not overflow int.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
        return nullptr;
    }
    BITMAPV5HEADER h{};
    h.bV5Size = sizeof(h);
    h.bV5Width = image.width;
    // A negative height makes the bitmap top-down, so its rows run in the same order as the copy
    // loop writes them.
    h.bV5Height = -image.height;
    h.bV5Planes = 1;
    h.bV5BitCount = 32;
    h.bV5Compression = BI_BITFIELDS;
    // On a little-endian machine these masks put the bytes of a pixel in the order blue, green,
    // red, alpha.
    h.bV5RedMask = 0x00FF0000;
    h.bV5GreenMask = 0x0000FF00;
    h.bV5BlueMask = 0x000000FF;
    h.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color =
        CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (color == nullptr) return nullptr;
    auto* px = static_cast<std::uint8_t*>(bits);
    // Red and blue change places: the bytes 10, 20, 30, 255 are written as 30, 20, 10, 255. Rows
    // of 32-bit pixels have no padding, so one running index serves both buffers.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        px[i + 0] = image.rgba[i + 2];
        px[i + 1] = image.rgba[i + 1];
        px[i + 2] = image.rgba[i + 0];
        px[i + 3] = image.rgba[i + 3];
    }
    // CreateIconIndirect requires a mask bitmap even when the colour bitmap carries alpha.
    HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    // The icon holds its own copies of both bitmaps, so they are deleted whether or not it was
    // made.
    DeleteObject(color);
    DeleteObject(mask);
    if (icon != nullptr && size != image.width) {
        // CopyImage makes a second icon, so the first is destroyed only when the copy exists. If
        // scaling fails, the unscaled icon is returned.
        HICON scaled = static_cast<HICON>(CopyImage(icon, IMAGE_ICON, size, size, 0));
        if (scaled != nullptr) {
            DestroyIcon(icon);
            icon = scaled;
        }
    }
    return icon;
}

}  // namespace

// Makes no window yet; open() does that. A null owner marks the main window.
WindowShell::WindowShell(const ShellOptions& options, WindowShell* owner)
    : options_(options), owner_(owner), ui_(options.fonts) {}

// When open() fails, the shell is destroyed half built, which is why the destructor tests each
// handle before releasing it.
Result<std::unique_ptr<WindowShell>> WindowShell::create(const ShellOptions& options) {
    std::unique_ptr<WindowShell> shell(new WindowShell(options));
    if (auto ok = shell->open(); !ok) return std::unexpected(ok.error());
    return shell;
}

Result<void> WindowShell::open() {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // CS_OWNDC gives each window a device context of its own for its whole life, so the one the
    // OpenGL context is used with can be kept in dc_.
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = &WindowShell::window_proc;
    wc.hInstance = inst;
    wc.lpszClassName = class_name;
    // Main and secondary windows share one class, so later shells find it registered already; that
    // is no failure.
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return fail("창을 만들지 못했습니다.", "RegisterClassExW " + system_error_text(GetLastError()));
    }
    if (owner_ != nullptr) return open_secondary_window();
    start_reading_fonts();

    const DWORD style = options_.resizable
                            ? WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX
                            : WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
    // The size is still in points, because the window's dpi can be asked only once the window
    // exists. place_window() later sets the scaled size and the real position.
    auto created = create_window(WS_EX_APPWINDOW, style, CW_USEDEFAULT, CW_USEDEFAULT, options_.width,
                                 options_.height, nullptr);
    if (!created) return std::unexpected(created.error());
    hwnd_ = *created;
    {
        // The destructor clears this handle under the same lock before it destroys the window, so
        // whoever holds the lock sees either null or a window not yet destroyed by the shell.
        std::lock_guard lock(repaint_->mutex);
        repaint_->hwnd = hwnd_;
    }
    ppp_ = dpi_scale(hwnd_);
    // Before the OpenGL driver is waited for: the icon does not depend on it.
    if (options_.icon) set_icon(*options_.icon);

    // On failure the caller drops the shell, and the destructor releases whatever was made so far.
    if (auto ok = make_gl_context(); !ok) return ok;
    if (auto ok = init_backends(); !ok) return ok;
    // Only now: the preparation may have given another size and place.
    place_window();

    if (ui_.state().preferences.dark_theme) {
        const BOOL dark = TRUE;
        DwmSetWindowAttribute(hwnd_, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
    }
    if (options_.visible) {
        // Minimised wins when both flags are set, and it does not take the activation.
        ShowWindow(hwnd_, options_.minimized   ? SW_SHOWMINNOACTIVE
                          : options_.maximized ? SW_SHOWMAXIMIZED
                                               : SW_SHOWNORMAL);
        // Sends a pending WM_PAINT straight to the window procedure instead of leaving it to the
        // message queue.
        UpdateWindow(hwnd_);
    }
    return {};
}

// The size is given in points and scaled here, while a given position is already in screen pixels.
// At scale 1.5 a width of 800 becomes 1200, and on a screen 1920 wide the centred left edge is
// 360.
void WindowShell::place_window() {
    const int w = static_cast<int>(std::lround(options_.width * ppp_));
    const int h = static_cast<int>(std::lround(options_.height * ppp_));
    POINT pos{};
    if (options_.position) {
        pos = *options_.position;
    } else {
        // A window larger than the screen would get a negative origin: 2400 on 1920 gives -240,
        // which becomes 0, so its top left corner stays on the screen.
        pos.x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - w) / 2);
        pos.y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - h) / 2);
    }
    SetWindowPos(hwnd_, nullptr, pos.x, pos.y, w, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Takes things down in reverse dependency: secondaries first, then textures and backends while the
// context is current, then the context, the device context, the window and last the icons.
WindowShell::~WindowShell() {
    wait_for_fonts();
    if (!secondaries_.empty()) {
        // Enabled before the secondaries go, so the system can give the activation back to this
        // window.
        if (hwnd_ != nullptr) EnableWindow(hwnd_, TRUE);
        secondaries_.clear();
    }
    {
        std::lock_guard lock(repaint_->mutex);
        repaint_->hwnd = nullptr;
    }
    // Deleting textures and shutting down the OpenGL backend act on the current context, so this
    // shell's own must be current, not that of another window.
    if (gl_ != nullptr) wglMakeCurrent(dc_, gl_);
    ui_.make_current();
    if (font_texture_ != 0) glDeleteTextures(1, &font_texture_);
    if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    if (gl_backend_) ImGui_ImplOpenGL3_Shutdown();
    if (win32_backend_) ImGui_ImplWin32_Shutdown();
    ui_.state().viewport = nullptr;
    if (gl_ != nullptr) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(gl_);
    }
    if (dc_ != nullptr && hwnd_ != nullptr) ReleaseDC(hwnd_, dc_);
    if (hwnd_ != nullptr) {
        // DestroyWindow sends its last messages to the window procedure before it returns, so the
        // pointer to this shell is taken out first.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
    if (icon_big_ != nullptr) DestroyIcon(icon_big_);
    if (icon_small_ != nullptr) DestroyIcon(icon_small_);
}

// WM_SETICON does not pass ownership to the window, so the handles are kept here until the next
// call or the destructor destroys them.
void WindowShell::set_icon(const IconImage& image) {
    HICON big = make_icon(image, GetSystemMetrics(SM_CXICON));
    HICON small = make_icon(image, GetSystemMetrics(SM_CXSMICON));
    if (big != nullptr) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (small != nullptr) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    if (icon_big_ != nullptr) DestroyIcon(icon_big_);
    if (icon_small_ != nullptr) DestroyIcon(icon_small_);
    icon_big_ = big;
    icon_small_ = small;
}

// During a frame the new scale is only noted, since the atlas in use must not change under it;
// draw_frame() applies it before the next one. Of several changes in one frame the last counts.
void WindowShell::set_scale(float ppp) {
    if (in_frame_) {
        pending_ppp_ = ppp;
        return;
    }
    // The pending value arrived here as a copy, so clearing it does not lose it.
    pending_ppp_.reset();
    // A secondary draws with its owner's atlas, baked for the owner's scale.
    if (owner_ != nullptr || ppp == ppp_) return;
    wait_for_fonts();
    ppp_ = ppp;
    // The new atlas goes to a texture, which needs this window's context current.
    wglMakeCurrent(dc_, gl_);
    set_pixels_per_point(ui_, ppp);
    upload_fonts();
    pacer_.request_now();
}

bool WindowShell::anything_due(FramePacer::Clock::time_point now) const {
    if (pacer_.due(now)) return true;
    return std::ranges::any_of(secondaries_, [&](const Secondary& s) { return s.shell->pacer_.due(now); });
}

std::optional<FramePacer::Clock::duration> WindowShell::wait_time(FramePacer::Clock::time_point now) const {
    // A secondary is drawn inside the owner's frame: its frames are the owner's too.
    std::optional<FramePacer::Clock::duration> wait = pacer_.wait(now);
    for (const Secondary& s : secondaries_) {
        const auto other = s.shell->pacer_.wait(now);
        // The earliest time wins: with nothing planned here and secondaries due in 40 and 16 ms,
        // the wait is 16 ms. The result stays empty when no window has a frame planned.
        if (other && (!wait || *other < *wait)) wait = other;
    }
    return wait;
}

void WindowShell::draw_frame() {
    // Drawing can be asked for again while a frame is running, and a nested frame would break the
    // toolkit's state.
    if (in_frame_ || closed_ || frame_fn_ == nullptr) return;
    // Must come before in_frame_ is set, or set_scale() would only put the value off again.
    if (pending_ppp_) set_scale(*pending_ppp_);
    in_frame_ = true;
    wglMakeCurrent(dc_, gl_);
    ui_.make_current();
    upload_fonts();
    render_frame([this] { (*frame_fn_)(*this); });
    // Runs after the frame function, which has by then called show_secondary() for the windows it
    // wants to keep.
    close_unshown_secondaries();
}

void WindowShell::apply_cursor() const {
    // Only over the client part: on the edges the system shows its own resize cursors.
    POINT p;
    if (!GetCursorPos(&p) || WindowFromPoint(p) != hwnd_) return;
    // hit_test() takes screen coordinates packed as in WM_NCHITTEST.
    if (hit_test(MAKELPARAM(p.x, p.y)) != HTCLIENT) return;
    // A resize direction set by the shell goes before the shape the toolkit asks for.
    LPCWSTR id = resize_cursor_ ? cursor_for(*resize_cursor_) : cursor_for(ImGui::GetMouseCursor());
    SetCursor(LoadCursorW(nullptr, id));
}

// In screen pixels, unscaled, the same unit that MoveTo takes.
std::optional<ImVec2> WindowShell::outer_top_left() const {
    RECT r{};
    if (hwnd_ == nullptr || !GetWindowRect(hwnd_, &r)) return std::nullopt;
    return ImVec2(static_cast<float>(r.left), static_cast<float>(r.top));
}

// In points: a client area 1200 pixels wide at scale 1.5 gives 800. The scale is checked because
// it divides.
std::optional<ImVec2> WindowShell::inner_size() const {
    RECT r{};
    if (hwnd_ == nullptr || ppp_ <= 0 || !GetClientRect(hwnd_, &r)) return std::nullopt;
    return ImVec2(static_cast<float>(r.right - r.left) / ppp_, static_cast<float>(r.bottom - r.top) / ppp_);
}

std::optional<ImRect> WindowShell::outer_rect() const {
    RECT r{};
    if (hwnd_ == nullptr || !GetWindowRect(hwnd_, &r)) return std::nullopt;
    return ImRect(static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                  static_cast<float>(r.bottom));
}

// The whole monitor nearest to the window, in points, taskbar included; monitor_work_area() leaves
// the taskbar out and answers in pixels.
std::optional<ImVec2> WindowShell::monitor_size() const {
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    if (hwnd_ == nullptr || ppp_ <= 0 ||
        !GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &mi)) {
        return std::nullopt;
    }
    return ImVec2(static_cast<float>(mi.rcMonitor.right - mi.rcMonitor.left) / ppp_,
                  static_cast<float>(mi.rcMonitor.bottom - mi.rcMonitor.top) / ppp_);
}

std::optional<ImRect> WindowShell::monitor_work_area() const {
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    if (hwnd_ == nullptr || !GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &mi))
        return std::nullopt;
    return ImRect(static_cast<float>(mi.rcWork.left), static_cast<float>(mi.rcWork.top),
                  static_cast<float>(mi.rcWork.right), static_cast<float>(mi.rcWork.bottom));
}

// Outside a frame the request goes straight to the pacer. Inside one it is collected, and the
// earliest is kept: delays of 500, 100 and 300 ms asked for together leave the 100 ms one.
void WindowShell::request_repaint_after(std::chrono::milliseconds delay) {
    const auto when = FramePacer::Clock::now() + delay;
    if (!in_frame_) {
        pacer_.request_at(when);
    } else if (!frame_repaint_at_ || when < *frame_repaint_at_) {
        frame_repaint_at_ = when;
    }
}

// Only queues the command; run_commands() carries it out.
void WindowShell::send(ViewportCommand command) {
    commands_.push_back(std::move(command));
}

void WindowShell::run_commands() {
    std::vector<ViewportCommand> commands;
    // The queue is emptied first, so a command sent while these are applied, for instance from a
    // system move loop, waits for the next run and does not disturb the iteration.
    commands.swap(commands_);
    bool cancel_close = false;
    bool close = false;
    for (auto& command : commands) {
        apply_command(command, close, cancel_close);
        // Applying a command can run a message loop in which the window gets closed; the remaining
        // commands are then dropped.
        if (closed_) return;
    }
    // An explicit Close wins over CancelClose, whatever their order in the queue. CancelClose only
    // turns down a close that was requested through close_requested_.
    if (close || (close_requested_ && !cancel_close)) {
        closed_ = true;
        return;
    }
    close_requested_ = false;
}

// Close and CancelClose only set the caller's flags, because the decision needs the whole batch;
// the other commands act at once. send_to_secondary() also calls this directly, outside the queue.
void WindowShell::apply_command(ViewportCommand& command, bool& close, bool& cancel_close) {
    std::visit(
        [&](auto& c) {
            using T = std::decay_t<decltype(c)>;
            namespace vc = viewport_command;
            if constexpr (std::is_same_v<T, vc::Close>) {
                close = true;
            } else if constexpr (std::is_same_v<T, vc::CancelClose>) {
                cancel_close = true;
            } else if constexpr (std::is_same_v<T, vc::Visible>) {
                ShowWindow(hwnd_, c.value ? SW_SHOW : SW_HIDE);
                if (c.value) pacer_.request_now();
            } else if constexpr (std::is_same_v<T, vc::Minimized>) {
                // SW_RESTORE would also take a maximised window back to its normal size.
                if (c.value) {
                    ShowWindow(hwnd_, SW_MINIMIZE);
                } else if (IsIconic(hwnd_)) {
                    ShowWindow(hwnd_, SW_RESTORE);
                }
            } else if constexpr (std::is_same_v<T, vc::Maximized>) {
                ShowWindow(hwnd_, c.value ? SW_MAXIMIZE : SW_RESTORE);
            } else if constexpr (std::is_same_v<T, vc::Focus>) {
                if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
                SetForegroundWindow(hwnd_);
                if (owner_ != nullptr) SetFocus(hwnd_);
            } else if constexpr (std::is_same_v<T, vc::StartDrag> || std::is_same_v<T, vc::StartResize>) {
                // SC_MOVE is 0xF010 and HTCAPTION is 2, so 0xF012 is sent, as a press on a title
                // bar would.
                WPARAM cmd = SC_MOVE | HTCAPTION;
                if constexpr (std::is_same_v<T, vc::StartResize>) {
                    cmd = size_command(c.direction);
                } else {
                    // The drag was recognised some pixels after the press; the window
                    // catches up first, so the point pressed stays under the pointer.
                    POINT now;
                    RECT wr;
                    if (!IsZoomed(hwnd_) && GetCursorPos(&now) && GetWindowRect(hwnd_, &wr)) {
                        // With a press at x 100, the pointer now at 108 and the left edge at 300,
                        // the window moves to 308. A maximised window is left in place.
                        SetWindowPos(hwnd_, nullptr, wr.left + now.x - press_at_.x,
                                     wr.top + now.y - press_at_.y, 0, 0,
                                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                    }
                }
                // The system's move or size loop follows the held button and eats its
                // release; the toolkit then sees every button up and nothing active.
                ReleaseCapture();
                // Returns only when the move or size loop has ended, so the lines below see the
                // button already released.
                SendMessageW(hwnd_, WM_SYSCOMMAND, cmd, 0);
                // The loop dispatches messages that may draw other windows, so this shell's
                // toolkit context is made current again before its active item is cleared.
                ui_.make_current();
                ImGui::ClearActiveID();
                input_.release_buttons();
                pacer_.request_now();
            } else if constexpr (std::is_same_v<T, vc::Title>) {
                SetWindowTextW(hwnd_, to_wide(c.text).c_str());
                // Kept in step with the window, because show_secondary() compares against it to
                // decide whether to set the title again.
                options_.title = c.text;
            } else if constexpr (std::is_same_v<T, vc::Icon>) {
                if (c.image) set_icon(*c.image);
            } else if constexpr (std::is_same_v<T, vc::MoveTo>) {
                SetWindowPos(hwnd_, nullptr, static_cast<int>(std::lround(c.outer_top_left.x)),
                             static_cast<int>(std::lround(c.outer_top_left.y)), 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            } else if constexpr (std::is_same_v<T, vc::InnerSize>) {
                const int w = static_cast<int>(std::lround(c.size.x * ppp_));
                const int h = static_cast<int>(std::lround(c.size.y * ppp_));
                // The main window is all client area; a secondary has a native frame.
                const SIZE outer =
                    owner_ != nullptr ? secondary_outer_size(options_.resizable, w, h) : SIZE{w, h};
                // Restored first, so that the new size applies to a normal window and not to one
                // still marked as maximised.
                if (IsZoomed(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
                SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                pacer_.request_now();
            } else if constexpr (std::is_same_v<T, vc::MinInnerSize>) {
                // Rounded up so the minimum is never smaller than asked: 320.2 becomes 321. The
                // values stay in points, and the window is not resized here.
                options_.min_width = static_cast<int>(std::ceil(c.size.x));
                options_.min_height = static_cast<int>(std::ceil(c.size.y));
            }
        },
        command);
}

}  // namespace tav::ui
