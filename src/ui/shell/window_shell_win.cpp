#include "ui/shell/window_shell_win.h"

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
#include "ui/theme/palette.h"
#include "ui/theme/theme.h"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif
#ifndef GL_R8
#define GL_R8 0x8229
#endif
#ifndef GL_RED
#define GL_RED 0x1903
#endif
#ifndef GL_TEXTURE_SWIZZLE_RGBA
#define GL_TEXTURE_SWIZZLE_RGBA 0x8E46
#endif
#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

namespace tav::ui {

namespace {

constexpr UINT repaint_message = WM_APP + 0x51;
constexpr wchar_t class_name[] = L"tavrune.Window";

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

// The window being created: WM_NCCREATE and the messages before it arrive before the
// pointer is stored in the window.
thread_local WindowShell* g_creating = nullptr;

float dpi_scale(HWND hwnd) {
    const UINT dpi = GetDpiForWindow(hwnd);
    return dpi == 0 ? 1.0f : static_cast<float>(dpi) / 96.0f;
}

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

HICON make_icon(const IconImage& image, int size) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
        return nullptr;
    }
    BITMAPV5HEADER h{};
    h.bV5Size = sizeof(h);
    h.bV5Width = image.width;
    h.bV5Height = -image.height;
    h.bV5Planes = 1;
    h.bV5BitCount = 32;
    h.bV5Compression = BI_BITFIELDS;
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
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        px[i + 0] = image.rgba[i + 2];
        px[i + 1] = image.rgba[i + 1];
        px[i + 2] = image.rgba[i + 0];
        px[i + 3] = image.rgba[i + 3];
    }
    HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(color);
    DeleteObject(mask);
    if (icon != nullptr && size != image.width) {
        HICON scaled = static_cast<HICON>(CopyImage(icon, IMAGE_ICON, size, size, 0));
        if (scaled != nullptr) {
            DestroyIcon(icon);
            icon = scaled;
        }
    }
    return icon;
}

}  // namespace

void RepaintHandle::request() const {
    if (!shared_ || shared_->pending.exchange(true)) return;
    std::lock_guard lock(shared_->mutex);
    if (shared_->hwnd != nullptr) PostMessageW(shared_->hwnd, repaint_message, 0, 0);
}

WindowShell::WindowShell(const ShellOptions& options, WindowShell* owner)
    : options_(options), owner_(owner), ui_(options.fonts) {}

Result<std::unique_ptr<WindowShell>> WindowShell::create(const ShellOptions& options) {
    std::unique_ptr<WindowShell> shell(new WindowShell(options));
    if (auto ok = shell->open(); !ok) return std::unexpected(ok.error());
    return shell;
}

