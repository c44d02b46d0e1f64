// Secondary windows: modal windows of their own, drawn inside the owner's frame with
// the owner's fonts, shown while a frame asks for them.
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

// Native frame of a secondary window: caption with a close button, a sizing border when
// it can be resized; never minimise or maximise (it is modal to its owner).
DWORD secondary_style(bool resizable) {
    return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | (resizable ? WS_THICKFRAME : 0);
}

}  // namespace

SIZE shell_parts::secondary_outer_size(bool resizable, int w, int h) {
    RECT r{0, 0, w, h};
    AdjustWindowRectEx(&r, secondary_style(resizable), FALSE, 0);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

Result<void> WindowShell::open_secondary_window() {
    // One scale with the owner: the atlas is baked for its pixels per point.
    ppp_ = owner_->ppp_;
    const int w = static_cast<int>(std::lround(options_.width * ppp_));
    const int h = static_cast<int>(std::lround(options_.height * ppp_));
    const SIZE outer = secondary_outer_size(options_.resizable, w, h);
    // Centred over the owner.
    RECT owner_rect{};
    GetWindowRect(owner_->hwnd_, &owner_rect);
    const int x = owner_rect.left + ((owner_rect.right - owner_rect.left) - outer.cx) / 2;
    const int y = owner_rect.top + ((owner_rect.bottom - owner_rect.top) - outer.cy) / 2;

    auto created =
        create_window(0, secondary_style(options_.resizable), x, y, outer.cx, outer.cy, owner_->hwnd_);
    if (!created) return std::unexpected(created.error());
    hwnd_ = *created;
    {
        std::lock_guard lock(repaint_->mutex);
        repaint_->hwnd = hwnd_;
    }
    auto ok = make_gl_context();
    if (ok) ok = init_backends();
    make_owner_current();
    if (!ok) return ok;
    if (ui_.state().preferences.dark_theme) {
        const BOOL dark = TRUE;
        DwmSetWindowAttribute(hwnd_, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
    }
    if (options_.icon) set_icon(*options_.icon);
    // Modal: the owner takes no input while its secondary is open.
    EnableWindow(owner_->hwnd_, FALSE);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    return {};
}

void WindowShell::draw_secondary_frame(const SecondaryBody& body) {
    in_frame_ = true;
    wglMakeCurrent(dc_, gl_);
    ui_.make_current();
    render_frame([&] { body(*this); });
    make_owner_current();
}

bool WindowShell::show_secondary(const SecondaryWindowOptions& options, const SecondaryBody& body) {
    if (owner_ != nullptr || hwnd_ == nullptr) return false;  // one level of secondaries
    auto it = std::ranges::find(secondaries_, options.id, &Secondary::id);
    if (it == secondaries_.end()) {
        ShellOptions so;
        so.title = options.title;
        so.width = static_cast<int>(std::ceil(options.inner_size.x));
        so.height = static_cast<int>(std::ceil(options.inner_size.y));
        so.min_width = static_cast<int>(std::ceil(options.min_inner_size.x));
        so.min_height = static_cast<int>(std::ceil(options.min_inner_size.y));
        so.resizable = options.resizable;
        so.font_size = ui_.state().font_size;
        so.icon = options_.icon;
        so.fonts = ui_.state().fonts;
        std::unique_ptr<WindowShell> shell(new WindowShell(so, this));
        auto ok = shell->open();
        make_owner_current();
        if (!ok) {
            if (shell->hwnd_ != nullptr) EnableWindow(hwnd_, TRUE);
            return false;
        }
        secondaries_.push_back(Secondary{options.id, std::move(shell), false});
        it = std::prev(secondaries_.end());
    }
    Secondary& secondary = *it;
    secondary.shown = true;
    WindowShell& window = *secondary.shell;
    if (window.closed_) return false;
    if (window.options_.title != options.title) {
        window.options_.title = options.title;
        SetWindowTextW(window.hwnd_, to_wide(options.title).c_str());
    }
    if (!IsWindowVisible(window.hwnd_) || IsIconic(window.hwnd_)) return true;
    window.draw_secondary_frame(body);
    return true;
}

void WindowShell::send_to_secondary(std::string_view id, const ViewportCommand& command) {
    WindowShell* window = secondary(id);
    if (window == nullptr) return;
    if (window->in_frame_) {
        window->send(command);
        return;
    }
    bool close = false;
    bool cancel_close = false;
    ViewportCommand copy = command;
    window->apply_command(copy, close, cancel_close);
    if (close) window->closed_ = true;
    make_owner_current();
}

bool WindowShell::secondary_open(std::string_view id) const {
    const WindowShell* window = secondary(id);
    return window != nullptr && !window->closed_;
}

WindowShell* WindowShell::secondary(std::string_view id) const {
    auto it = std::ranges::find(secondaries_, id, &Secondary::id);
    return it == secondaries_.end() ? nullptr : it->shell.get();
}

void WindowShell::close_unshown_secondaries() {
    bool destroyed = false;
    for (auto it = secondaries_.begin(); it != secondaries_.end();) {
        WindowShell& window = *it->shell;
        const bool gone = window.closed_ || (!it->shown && IsWindowVisible(window.hwnd_));
        it->shown = false;
        if (!gone) {
            ++it;
            continue;
        }
        // The owner takes input again before its secondary goes, so the system hands
        // the activation back to it rather than to another program.
        if (secondaries_.size() == 1) EnableWindow(hwnd_, TRUE);
        if (GetActiveWindow() == window.hwnd_ || GetForegroundWindow() == window.hwnd_) {
            SetForegroundWindow(hwnd_);
        }
        it = secondaries_.erase(it);
        destroyed = true;
    }
    if (destroyed) {
        make_owner_current();
        pacer_.request_now();
    }
}

}  // namespace tav::ui
