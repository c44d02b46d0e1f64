#pragma once
// The native window every program window draws into: a borderless, resizable Win32
// window (WS_POPUP | WS_THICKFRAME | WS_SYSMENU, so Alt+F4 and the taskbar work) with
// an OpenGL context, Dear ImGui's Win32 and OpenGL3 backends, its own edges through
// WM_NCHITTEST, viewport commands run after each frame, ordered input, per-monitor DPI,
// and a loop that sleeps while nothing changes. Created, run and destroyed on one
// thread; RepaintHandle may be used from any thread. A window can open secondary
// windows (show_secondary) that its own loop pumps and draws, modal to it, sharing its
// font atlas and, through shared GL lists, its font texture.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.h"
#include "ui/shell/frame_pacer.h"
#include "ui/shell/input_queue.h"
#include "ui/shell/viewport.h"
#include "ui/theme/context.h"

namespace tav::ui {

struct ShellOptions {
    std::string title;
    int width = 1100;  // points
    int height = 720;
    int min_width = 700;
    int min_height = 450;
    std::optional<POINT> position;  // top-left corner in pixels; centred on the primary screen when none
    bool visible = true;
    bool maximized = false;
    bool minimized = false;  // shown minimised, without taking the focus
    bool resizable = true;   // false: fixed size, no edges, no maximise
    int font_size = 10;      // for install_theme
    std::shared_ptr<const IconImage> icon;
    // The atlas the window draws its text from; a window of its own when none.
    std::shared_ptr<ThemeFonts> fonts;
    // Work that decides the window's size, place, showing and font size (width, height,
    // position, visible, minimized, font_size of the options it is given) while the window
    // and its OpenGL context are made: run on another thread, before the atlas is read at
    // the font size it gave. The window is placed and shown once it has returned; its error
    // ends the making before anything was shown. Main windows only.
    std::function<Result<void>(ShellOptions&)> prepare;
};

// Loads the OpenGL driver on a thread of its own (Mesa's under Wine takes hundreds of
// milliseconds, the better part of a window's start), so that a window made meanwhile
// finds it loaded. Joined when dropped.
[[nodiscard]] std::jthread load_gl_driver_early();

// Asks the window for a frame from any thread; posted, never sent, and coalesced until
// the window has taken it. Does nothing once the window is gone.
class RepaintHandle {
  public:
    RepaintHandle() = default;
    void request() const;

  private:
    friend class WindowShell;
    struct Shared {
        std::mutex mutex;
        HWND hwnd = nullptr;  // cleared when the window goes
        std::atomic<bool> pending{false};
    };
    explicit RepaintHandle(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
    std::shared_ptr<Shared> shared_;
};

class WindowShell final : public ViewportHost {
  public:
    using FrameFn = std::function<void(WindowShell&)>;

    static Result<std::unique_ptr<WindowShell>> create(const ShellOptions& options);
    ~WindowShell() override;
    WindowShell(const WindowShell&) = delete;
    WindowShell& operator=(const WindowShell&) = delete;

    // Draws frames as they are due until the window is closed.
    void run(const FrameFn& frame);

    // Called on the window's thread, with its GUI context current, when Windows ends the
    // session (log-off, shutdown, restart). The process may be ended as soon as it
    // returns, so whatever must be kept is saved before.
    void on_session_end(std::function<void()> fn) { session_end_ = std::move(fn); }

    [[nodiscard]] RepaintHandle repaint_handle() const { return RepaintHandle(repaint_); }
    [[nodiscard]] UiContext& ui() { return ui_; }
    [[nodiscard]] HWND hwnd() const { return hwnd_; }
    [[nodiscard]] std::uint64_t frames_drawn() const { return frames_; }
    // How often the loop woke from its wait, and the last message that woke it: an idle
    // window should not wake at all.
    [[nodiscard]] std::uint64_t wakeups() const { return wakeups_; }
    [[nodiscard]] unsigned last_message() const { return last_message_; }
    [[nodiscard]] float pixels_per_point() const { return ppp_; }

    // ViewportHost
    [[nodiscard]] bool maximized() const override { return frame_maximized_; }
    [[nodiscard]] bool minimized() const override { return minimized_; }
    [[nodiscard]] bool close_requested() const override { return frame_close_requested_; }
    [[nodiscard]] std::optional<ImVec2> outer_top_left() const override;
    [[nodiscard]] std::optional<ImVec2> inner_size() const override;
    [[nodiscard]] std::optional<ImRect> outer_rect() const override;
    [[nodiscard]] std::optional<ImRect> monitor_work_area() const override;
    void send(ViewportCommand command) override;
    void set_resize_cursor(ResizeDirection direction) override { resize_cursor_ = direction; }
    ImTextureID upload_texture(const IconImage& image) override;
    // Asked during a frame, the request waits for the frame's end: the pacer resets its
    // requests once a frame is drawn.
    void request_repaint() override { request_repaint_after(std::chrono::milliseconds(0)); }
    void request_repaint_after(std::chrono::milliseconds delay) override;
    [[nodiscard]] std::optional<ImVec2> monitor_size() const override;
    [[nodiscard]] void* native_handle() const override { return hwnd_; }
    bool show_secondary(const SecondaryWindowOptions& options, const SecondaryBody& body) override;
    void send_to_secondary(std::string_view id, const ViewportCommand& command) override;
    [[nodiscard]] bool secondary_open(std::string_view id) const override;
    // The open secondary `id`, for tests and the owner's own use; null when none.
    [[nodiscard]] WindowShell* secondary(std::string_view id) const;

