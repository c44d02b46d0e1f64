// The overlay thread on a real desktop: toasts in the corner that go away,
// the run status and badges that follow the pointer, and drag-to-select with
// real X input (xdotool), its cancellations, and the layered surface.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "overlay/overlay_image.h"
#include "overlay/overlay_thread.h"
#include "overlay/overlay_window_win.h"
#include "runner/target_process_win.h"

namespace tav::overlay {
namespace {

using namespace std::chrono_literals;
using testing::run_unix_program;
using testing::wait_until;

struct Found {
    HWND window;
    RECT rect;
    LONG ex_style;
};

// The visible overlay windows of this process, in no particular order.
std::vector<Found> visible_overlays() {
    std::vector<Found> found;
    // A lambda without captures converts to the callback pointer EnumWindows takes, so the vector
    // travels through the LPARAM.
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            wchar_t name[128] = {};
            GetClassNameW(window, name, 128);
            // The class name ends in a thread id, so only its prefix is compared. The process
            // check keeps out overlays of another running copy.
            if (pid == GetCurrentProcessId() && std::wstring(name).starts_with(L"tavrune.Overlay.") &&
                IsWindowVisible(window)) {
                RECT r{};
                GetWindowRect(window, &r);
                reinterpret_cast<std::vector<Found>*>(param)->push_back(
                    {window, r, GetWindowLongW(window, GWL_EXSTYLE)});
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

ScreenRect work_area_near(POINT p) {
    MONITORINFO info{};
    // GetMonitorInfoW reads cbSize to learn which structure it was given, so it must be set before
    // the call.
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &info);
    return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

// A screenshot of the X display for a person to look at, when asked for.
void screenshot(const char* name) {
    const char* dir = std::getenv("TAV_SHOT_DIR");
    if (!dir) return;
    run_unix_program(L"/usr/bin/import -window root " + to_wide(dir) + L"/" + to_wide(name) + L".png");
}

// Starts the overlay thread on construction and stops it on destruction, so each test gets its own
// thread. tx refers into started and must therefore be declared after it.
struct Overlay {
    std::pair<Sender<OverlayMessage>, Result<JoinHandle<void>>> started = spawn_overlay_thread();
    Sender<OverlayMessage>& tx = started.first;

    ~Overlay() {
        // Closing the channel is what tells the thread to end, so it comes before the join; the
        // other way round the join would wait on a thread that is still listening.
        tx.reset();
        // Joins only when the thread was started and the handle still holds it.
        if (started.second && *started.second) (void)started.second->join();
    }
};

TEST(OverlayWindows, AToastShowsInTheCornerAndGoesAway) {
    Overlay overlay;
    ASSERT_TRUE(overlay.started.second.has_value());
    overlay.tx.send(overlay_msg::Toast{"매크로를 저장했습니다", 1500});
    // send returns before the thread has acted, so window checks after a message poll instead of
    // looking once.
    ASSERT_TRUE(wait_until([] { return visible_overlays().size() == 1; }));
    const Found toast = visible_overlays()[0];
    wchar_t name[128] = {};
    GetClassNameW(toast.window, name, 128);
    const DWORD thread = GetWindowThreadProcessId(toast.window, nullptr);
    // The class name carries the id of the thread that owns the window, so overlay threads started
    // one after another use different names.
    EXPECT_EQ(std::wstring(name), L"tavrune.Overlay." + std::to_wstring(thread));
    const LONG wanted = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TRANSPARENT;
    EXPECT_EQ(toast.ex_style & wanted, wanted);
    const ScreenRect work = work_area_near(POINT{0, 0});
    EXPECT_EQ(toast.rect.right, work.right - 16);
    EXPECT_EQ(toast.rect.bottom, work.bottom - 16);
    EXPECT_EQ(toast.rect.bottom - toast.rect.top, 35) << "one line";
    EXPECT_GT(toast.rect.right - toast.rect.left, 100) << "drawn with a real font, not one pixel";
    screenshot("overlay-toast");

    // A second toast replaces the first at once, in the same window.
    overlay.tx.send(overlay_msg::Toast{"첫 줄\n둘째 줄", 400});
    // Two lines make 8 + 2 * 19 + 8 = 54. Waiting for the height tells the new toast from the old
    // one, because the window count stays at one throughout.
    ASSERT_TRUE(wait_until([&] {
        const auto v = visible_overlays();
        return v.size() == 1 && v[0].rect.bottom - v[0].rect.top == 54;
    }));
    EXPECT_EQ(visible_overlays()[0].window, toast.window);
    EXPECT_TRUE(wait_until([] { return visible_overlays().empty(); }, 3s)) << "gone after its time";
}

TEST(OverlayWindows, RunStatusAndBadgesFollowThePointer) {
    Overlay overlay;
    SetCursorPos(500, 400);
    overlay.tx.send(overlay_msg::Text{"실행 중 · 메일 보내기\n2. 키 누르기: ctrl+v"});
    overlay.tx.send(overlay_msg::Badges{{{"rec", "fire"}, {"turbo", "on"}, {"other", "on"}}});
    // One text panel and two badges; the key "other" gets no window.
    ASSERT_TRUE(wait_until([] { return visible_overlays().size() == 3; }));
    screenshot("overlay-run-status");

    // True when all windows stand where the placement functions put them for this pointer. Windows
    // are told apart by size, 13 by 13 being a badge. Only the left edge of a badge is compared,
    // since the listing does not say which slot a window belongs to; the tops are checked further
    // down.
    auto layout_at = [](POINT p) {
        const ScreenRect work = work_area_near(p);
        bool ok = true;
        int badges = 0;
        for (const Found& f : visible_overlays()) {
            const int w = f.rect.right - f.rect.left, h = f.rect.bottom - f.rect.top;
            if (w == 13 && h == 13) {
                ok = ok && f.rect.left == place_badge(work, {p.x, p.y}, 13, 0).x;
                ++badges;
            } else {
                const ScreenPos at = place_run_text(work, {p.x, p.y}, w, h);
                ok = ok && f.rect.left == at.x && f.rect.top == at.y && h == 54;
            }
        }
        return ok && badges == 2;
    };
    // Retried because a listing can catch the windows halfway through a move.
    EXPECT_TRUE(wait_until([&] { return layout_at(POINT{500, 400}); }));
    SetCursorPos(900, 300);
    EXPECT_TRUE(wait_until([&] { return layout_at(POINT{900, 300}); })) << "moved with the pointer";

    // Two badges stack 17 apart below the pointer.
    std::vector<LONG> tops;
    for (const Found& f : visible_overlays()) {
        if (f.rect.right - f.rect.left == 13) tops.push_back(f.rect.top);
    }
    ASSERT_EQ(tops.size(), 2u);
    // The order of the listing is not fixed, so the distance is taken without its sign and the
    // smaller top is the first slot: 300 + 22 = 322.
    EXPECT_EQ(std::abs(tops[0] - tops[1]), 17);
    EXPECT_EQ(std::min(tops[0], tops[1]), 300 + 22);

    // A badge message replaces the whole set. "rec" is not named, so its badge goes, and the text
    // and one badge remain.
    overlay.tx.send(overlay_msg::Badges{{{"turbo", "auto_fire"}}});
    EXPECT_TRUE(wait_until([] { return visible_overlays().size() == 2; }));
    overlay.tx.send(overlay_msg::Text{std::nullopt});
    overlay.tx.send(overlay_msg::Badges{});
    EXPECT_TRUE(wait_until([] { return visible_overlays().empty(); }));
}

// Asks for a selection on a fresh overlay thread and holds the end of the channel on which the
// answer arrives.
struct Selection {
    Overlay overlay;
    Receiver<SelectedRegion> reply;

    explicit Selection(std::string prompt = "검색 영역을 마우스로 드래그하세요") {
        auto [tx, rx] = make_channel<SelectedRegion>();
        reply = std::move(rx);
        // The only sender moves into the message, so the overlay side alone decides whether the
        // channel gets an answer or just closes.
        overlay.tx.send(overlay_msg::SelectRegion{std::move(prompt), std::move(tx)});
    }

    // The full-screen selection window, once it is up. The bounds only end a test that
    // hangs: a busy machine can take seconds to bring a window up.
    HWND window() {
        HWND found = nullptr;
        wait_until(
            [&] {
                for (const Found& f : visible_overlays()) {
                    // The selection window has to receive the mouse, so it lacks the click-through
                    // style that the toast above is checked for. If none appears in time, the
                    // result is null.
                    if ((f.ex_style & WS_EX_TRANSPARENT) == 0) found = f.window;
                }
                return found != nullptr;
            },
            30s);
        return found;
    }

    // None means that no answer came, by timeout or by a closed channel. A cancelled selection is
    // an answer too, with ok false, so tests check the two separately.
    std::optional<SelectedRegion> answer() {
        auto got = reply.recv_for(30s);
        if (!got) return std::nullopt;
        return *got;
    }
};

void xdotool(const std::wstring& args) {
    run_unix_program(L"/usr/bin/xdotool " + args);
}

TEST(OverlaySelection, ADragAnswersItsRectangle) {
    run_unix_program(L"/usr/bin/xdotool mousemove 10 10");
    Selection s;
    const HWND window = s.window();
    ASSERT_NE(window, nullptr);
    RECT r{};
    GetWindowRect(window, &r);
    // The virtual screen spans all monitors, and its left edge is negative when one stands to the
    // left of the primary.
    EXPECT_EQ(r.left, GetSystemMetrics(SM_XVIRTUALSCREEN));
    EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXVIRTUALSCREEN)) << "covers the whole desktop";
    // Shown first, then activated: a busy machine lets a listing fall between the two.
    EXPECT_TRUE(wait_until([&] { return GetForegroundWindow() == window; }, 30s))
        << "the selection window is in front";

    // The steps are separate xdotool runs, so the overlay sees a button press, moves and a release
    // as distinct events, and the picture can be taken while the button is still down.
    xdotool(L"mousemove 120 140 mousedown 1");
    xdotool(L"mousemove 200 200");
    xdotool(L"mousemove 321 262");
    Sleep(100);  // one poll period, for the frame and the size label
    screenshot("overlay-selection");
    xdotool(L"mouseup 1");
    const auto answer = s.answer();
    ASSERT_TRUE(answer);
    // The answer is in screen coordinates and equals the numbers given to xdotool, so the X
    // display and the Windows desktop must share their origin.
    EXPECT_EQ(*answer, (SelectedRegion{true, 120, 140, 321, 262}));
    EXPECT_TRUE(wait_until([] { return visible_overlays().empty(); })) << "the selection window is gone";
}

TEST(OverlaySelection, EscapeTheRightButtonAndShortDragsCancel) {
    struct Case {
        const char* what;
        std::wstring input;
    };
    // The third case also releases the left button after the cancel, so the next case does not
    // begin with it held down. In the last one the height is 100, but a width of 3 is below the
    // minimum of 4.
    const Case cases[] = {
        {"Escape", L"key Escape"},
        {"right button", L"mousemove 300 300 click 3"},
        {"right button in a drag", L"mousemove 300 300 mousedown 1 mousemove 400 400 click 3 mouseup 1"},
        {"click without a drag", L"mousemove 300 300 click 1"},
        {"drag of 3 pixels", L"mousemove 300 300 mousedown 1 mousemove 303 400 mouseup 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Selection s;
        const HWND window = s.window();
        ASSERT_NE(window, nullptr);
        // Alt+F4 never closes it.
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        // The close command is only posted, so the thread gets time to handle it before the window
        // is checked. The input that follows shows that the selection still works.
        Sleep(60);
        EXPECT_TRUE(IsWindow(window));
        xdotool(c.input);
        const auto answer = s.answer();
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->ok);
    }
}

TEST(OverlaySelection, ASecondRequestIsRefusedAndTheFirstGoesOn) {
    Selection first;
    ASSERT_NE(first.window(), nullptr);
    auto [tx, rx] = make_channel<SelectedRegion>();
    first.overlay.tx.send(overlay_msg::SelectRegion{"", std::move(tx)});
    // Closed has to be told apart from a timeout: the refused request's sender is dropped at once,
    // and nothing is ever sent on it.
    EXPECT_EQ(rx.recv_for(30s).error(), RecvError::Closed) << "closed without an answer";
    xdotool(L"mousemove 50 60 mousedown 1 mousemove 90 99 mouseup 1");
    const auto answer = first.answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (SelectedRegion{true, 50, 60, 90, 99}));
}

TEST(OverlaySelection, ClosingTheChannelCancelsAnOpenSelection) {
    auto [tx, rx] = make_channel<SelectedRegion>();
    // Declared outside the block so that it outlives the overlay and can be read after the thread
    // has ended.
    Receiver<SelectedRegion> reply = std::move(rx);
    {
        Overlay overlay;
        overlay.tx.send(overlay_msg::SelectRegion{"", std::move(tx)});
        // The selection must be open before the block ends, or closing the channel could come
        // before there is anything to cancel.
        ASSERT_TRUE(wait_until([] { return !visible_overlays().empty(); }));
    }
    // Leaving the block joined the thread, so the answer is already queued and the windows are
    // gone; no polling is needed.
    const auto got = reply.recv_for(3s);
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->ok);
    EXPECT_TRUE(visible_overlays().empty());
}

