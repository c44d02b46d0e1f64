// The window's OpenGL side: its context, the toolkit's backends, the font atlas and
// images on the GPU, and the drawing of one frame.
#include <GL/gl.h>
#include <dwmapi.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_win32.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "core/win_util_win.h"
#include "input/input_synthesis.h"
#include "ui/shell/hit_test.h"
#include "ui/shell/key_codes.h"
#include "ui/shell/settling.h"
#include "ui/shell/window_shell_parts_win.h"
#include "ui/shell/window_shell_win.h"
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

namespace tav::ui {

using namespace shell_parts;

namespace {

PIXELFORMATDESCRIPTOR window_pixel_format() {
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    return pfd;
}

}  // namespace

std::jthread load_gl_driver_early() {
    return std::jthread([]() noexcept {
        // The first pixel format asked for loads the driver; the screen's DC is enough.
        HDC screen = GetDC(nullptr);
        if (screen == nullptr) return;
        const PIXELFORMATDESCRIPTOR pfd = window_pixel_format();
        (void)ChoosePixelFormat(screen, &pfd);
        ReleaseDC(nullptr, screen);
    });
}

Result<void> WindowShell::make_gl_context() {
    dc_ = GetDC(hwnd_);
    const PIXELFORMATDESCRIPTOR pfd = window_pixel_format();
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
        if (prepare_error_) return std::unexpected(std::move(*prepare_error_));
        if (font_error_) std::rethrow_exception(std::exchange(font_error_, nullptr));
        if (prepared_) options_ = std::move(*std::exchange(prepared_, std::nullopt));
        install_theme(ui_, options_.font_size);
        upload_fonts();
        return {};
    }
    install_theme_on_baked_atlas(ui_, owner_->ui_.state().font_size);
    return {};
}

void WindowShell::start_reading_fonts() {
    ThemeFonts& fonts = *ui_.state().fonts;
    if (fonts.generation() != 0 && !options_.prepare) return;
    // The scale the window gets on a monitor at the system's DPI, computed as the theme
    // computes it, so that installing the theme finds the atlas ready at that scale.
    const UINT dpi = GetDpiForSystem();
    const float ppp = dpi == 0 ? 1.0f : static_cast<float>(dpi) / 96.0f;
    // Only this thread touches the atlas and the prepared options until wait_for_fonts();
    // the window thread meanwhile makes the window and its OpenGL context and draws nothing.
    font_reader_ = std::thread([this, &fonts, ppp, options = options_]() mutable noexcept {
        try {
            const bool read = fonts.generation() == 0;
            // The files are read while the preparation runs, which gives the scale; the
            // cache's thread starts first, as it has the most to read.
            std::optional<FontDefinitions> definitions;
            std::exception_ptr read_error;
            std::jthread cache;
            std::jthread reader;
            if (read) {
                cache = std::jthread([&fonts]() noexcept {
                    try {
                        fonts.read_cache_ahead();
                    } catch (...) {
                        // Out of memory: the rebuild reads the file again or bakes.
                    }
                });
                reader = std::jthread([&]() noexcept {
                    try {
                        definitions = theme_font_definitions(windows_fonts_folder());
                    } catch (...) {
                        read_error = std::current_exception();
                    }
                });
            }
            const auto prepare = std::exchange(options.prepare, nullptr);
            if (prepare) {
                if (auto prepared = prepare(options); !prepared) {
                    prepare_error_ = std::move(prepared.error());
                    return;
                }
            }
            if (read) {
                cache.join();
                reader.join();
                if (read_error) std::rethrow_exception(read_error);
                fonts.rebuild(*definitions, theme_scale(options.font_size) * ppp);
            }
            if (prepare) prepared_ = std::move(options);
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

void WindowShell::upload_fonts() {
    if (owner_ != nullptr) return;  // the owner's texture, shared through the GL lists
    ThemeFonts& fonts = *ui_.state().fonts;
    if (font_generation_ == fonts.generation() && font_texture_ != 0) return;
    ThemeFonts::TexturePixels pixels = fonts.texture();
    if (pixels.data == nullptr) {
        // None kept (never rebuilt): the toolkit builds the atlas it has, as it would for
        // its own backend.
        unsigned char* built = nullptr;
        fonts.atlas.GetTexDataAsAlpha8(&built, &pixels.width, &pixels.height);
        pixels.data = built;
    }
    const int w = pixels.width;
    const int h = pixels.height;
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
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data);
    if (glGetError() != GL_NO_ERROR) {
        // Without texture swizzles (before OpenGL 3.3) the atlas goes up as RGBA.
        const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        std::vector<std::uint32_t> rgba(n);
        for (std::size_t i = 0; i < n; ++i) rgba[i] = IM_COL32(255, 255, 255, pixels.data[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
    fonts.atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(font_texture_)));
    // The pixels live on the GPU now; the CPU copy goes.
    fonts.release_texture();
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

}  // namespace tav::ui