  private:
    struct Secondary {
        std::string id;
        std::unique_ptr<WindowShell> shell;
        bool shown = false;  // during the owner's current frame
    };

    explicit WindowShell(const ShellOptions& options, WindowShell* owner = nullptr);
    Result<void> open();
    Result<void> open_secondary_window();
    // CreateWindowExW for this shell. The system can return no window and no error
    // although this window procedure took WM_NCCREATE and WM_CREATE (Wine does when the
    // process has no display driver): the error's detail names what the procedure saw.
    Result<HWND> create_window(DWORD ex_style, DWORD style, int x, int y, int width, int height, HWND owner);
    Result<void> make_gl_context();
    Result<void> init_backends();
    // The options' preparation, then the atlas read (font files, cached bake), on another
    // thread while the window and its OpenGL context are made; everything else that touches
    // the fonts or the prepared options waits for it first.
    void start_reading_fonts();
    void wait_for_fonts();
    // Size and place in pixels of the window's monitor.
    void place_window();
    void draw_secondary_frame(const SecondaryBody& body);
    // One frame of this window in its own context: input in the queue's order, `body`,
    // the drawing, then the pacer, requested repaints and commands.
    void render_frame(const std::function<void()>& body);
    void close_unshown_secondaries();
    void make_owner_current() const;
    void apply_command(ViewportCommand& command, bool& close, bool& cancel_close);
    [[nodiscard]] bool anything_due(FramePacer::Clock::time_point now) const;
    [[nodiscard]] std::optional<FramePacer::Clock::duration> wait_time(
        FramePacer::Clock::time_point now) const;
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT hit_test(LPARAM lp) const;
    void draw_frame();
    void run_commands();
    void upload_fonts();
    void apply_cursor() const;
    void set_icon(const IconImage& image);
    void push_key(WPARAM vk, LPARAM lp, bool down);
    void set_scale(float ppp);

    ShellOptions options_;
    WindowShell* owner_ = nullptr;  // set on a secondary window
    std::vector<Secondary> secondaries_;
    UiContext ui_;
    HWND hwnd_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC gl_ = nullptr;
    HICON icon_big_ = nullptr;
    HICON icon_small_ = nullptr;
    bool win32_backend_ = false;
    bool gl_backend_ = false;

    const FrameFn* frame_fn_ = nullptr;
    std::function<void()> session_end_;
    InputQueue input_;
    FramePacer pacer_;
    std::vector<ViewportCommand> commands_;
    std::optional<ResizeDirection> resize_cursor_;
    std::optional<FramePacer::Clock::time_point> frame_repaint_at_;  // asked for by the frame being drawn
    std::shared_ptr<RepaintHandle::Shared> repaint_ = std::make_shared<RepaintHandle::Shared>();

    float ppp_ = 1;
    std::optional<float> pending_ppp_;
    bool in_frame_ = false;
    bool in_size_move_ = false;
    bool tracking_leave_ = false;
    POINT press_at_{};  // screen position of the last primary press
    // The last press of any button as the system timed it, to count quick presses.
    struct TimedPress {
        int button = -1;
        DWORD time = 0;
        POINT at{};
        int clicks = 0;
    };
    TimedPress last_press_{};
    bool minimized_ = false;
    bool frame_maximized_ = false;
    bool close_requested_ = false;
    bool frame_close_requested_ = false;
    bool closed_ = false;
    // What the window procedure answered while CreateWindowExW ran.
    struct CreationAnswers {
        std::optional<LRESULT> nccreate;
        std::optional<LRESULT> create;
        bool destroyed = false;
    };
    CreationAnswers creation_{};
    std::uint64_t frames_ = 0;
    std::uint64_t wakeups_ = 0;
    unsigned last_message_ = 0;
    std::uint64_t font_generation_ = 0;
    unsigned int font_texture_ = 0;
    std::vector<unsigned int> textures_;
    std::thread font_reader_;
    // From font_reader_, read after it is joined: the options as prepared, and what failed.
    std::optional<ShellOptions> prepared_;
    std::optional<Error> prepare_error_;
    std::exception_ptr font_error_;
};

}  // namespace tav::ui