namespace {

// Native frame of a secondary window: caption with a close button, a sizing border when
// it can be resized; never minimise or maximise (it is modal to its owner).
DWORD secondary_style(bool resizable) {
    return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | (resizable ? WS_THICKFRAME : 0);
}

// The outer size of a secondary whose client area is `w` × `h` pixels.
SIZE secondary_outer_size(bool resizable, int w, int h) {
    RECT r{0, 0, w, h};
    AdjustWindowRectEx(&r, secondary_style(resizable), FALSE, 0);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace

Result<void> WindowShell::open() {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = &WindowShell::window_proc;
    wc.hInstance = inst;
    wc.lpszClassName = class_name;
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return fail("창을 만들지 못했습니다.", "RegisterClassExW " + system_error_text(GetLastError()));
    }
    if (owner_ != nullptr) return open_secondary_window();
    start_reading_fonts();

    const std::wstring title = to_wide(options_.title);
    const DWORD style = options_.resizable
                            ? WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX
                            : WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
    g_creating = this;
    hwnd_ = CreateWindowExW(WS_EX_APPWINDOW, class_name, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                            options_.width, options_.height, nullptr, nullptr, inst, nullptr);
    g_creating = nullptr;
    if (hwnd_ == nullptr) {
        return fail("창을 만들지 못했습니다.", "CreateWindowExW " + system_error_text(GetLastError()));
    }
    {
        std::lock_guard lock(repaint_->mutex);
        repaint_->hwnd = hwnd_;
    }

    // Size and place in pixels of the window's monitor.
    ppp_ = dpi_scale(hwnd_);
    const int w = static_cast<int>(std::lround(options_.width * ppp_));
    const int h = static_cast<int>(std::lround(options_.height * ppp_));
    POINT pos{};
    if (options_.position) {
        pos = *options_.position;
    } else {
        pos.x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - w) / 2);
        pos.y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - h) / 2);
    }
    SetWindowPos(hwnd_, nullptr, pos.x, pos.y, w, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);

    if (auto ok = make_gl_context(); !ok) return ok;
    if (auto ok = init_backends(); !ok) return ok;

    if (ui_.state().preferences.dark_theme) {
        const BOOL dark = TRUE;
        DwmSetWindowAttribute(hwnd_, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
    }
    if (options_.icon) set_icon(*options_.icon);
    if (options_.visible) {
        ShowWindow(hwnd_, options_.minimized   ? SW_SHOWMINNOACTIVE
                          : options_.maximized ? SW_SHOWMAXIMIZED
                                               : SW_SHOWNORMAL);
        UpdateWindow(hwnd_);
    }
    return {};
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

    const std::wstring title = to_wide(options_.title);
    g_creating = this;
    hwnd_ = CreateWindowExW(0, class_name, title.c_str(), secondary_style(options_.resizable), x, y, outer.cx,
                            outer.cy, owner_->hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
    g_creating = nullptr;
    if (hwnd_ == nullptr) {
        return fail("창을 만들지 못했습니다.", "CreateWindowExW " + system_error_text(GetLastError()));
    }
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

Result<void> WindowShell::make_gl_context() {
    dc_ = GetDC(hwnd_);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(dc_, &pfd);
    if (format == 0 || !SetPixelFormat(dc_, format, &pfd)) {
        return fail("화면을 그릴 수 없습니다.", "SetPixelFormat " + system_error_text(GetLastError()));
    }
    gl_ = wglCreateContext(dc_);
    if (gl_ == nullptr) {
        return fail("화면을 그릴 수 없습니다.", "wglCreateContext " + system_error_text(GetLastError()));
    }
    // A secondary draws its text from the owner's font texture: the two contexts share
    // their objects, which the new one must not have made any of yet.
    if (owner_ != nullptr && !wglShareLists(owner_->gl_, gl_)) {
        return fail("화면을 그릴 수 없습니다.", "wglShareLists " + system_error_text(GetLastError()));
    }
    if (!wglMakeCurrent(dc_, gl_)) {
        return fail("화면을 그릴 수 없습니다.", "wglMakeCurrent " + system_error_text(GetLastError()));
    }
    using SwapInterval = BOOL(WINAPI*)(int);
    if (auto swap = reinterpret_cast<SwapInterval>(
            reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT")))) {
        swap(1);
    }
    return {};
}

Result<void> WindowShell::init_backends() {
    ui_.make_current();
    UiState& state = ui_.state();
    state.viewport = this;
    state.pixels_per_point = ppp_;
    ImGuiIO& io = ImGui::GetIO();
    win32_backend_ = ImGui_ImplWin32_Init(hwnd_);
    gl_backend_ = win32_backend_ && ImGui_ImplOpenGL3_Init("#version 130");
    if (!gl_backend_) return fail("화면을 그릴 수 없습니다.", "OpenGL 3 backend");
    // The shell feeds input and cursors itself (ordered input, eight resize cursors).
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    keys::install_key_map(io);
    // The backend would make its font texture from the atlas: the main window's is being
    // read on the font thread, a secondary's is the owner's, whose pixels went to the GPU
    // and were freed (it would bake it again). A one-pixel atlas stands in while the
    // shaders are made; the theme's one-channel texture comes afterwards.
    ImFontAtlas stand_in;
    stand_in.TexPixelsRGBA32 = static_cast<unsigned int*>(IM_ALLOC(sizeof(unsigned int)));
    *stand_in.TexPixelsRGBA32 = 0;
    stand_in.TexWidth = 1;
    stand_in.TexHeight = 1;
    ImFontAtlas* shared = io.Fonts;
    io.Fonts = &stand_in;
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    io.Fonts = shared;
    if (owner_ == nullptr) {
        // Read at the window's scale already, unless its monitor's differs from the system's.
        wait_for_fonts();
        if (font_error_) std::rethrow_exception(std::exchange(font_error_, nullptr));
        install_theme(ui_, options_.font_size);
        upload_fonts();
        return {};
    }
    install_theme_on_baked_atlas(ui_, owner_->ui_.state().font_size);
    return {};
}

void WindowShell::start_reading_fonts() {
    ThemeFonts& fonts = *ui_.state().fonts;
    if (fonts.generation() != 0) return;
    // The scale the window gets on a monitor at the system's DPI, computed as the theme
    // computes it, so that installing the theme finds the atlas ready at that scale.
    const UINT dpi = GetDpiForSystem();
    const float ppp = dpi == 0 ? 1.0f : static_cast<float>(dpi) / 96.0f;
    const float k = theme_scale(options_.font_size) * ppp;
    // Only this thread touches the atlas until wait_for_fonts(); the window thread meanwhile
    // makes the window and its OpenGL context and draws nothing.
    font_reader_ = std::thread([this, &fonts, k]() noexcept {
        try {
            fonts.rebuild(theme_font_definitions(windows_fonts_folder()), k);
        } catch (...) {
            // Thrown on the window's thread where installing the theme would have thrown it.
            font_error_ = std::current_exception();
        }
    });
}

void WindowShell::wait_for_fonts() {
    if (font_reader_.joinable()) font_reader_.join();
}

void WindowShell::make_owner_current() const {
    const WindowShell& owner = owner_ != nullptr ? *owner_ : *this;
    if (owner.gl_ != nullptr) wglMakeCurrent(owner.dc_, owner.gl_);
    owner.ui_.make_current();
}

WindowShell::~WindowShell() {
    wait_for_fonts();
    if (!secondaries_.empty()) {
        if (hwnd_ != nullptr) EnableWindow(hwnd_, TRUE);
        secondaries_.clear();
    }
    {
        std::lock_guard lock(repaint_->mutex);
        repaint_->hwnd = nullptr;
    }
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
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
    if (icon_big_ != nullptr) DestroyIcon(icon_big_);
    if (icon_small_ != nullptr) DestroyIcon(icon_small_);
}

void WindowShell::upload_fonts() {
    if (owner_ != nullptr) return;  // the owner's texture, shared through the GL lists
    ThemeFonts& fonts = *ui_.state().fonts;
    if (font_generation_ == fonts.generation() && font_texture_ != 0) return;
    ImFontAtlas& atlas = fonts.atlas;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    if (font_texture_ == 0) glGenTextures(1, &font_texture_);
    glBindTexture(GL_TEXTURE_2D, font_texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    while (glGetError() != GL_NO_ERROR) {
    }
    // One channel, read as white with the coverage in alpha: a quarter of the RGBA size.
    const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    if (glGetError() != GL_NO_ERROR) {
        // Without texture swizzles (before OpenGL 3.3) the atlas goes up as RGBA.
        unsigned char* rgba = nullptr;
        atlas.GetTexDataAsRGBA32(&rgba, &w, &h);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(font_texture_)));
    // The pixels live on the GPU now; the CPU copy goes.
    atlas.ClearTexData();
    font_generation_ = fonts.generation();
}

ImTextureID WindowShell::upload_texture(const IconImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
        return nullptr;
    }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.rgba.data());
    textures_.push_back(tex);
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(tex));
}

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