TEST(OverlaySurface, PixelsArePremultipliedIntoTheSurface) {
    auto surface = LayeredSurface::create(3, 1);
    ASSERT_TRUE(surface);
    const RgbaImage image{3, 1, {255, 255, 255, 128, 10, 200, 30, 0, 255, 0, 0, 255}};
    // The push needs a layered window; any top-level one of ours does.
    auto cls = OverlayClass::register_for_this_thread();
    // Registered before the window that uses it, and destroyed after it, since locals go in
    // reverse order.
    ASSERT_TRUE(cls);
    auto window = create_overlay_window(*cls, false);
    ASSERT_TRUE(window);
    ASSERT_TRUE(push_layered_image(*surface, window->get(), image, POINT{5, 5}));
    const std::vector<std::uint8_t> bgra(surface->bits(), surface->bits() + 12);
    // The surface stores blue, green, red, alpha. White at alpha 128 becomes 128 in each channel,
    // a pixel with alpha 0 becomes four zeros whatever its colour, and opaque red becomes 0, 0,
    // 255, 255.
    EXPECT_EQ(bgra, (std::vector<std::uint8_t>{128, 128, 128, 128, 0, 0, 0, 0, 0, 0, 255, 255}));
    RECT r{};
    GetWindowRect(window->get(), &r);
    EXPECT_EQ(r.right - r.left, 3) << "sized to the image";
    // An image 2 wide does not match the surface made for 3, and the push is refused instead of
    // drawing part of it.
    EXPECT_FALSE(push_layered_image(*surface, window->get(), RgbaImage{2, 1, std::vector<std::uint8_t>(8)}, POINT{}));
    // The window procedure keeps the window when asked to close.
    SendMessageW(window->get(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window->get()));
}

}  // namespace
}  // namespace tav::overlay
