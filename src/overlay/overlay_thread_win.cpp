/*
 * Runs one loop on its own thread that turns channel messages into windows. Toast, text and badge
 * messages only change stored state, which the next turn draws. Each turn dispatches window
 * messages, drops an expired toast, then either polls the running selection or updates the display
 * windows, and sleeps only when the channel has nothing to read. A selection hides the display
 * windows, freezes a picture of the desktop and paints over it until a drag or a cancel ends it.
 * Its answer is sent last, after a wait for its layer to leave the screen.
 */
#include <windows.h>
// windows.h first: dwmapi.h needs its types.
#include <dwmapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/channel_event_win.h"
#include "core/overloaded.h"
#include "overlay/overlay_logic.h"
#include "overlay/overlay_thread.h"
#include "overlay/overlay_window_win.h"
#include "screen/screen_capture_win.h"

namespace tav::overlay {

namespace {

using Clock = std::chrono::steady_clock;
using SharedText = std::shared_ptr<const std::string>;

constexpr std::string_view kDefaultHint = "드래그해서 영역을 지정하세요  ·  Esc 취소";

// How long a finished selection waits for the windows it covered to show themselves
// again; a window that never repaints (a hung program) must not hold the answer up.
constexpr auto kLayerGoneLimit = std::chrono::seconds(3);
constexpr DWORD kLayerGonePoll = 10;  // ms

ScreenRect from_rect(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// The nearest monitor is used when the point lies on none. If the lookup fails, the whole primary
// screen stands in, taskbar included.
ScreenRect work_area_at(POINT point) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    const HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    if (monitor && GetMonitorInfoW(monitor, &info)) return from_rect(info.rcWork);
    return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// One reusable display window with what it last showed.
struct DisplaySlot {
    OverlayWindow window;
    // Set and cleared together with the ShowWindow calls, so a window already in the right state
    // is left alone.
    bool shown = false;
    std::optional<POINT> position;
    // Text panels.
    std::optional<std::string> text;
    ScreenPos limit;
    // Badges.
    std::optional<Rgb> colour;
    int diameter = 0;
    // Size of the image shown.
    int width = 0;
    int height = 0;

    // Keeps the window and the record of its picture, so the same content can come back later
    // without being rendered again.
    void hide() {
        if (window.get() && shown) ShowWindow(window.get(), SW_HIDE);
        shown = false;
    }
};

// Everything one drag-to-select needs, from the frozen screenshot to the asker's reply. It is
// destroyed as a whole, so a reference to it is dead once finish_selection returns.
struct RegionSelection {
    Sender<SelectedRegion> reply;
    RgbaImage screenshot;
    RgbaImage dimmed;
    RgbaImage shown;  // the picture last pushed to the window
    RgbaImage hint;
    ScreenPos hint_at;
    ScreenRect hint_work;
    OverlayWindow window;
    LayeredSurface surface;
    HWND previous_foreground = nullptr;
    ScreenRect desktop;
    bool dragging = false;
    ScreenPos anchor, current;
    // Set when the drag changes the picture; cleared only by a successful paint.
    bool dirty = true;
    // Whether Esc was down at the last look. Only a change from up to down cancels, so a key held
    // since before the selection does not.
    bool escape_down = false;
};

// Owns the windows and the state they show. Windows get their messages on the thread that created
// them, so the object must be built, run and destroyed on one thread.
class OverlayLoop {
  public:
    OverlayLoop(OverlayClass cls, Receiver<OverlayMessage>& receiver)
        : class_(std::move(cls)), receiver_(receiver), event_(receiver) {}
    OverlayLoop(const OverlayLoop&) = delete;
    OverlayLoop& operator=(const OverlayLoop&) = delete;

    // A selection still open when the loop ends is answered as cancelled, which leaves no asker
    // waiting on it.
    ~OverlayLoop() {
        text_.window.reset();
        toast_.window.reset();
        badges_[0].window.reset();
        badges_[1].window.reset();
        if (selection_) finish_selection(SelectedRegion{});
    }

    OverlayResult<void> run() {
        for (;;) {
            if (!pump()) return {};
            // A changed display layout makes the cached work areas stale, and a running
            // selection's screenshot and desktop rectangle no longer match the screen, so it is
            // cancelled.
            if (take_display_changed()) {
                primary_work_.reset();
                pointer_work_.reset();
                if (selection_) finish_selection(SelectedRegion{});
            }
            if (toast_text_ && toast_deadline_ <= Clock::now()) toast_text_.reset();
            // While a selection runs, the display windows are not updated and so stay hidden.
            // Their messages are still stored and take effect on the first turn after it ends.
            if (selection_) {
                poll_selection();
            } else if (auto shown = show_display_windows(); !shown) {
                return shown;
            }

            auto got = receiver_.try_recv();
            if (got) {
                apply(std::move(*got));
                // Goes round again instead of sleeping, so a burst of messages is worked off
                // without a wait, with the state drawn between two of them.
                continue;
            }
            if (got.error() == RecvError::Closed) return {};
            sleep();
        }
    }

  private:
    // Dispatches every waiting window message; false on WM_QUIT.
    bool pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return false;
            // A message the selection takes may have destroyed its window, so it is neither
            // translated nor dispatched. Once selection_ is empty, later messages skip this test.
            if (selection_ && msg.hwnd == selection_->window.get() && selection_consumes(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return true;
    }

    void sleep() {
        std::optional<std::chrono::nanoseconds> remaining;
        if (toast_text_) remaining = toast_deadline_ - Clock::now();
        // A selection counts as tracking because Esc and the pointer are polled, not only read
        // from messages.
        const bool tracking = text_value_ || badge_colours_[0] || badge_colours_[1] || selection_;
        const auto limit = wait_limit(remaining, tracking);
        // The cap keeps a very long toast from being cut off in the narrower DWORD or from turning
        // into INFINITE, which is 0xFFFFFFFF.
        const DWORD timeout = limit ? static_cast<DWORD>(std::min<long long>(limit->count(), 0x7FFFFFFF)) : INFINITE;
        event_.wait(timeout);
    }

    void apply(OverlayMessage message) {
        std::visit(Overloaded{
                       [&](overlay_msg::Toast& m) {
                           const auto now = Clock::now();
                           const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(
                               Clock::time_point::max() - now);
                           // Checked before the addition below, which would otherwise overflow the
                           // clock's range. Such a toast is not shown, and the one on screen goes
                           // too.
                           if (m.ms > static_cast<std::uint64_t>(room.count())) {
                               toast_text_.reset();
                               return;
                           }
                           toast_text_ = std::make_shared<const std::string>(std::move(m.text));
                           // A new toast replaces the old one and its deadline. With ms = 0 the
                           // deadline has already passed on the next turn, so run drops the text
                           // before it is drawn.
                           toast_deadline_ = now + std::chrono::milliseconds(m.ms);
                       },
                       [&](overlay_msg::Text& m) {
                           text_value_ = m.text ? std::make_shared<const std::string>(std::move(*m.text))
                                                : SharedText{};
                       },
                       [&](overlay_msg::Badges& m) { badge_colours_ = badge_slots(m.badges); },
                       [&](overlay_msg::SelectRegion& m) {
                           if (selection_) return;  // the dropped reply tells the asker
                           if (auto started = start_selection(std::move(m)); !started) {
                               std::fprintf(stderr, "영역 선택 창을 띄울 수 없습니다: %s\n", started.error().c_str());
                           }
                       },
                   },
                   message);
    }

    // --- Display windows.

    OverlayResult<void> show_panel(DisplaySlot& slot, const std::string& text, const ScreenRect& work, bool bold,
                                   bool accent, bool follows_pointer, POINT pointer) {
        const ScreenPos limit = panel_limit(work);
        std::optional<RgbaImage> image;
        // Rendering happens only when the text or the size limit changed; otherwise the panel is
        // at most moved. Bold and accent are not compared because each slot is always called with
        // the same pair.
        if (!slot.text || *slot.text != text || slot.limit != limit) {
            image = render_overlay_image(system_overlay_fonts(), text, limit.x, limit.y, bold, accent);
            // The size is kept in the slot because later turns place the panel without an image at
            // hand.
            slot.width = static_cast<int>(image->width);
            slot.height = static_cast<int>(image->height);
        }
        const ScreenPos at = follows_pointer
                                 ? place_run_text(work, {pointer.x, pointer.y}, slot.width, slot.height)
                                 : place_toast(work, slot.width, slot.height);
        if (auto shown = place(slot, image ? &*image : nullptr, at); !shown) return shown;
        // Recorded only after place succeeded, so the slot does not claim a picture that never
        // reached its window.
        if (image) {
            slot.text = text;
            slot.limit = limit;
        }
        return {};
    }

    // Puts a slot's window at a position, creating it on first use. A null image means the picture
    // already on the window stands, so the first call for a slot must bring one.
    OverlayResult<void> place(DisplaySlot& slot, const RgbaImage* image, ScreenPos at) {
        if (!slot.window.get()) {
            auto window = create_overlay_window(class_, false);
            if (!window) return std::unexpected(window.error());
            slot.window = std::move(*window);
        }
        const POINT point{at.x, at.y};
        if (image) {
            auto surface = LayeredSurface::create(static_cast<int>(image->width), static_cast<int>(image->height));
            if (!surface) return std::unexpected(surface.error());
            if (auto pushed = push_layered_image(*surface, slot.window.get(), *image, point); !pushed) return pushed;
            slot.position = point;
        } else if (!slot.position || slot.position->x != point.x || slot.position->y != point.y) {
            // Moves only: size and stacking order stay, and the window is not activated.
            if (!SetWindowPos(slot.window.get(), nullptr, point.x, point.y, 0, 0,
                              SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
                return std::unexpected(last_overlay_code());
            }
            slot.position = point;
        }
        // Shown last, once picture and position are set, so it does not flash up with old content
        // or in the old place. SW_SHOWNOACTIVATE leaves the keyboard focus with the user's
        // program.
        if (!slot.shown) {
            ShowWindow(slot.window.get(), SW_SHOWNOACTIVATE);
            slot.shown = true;
        }
        return {};
    }

    OverlayResult<void> show_display_windows() {
        if (toast_text_) {
            // The point (0, 0) is on the primary monitor, whose top-left corner is the origin of
            // screen coordinates.
            if (!primary_work_) primary_work_ = work_area_at(POINT{0, 0});
            if (auto r = show_panel(toast_, *toast_text_, *primary_work_, false, false, false, {}); !r) return r;
        } else {
            toast_.hide();
        }
        if (!text_value_) text_.hide();
        for (std::size_t i = 0; i < 2; ++i) {
            if (!badge_colours_[i]) badges_[i].hide();
        }
        // With nothing following the pointer, the pointer and monitor queries below are skipped.
        if (!text_value_ && !badge_colours_[0] && !badge_colours_[1]) return {};

        POINT pointer{};
        GetCursorPos(&pointer);
        // The monitor is looked up again only when the pointer moved or a display change emptied
        // the cache.
        if (!pointer_work_ || pointer_work_->first.x != pointer.x || pointer_work_->first.y != pointer.y) {
            pointer_work_ = std::make_pair(pointer, work_area_at(pointer));
        }
        const ScreenRect& work = pointer_work_->second;
        if (text_value_) {
            if (auto r = show_panel(text_, *text_value_, work, true, true, true, pointer); !r) return r;
        }
        const int d = badge_diameter(work);
        // Counts the badges shown, not the slots: with "rec" absent, "turbo" gets k = 0 and leaves
        // no gap.
        int k = 0;
        for (std::size_t i = 0; i < 2; ++i) {
            if (!badge_colours_[i]) continue;
            DisplaySlot& slot = badges_[i];
            std::optional<RgbaImage> image;
            // A new disc is needed for a new window, another colour or another diameter; a pointer
            // move alone reuses the old one.
            if (!slot.window.get() || slot.colour != badge_colours_[i] || slot.diameter != d) {
                image = badge_disc(d, *badge_colours_[i]);
            }
            if (auto r = place(slot, image ? &*image : nullptr, place_badge(work, {pointer.x, pointer.y}, d, k)); !r) {
                return r;
            }
            slot.colour = badge_colours_[i];
            slot.diameter = d;
            ++k;
        }
        return {};
    }

    // --- Region selection.

    std::expected<void, std::string> start_selection(overlay_msg::SelectRegion request) {
        // Read before the hide calls, which clear these flags.
        const bool any_shown = toast_.shown || text_.shown || badges_[0].shown || badges_[1].shown;
        toast_.hide();
        text_.hide();
        badges_[0].hide();
        badges_[1].hide();
        // The frozen picture must not hold the windows just hidden.
        if (any_shown && FAILED(DwmFlush())) Sleep(50);

        auto selection = std::make_unique<RegionSelection>();
        // Moved in early, so each error return below destroys the reply along with the half-built
        // selection.
        selection->reply = std::move(request.reply);
        const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
        const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        if (width <= 0 || height <= 0) return std::unexpected(std::string("가상 화면을 찾을 수 없습니다."));
        // The corner can be negative: left = -1920 and width = 3840 give right = 1920.
        selection->desktop = {left, top, left + width, top + height};

        auto shot = capture_screen_region(CaptureRect{left, top, left + width, top + height});
        if (!shot) return std::unexpected(shot.error().full_text());
        selection->screenshot = std::move(*shot);
        // Every fourth byte is alpha. It is made opaque before dimming, since dim_image keeps
        // alpha and both pictures must cover the desktop fully.
        for (std::size_t i = 3; i < selection->screenshot.pixels.size(); i += 4) selection->screenshot.pixels[i] = 255;
        selection->dimmed = dim_image(selection->screenshot);

        POINT pointer{};
        GetCursorPos(&pointer);
        // The hint is sized and placed for the monitor the pointer is on, not for the whole
        // desktop.
        const ScreenRect work = work_area_at(pointer);
        const ScreenPos limit = panel_limit(work);
        const std::string prompt = request.prompt.empty() ? std::string(kDefaultHint) : request.prompt;
        selection->hint = render_overlay_image(system_overlay_fonts(), prompt, limit.x, limit.y, true, false);
        selection->hint_at = place_selection_hint(work, static_cast<int>(selection->hint.width),
                                                  static_cast<int>(selection->hint.height), {left, top});
        selection->current = clamp_to(selection->desktop, {pointer.x, pointer.y});

        auto window = create_overlay_window(class_, true);
        if (!window) return std::unexpected(overlay_code_text(window.error()));
        selection->window = std::move(*window);
        auto surface = LayeredSurface::create(width, height);
        if (!surface) return std::unexpected(overlay_code_text(surface.error()));
        selection->surface = std::move(*surface);

        // Taken before the selection window is shown, because that window is about to become the
        // foreground one.
        selection->previous_foreground = GetForegroundWindow();
        // The high bit means the key is down now.
        selection->escape_down = (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
        selection->dirty = true;
        // Painted while still hidden, so the layer appears with its picture on it.
        if (auto painted = paint(*selection); !painted) return std::unexpected(overlay_code_text(painted.error()));
        ShowWindow(selection->window.get(), SW_SHOW);
        SetForegroundWindow(selection->window.get());
        // Handed over only when everything worked, so pump and poll_selection never meet a
        // half-built selection.
        selection_ = std::move(selection);
        return {};
    }

    // Composes the whole picture anew and pushes it to the window at the desktop's corner. The
    // work area for the size label is looked up only during a drag, and at the current point, so
    // the label follows onto another monitor.
    OverlayResult<void> paint(RegionSelection& s) {
        SelectionPicture picture;
        picture.screenshot = &s.screenshot;
        picture.dimmed = &s.dimmed;
        picture.desktop = s.desktop;
        picture.dragging = s.dragging;
        picture.anchor = s.anchor;
        picture.current = s.current;
        picture.hint = &s.hint;
        picture.hint_at = s.hint_at;
        if (s.dragging) picture.label_work = work_area_at(POINT{s.current.x, s.current.y});
        RgbaImage image = compose_selection_picture(system_overlay_fonts(), picture);
        auto pushed = push_layered_image(s.surface, s.window.get(), image, POINT{s.desktop.left, s.desktop.top});
        // On failure the picture stays dirty, and shown still holds the last one that reached the
        // window, which the wait after closing compares against the screen.
        if (pushed) {
            s.dirty = false;
            s.shown = std::move(image);
        }
        return pushed;
    }

    // The selection's own reading of a message to its window; true when it
    // was taken and must not be dispatched.
    bool selection_consumes(const MSG& msg) {
        RegionSelection& s = *selection_;
        // msg.pt is where the pointer was when the message was posted, so a press or release
        // counts there even if the pointer has moved on since.
        const ScreenPos point = clamp_to(s.desktop, {msg.pt.x, msg.pt.y});
        switch (msg.message) {
            case WM_KEYDOWN:
                if (msg.wParam == VK_ESCAPE && !s.escape_down) {
                    finish_selection(SelectedRegion{});
                    return true;
                }
                return false;
            case WM_CLOSE:
            case WM_CANCELMODE:
            case WM_DISPLAYCHANGE:
            case WM_RBUTTONDOWN:
                finish_selection(SelectedRegion{});
                return true;
            case WM_LBUTTONDOWN:
                s.dragging = true;
                s.anchor = s.current = point;
                s.dirty = true;
                // Capture brings the button release here even if it happens over another window.
                // poll_selection treats its loss as a cancel.
                SetCapture(s.window.get());
                return false;
            case WM_LBUTTONUP:
                // A release without a press on this window, such as a button held since before it
                // opened, selects nothing.
                if (!s.dragging) return false;
                // Uses the release point, since s.current may be one poll old. The rectangle is
                // worked out before finish_selection destroys s.
                finish_selection(finish_drag(s.anchor, point));
                return true;
            default:
                return false;
        }
    }

    // Asks for the key state directly, so Esc works even when Windows refused to give the window
    // the keyboard focus. Each cancel returns at once because s is gone by then.
    void poll_selection() {
        RegionSelection& s = *selection_;
        const bool escape = (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
        if (escape && !s.escape_down) {
            finish_selection(SelectedRegion{});
            return;
        }
        s.escape_down = escape;
        if (s.dragging) {
            // Without capture the release might never arrive, and the drag could not end.
            if (GetCapture() != s.window.get()) {
                finish_selection(SelectedRegion{});
                return;
            }
            POINT pointer{};
            if (GetCursorPos(&pointer)) {
                const ScreenPos at = clamp_to(s.desktop, {pointer.x, pointer.y});
                // A resting pointer causes no repaint, although this runs on each turn.
                if (at != s.current) {
                    s.current = at;
                    s.dirty = true;
                }
            }
        }
        if (s.dirty) {
            if (auto painted = paint(s); !painted) {
                std::fprintf(stderr, "영역 선택 창을 갱신하지 못했습니다: %s\n",
                             overlay_code_text(painted.error()).c_str());
                // A layer that cannot be updated is closed rather than left covering the desktop.
                finish_selection(SelectedRegion{});
            }
        }
    }

    // Ends the running selection; selection_ must be set. The layer is taken down, the foreground
    // handed back and the screen checked before the answer goes out.
    void finish_selection(SelectedRegion answer) {
        // Emptied first, so nothing called from here on finds a selection in progress.
        std::unique_ptr<RegionSelection> s = std::move(selection_);
        // Asked before the window is destroyed, since Windows then picks another foreground
        // window.
        const HWND front = GetForegroundWindow();
        const HWND window = s->window.get();
        Sender<SelectedRegion> reply = std::move(s->reply);
        const HWND previous = s->previous_foreground;
        if (GetCapture() == window) ReleaseCapture();
        s->window.reset();
        s->surface = LayeredSurface{};
        // Handed back only if the selection still had it; a user who switched to another program
        // stays there.
        if (front == window && previous) SetForegroundWindow(previous);
        wait_until_off_the_screen(*s);
        s.reset();  // the pictures
        reply.send(answer);
    }

    // The asker captures the screen next, which must not hold the layer. A compositor
    // shows the screen without it from its next frame on; without one (Wine on X) each
    // window it covered keeps the layer's pixels until that window repaints.
    static void wait_until_off_the_screen(const RegionSelection& s) {
        // Nothing was ever pushed, so there is nothing to look for.
        if (s.shown.pixels.empty()) return;
        const CaptureRect whole{s.desktop.left, s.desktop.top, s.desktop.right, s.desktop.bottom};
        const auto deadline = Clock::now() + kLayerGoneLimit;
        for (;;) {
            auto screen = capture_screen_region(whole);
            // The screenshot is what lay under the layer, so only pixels the layer had changed can
            // count as left over. A failed capture also ends the wait, because there is nothing to
            // compare.
            if (!screen || !layer_left_on_screen(*screen, s.shown, s.screenshot)) return;
            // Tested after the look, so the screen is checked at least once. With 10 ms between
            // looks, the 3 s limit allows about 300 at most.
            if (Clock::now() >= deadline) {
                std::fprintf(stderr, "영역 선택 창이 화면에서 늦게 사라집니다.\n");
                return;
            }
            Sleep(kLayerGonePoll);
        }
    }

    // Declared first and so destroyed last, after the windows created from it.
    OverlayClass class_;
    // Not owned: overlay_thread's parameter holds it and outlives the loop.
    Receiver<OverlayMessage>& receiver_;
    ChannelEvent<OverlayMessage> event_;
    DisplaySlot text_, toast_;
    std::array<DisplaySlot, 2> badges_;
    // Empty when no toast is due; toast_deadline_ counts only while this is set.
    SharedText toast_text_;
    Clock::time_point toast_deadline_{};
    SharedText text_value_;
    std::array<std::optional<Rgb>, 2> badge_colours_;
    // Set exactly while a selection is in progress.
    std::unique_ptr<RegionSelection> selection_;
    std::optional<ScreenRect> primary_work_;
    std::optional<std::pair<POINT, ScreenRect>> pointer_work_;
};

OverlayResult<void> overlay_loop(Receiver<OverlayMessage>& receiver) {
    auto cls = OverlayClass::register_for_this_thread();
    if (!cls) return std::unexpected(cls.error());
    OverlayLoop loop(std::move(*cls), receiver);
    return loop.run();
}

// Owns the receiver for the thread's whole life. A failed start or a failed window call is
// printed, since no caller is left to return it to.
void overlay_thread(Receiver<OverlayMessage> receiver) noexcept {
    try {
        if (auto done = overlay_loop(receiver); !done) {
            std::fprintf(stderr, "표시 창을 실행할 수 없습니다: %s\n", overlay_code_text(done.error()).c_str());
        }
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "표시 창을 실행할 수 없습니다: %s\n", ex.what());
    }
}

}  // namespace

std::pair<Sender<OverlayMessage>, Result<JoinHandle<void>>> spawn_overlay_thread() {
    auto [tx, rx] = make_channel<OverlayMessage>();
    // The lambda is mutable so that the captured receiver can be moved on into the thread
    // function.
    auto thread = spawn_thread(system_thread_starter(), "tavrune-overlay",
                               [rx = std::move(rx)]() mutable { overlay_thread(std::move(rx)); });
    return {std::move(tx), std::move(thread)};
}

}  // namespace tav::overlay