void WindowShell::set_scale(float ppp) {
    if (in_frame_) {
        pending_ppp_ = ppp;
        return;
    }
    pending_ppp_.reset();
    // A secondary draws with its owner's atlas, baked for the owner's scale.
    if (owner_ != nullptr || ppp == ppp_) return;
    wait_for_fonts();
    ppp_ = ppp;
    wglMakeCurrent(dc_, gl_);
    set_pixels_per_point(ui_, ppp);
    upload_fonts();
    pacer_.request_now();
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

bool WindowShell::anything_due(FramePacer::Clock::time_point now) const {
    if (pacer_.due(now)) return true;
    return std::ranges::any_of(secondaries_, [&](const Secondary& s) { return s.shell->pacer_.due(now); });
}

std::optional<FramePacer::Clock::duration> WindowShell::wait_time(FramePacer::Clock::time_point now) const {
    // A secondary is drawn inside the owner's frame: its frames are the owner's too.
    std::optional<FramePacer::Clock::duration> wait = pacer_.wait(now);
    for (const Secondary& s : secondaries_) {
        const auto other = s.shell->pacer_.wait(now);
        if (other && (!wait || *other < *wait)) wait = other;
    }
    return wait;
}

void WindowShell::draw_frame() {
    if (in_frame_ || closed_ || frame_fn_ == nullptr) return;
    if (pending_ppp_) set_scale(*pending_ppp_);
    in_frame_ = true;
    wglMakeCurrent(dc_, gl_);
    ui_.make_current();
    upload_fonts();
    render_frame([this] { (*frame_fn_)(*this); });
    close_unshown_secondaries();
}

void WindowShell::draw_secondary_frame(const SecondaryBody& body) {
    in_frame_ = true;
    wglMakeCurrent(dc_, gl_);
    ui_.make_current();
    render_frame([&] { body(*this); });
    make_owner_current();
}

void WindowShell::render_frame(const std::function<void()>& body) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplWin32_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    // The backend read the pointer from the system; the queue's order wins.
    const std::size_t took = input_.apply_frame(io);
    frame_maximized_ = IsZoomed(hwnd_) != FALSE;
    frame_close_requested_ = close_requested_;
    resize_cursor_.reset();

    ImGui::NewFrame();
    body();
    ImGui::Render();

    RECT rc;
    GetClientRect(hwnd_, &rc);
    glViewport(0, 0, rc.right - rc.left, rc.bottom - rc.top);
    const Color bg = palette::deep_background;
    glClearColor(bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SwapBuffers(dc_);
    ++frames_;
    in_frame_ = false;

    apply_cursor();
    pacer_.frame_drawn(FramePacer::Clock::now(), took > 0, !input_.empty(), io.WantTextInput);
    // The pacer has dropped the request that woke it; the frame's own come after that.
    if (frame_repaint_at_) {
        pacer_.request_at(*frame_repaint_at_);
        frame_repaint_at_.reset();
    }
    // A dialog or menu that this frame began shows only in a later one; without it the
    // window would sleep with the dialog still hidden until the pointer moved.
    if (toolkit_windows_settling()) pacer_.request_now();
    run_commands();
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

void WindowShell::apply_cursor() const {
    // Only over the client part: on the edges the system shows its own resize cursors.
    POINT p;
    if (!GetCursorPos(&p) || WindowFromPoint(p) != hwnd_) return;
    if (hit_test(MAKELPARAM(p.x, p.y)) != HTCLIENT) return;
    LPCWSTR id = resize_cursor_ ? cursor_for(*resize_cursor_) : cursor_for(ImGui::GetMouseCursor());
    SetCursor(LoadCursorW(nullptr, id));
}

std::optional<ImVec2> WindowShell::outer_top_left() const {
    RECT r{};
    if (hwnd_ == nullptr || !GetWindowRect(hwnd_, &r)) return std::nullopt;
    return ImVec2(static_cast<float>(r.left), static_cast<float>(r.top));
}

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

void WindowShell::request_repaint_after(std::chrono::milliseconds delay) {
    const auto when = FramePacer::Clock::now() + delay;
    if (!in_frame_) {
        pacer_.request_at(when);
    } else if (!frame_repaint_at_ || when < *frame_repaint_at_) {
        frame_repaint_at_ = when;
    }
}

void WindowShell::send(ViewportCommand command) {
    commands_.push_back(std::move(command));
}

void WindowShell::run_commands() {
    std::vector<ViewportCommand> commands;
    commands.swap(commands_);
    bool cancel_close = false;
    bool close = false;
    for (auto& command : commands) {
        apply_command(command, close, cancel_close);
        if (closed_) return;
    }
    if (close || (close_requested_ && !cancel_close)) {
        closed_ = true;
        return;
    }
    close_requested_ = false;
}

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
                WPARAM cmd = SC_MOVE | HTCAPTION;
                if constexpr (std::is_same_v<T, vc::StartResize>) {
                    cmd = size_command(c.direction);
                } else {
                    // The drag was recognised some pixels after the press; the window
                    // catches up first, so the point pressed stays under the pointer.
                    POINT now;
                    RECT wr;
                    if (!IsZoomed(hwnd_) && GetCursorPos(&now) && GetWindowRect(hwnd_, &wr)) {
                        SetWindowPos(hwnd_, nullptr, wr.left + now.x - press_at_.x,
                                     wr.top + now.y - press_at_.y, 0, 0,
                                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                    }
                }
                // The system's move or size loop follows the held button and eats its
                // release; the toolkit then sees every button up and nothing active.
                ReleaseCapture();
                SendMessageW(hwnd_, WM_SYSCOMMAND, cmd, 0);
                ui_.make_current();
                ImGui::ClearActiveID();
                input_.release_buttons();
                pacer_.request_now();
            } else if constexpr (std::is_same_v<T, vc::Title>) {
                SetWindowTextW(hwnd_, to_wide(c.text).c_str());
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
                if (IsZoomed(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
                SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                pacer_.request_now();
            } else if constexpr (std::is_same_v<T, vc::MinInnerSize>) {
                options_.min_width = static_cast<int>(std::ceil(c.size.x));
                options_.min_height = static_cast<int>(std::ceil(c.size.y));
            }
        },
        command);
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
        return self->handle(msg, wp, lp);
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
