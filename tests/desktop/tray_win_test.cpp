// The tray thread on a real desktop: its menu read back from the system, its
// commands, the icon's tooltip and state, and its end.
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <atomic>
#include <thread>

#include "runner/target_process_win.h"
#include "tray/tray_icon_win.h"
#include "tray/tray_thread.h"

namespace tav::tray {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

// Reads by position because separators have no text to be found by; they come back as empty
// strings and still take a place in the list.
std::vector<std::string> menu_texts(HMENU menu) {
    std::vector<std::string> texts;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        texts.push_back(from_wide(text));
    }
    return texts;
}

// GetMenuState returns all bits set for a position that does not exist, so a missing item counts
// as not enabled.
bool item_enabled(HMENU menu, UINT position) {
    return (GetMenuState(menu, position, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)) == 0;
}

bool turbo_checked(HMENU menu) {
    return (GetMenuState(menu, kTurboId, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

// The running tray thread with the test's ends of its channels.
struct RunningTray {
    Receiver<TrayCommand> commands;
    Sender<TrayUpdate> updates;
    std::optional<TrayStartResult> report;
    JoinHandle<void> thread;

    // Blocks until the tray thread has reported its start or dropped its end of the handshake, so
    // tests can look for the window straight away. Each channel is split here: the test keeps the
    // command receiver and the update sender, and the thread owns the other ends.
    explicit RunningTray(std::vector<std::string> names) {
        auto [ctx, crx] = make_channel<TrayCommand>();
        auto [utx, urx] = make_channel<TrayUpdate>();
        auto [rtx, rrx] = make_handshake<TrayStartResult>();
        commands = std::move(crx);
        updates = std::move(utx);
        auto started = spawn_thread(
            system_thread_starter(), "tavrune-tray",
            [c = std::move(ctx), r = std::move(rtx), u = std::move(urx), n = std::move(names)]() mutable {
                tray_thread(std::move(c), std::move(r), std::move(u), std::move(n));
            });
        if (started) thread = std::move(*started);
        report = rrx.wait();
    }
    ~RunningTray() {
        // The thread runs until its updates close, so the sender has to go before the join, which
        // would otherwise wait forever. Tests that have already reset it lose nothing by the
        // second reset.
        updates.reset();
        if (thread) (void)thread.join();
    }

    [[nodiscard]] DWORD thread_id() const { return GetWindowThreadProcessId(window(), nullptr); }

    // The hidden window the icon belongs to, found by its class.
    [[nodiscard]] static HWND window() {
        HWND found = nullptr;
        // EnumWindows also visits hidden top-level windows. The process id is compared as well as
        // the class prefix, so another running instance's tray window is not picked up.
        EnumWindows(
            [](HWND w, LPARAM param) -> BOOL {
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                wchar_t name[128] = {};
                GetClassNameW(w, name, 128);
                if (pid == GetCurrentProcessId() && std::wstring(name).starts_with(L"tavrune.Tray.")) {
                    *reinterpret_cast<HWND*>(param) = w;
                    // FALSE ends the enumeration at the first match; without a match the result
                    // stays null.
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }

    // The window's user data holds the pointer to its TrayIcon, so this may be called only while
    // the window exists. The reference must not be kept past the end of the tray thread.
    [[nodiscard]] TrayIcon& icon() const {
        return *reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(window(), GWLP_USERDATA));
    }

    // Waits up to three seconds. A timeout and a closed channel both come back as nullopt.
    std::optional<TrayCommand> next_command() {
        auto got = commands.recv_for(3s);
        if (!got) return std::nullopt;
        return *got;
    }

    // Does what picking a menu item does. The message is posted, so this returns before the tray
    // thread has handled it; the outcome has to be awaited on the command channel.
    void choose(UINT id) { PostMessageW(window(), WM_COMMAND, id, 0); }
    // The event sits in the low word of lParam and the icon's id in the high word, the layout of
    // version 4 notification icons.
    void icon_event(UINT event) { PostMessageW(window(), kTrayCallback, 0, MAKELPARAM(event, kTrayIconId)); }
};

TEST(TrayThread, TheMenuShowsTheMacrosAsTheyAreNamed) {
    RunningTray tray({"A&B", std::string(40, 'x')});
    // The optional tells whether a report came at all, the value inside it whether the start
    // succeeded.
    ASSERT_TRUE(tray.report && *tray.report) << (tray.report ? tray.report->error() : "no report");
    ASSERT_NE(tray.window(), nullptr);
    const HMENU menu = tray.icon().menu();
    const HMENU macros = tray.icon().macro_menu();
    // The empty text is the separator before the last item.
    EXPECT_EQ(menu_texts(menu),
              (std::vector<std::string>{"창 열기", "실행할 매크로", "중지", "연타", "", "종료"}));
    EXPECT_EQ(GetSubMenu(menu, 1), macros);
    EXPECT_EQ(menu_texts(macros), (std::vector<std::string>{"A&&B", std::string(28, 'x')}));
    EXPECT_TRUE(item_enabled(menu, 1));
    EXPECT_FALSE(turbo_checked(menu));

    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back("매크로 " + std::to_string(i));
    // A MacroNames update replaces the whole list. The submenu is refilled in place, so the handle
    // read above stays valid.
    tray.updates.send(tray_update::MacroNames{ten});
    // Updates are applied on the tray thread, so the test polls instead of reading the menu at
    // once. Ten names give eight entries, the last being number 7.
    ASSERT_TRUE(wait_until([&] { return GetMenuItemCount(macros) == 8; }));
    EXPECT_EQ(menu_texts(macros).back(), "매크로 7");

    tray.updates.send(tray_update::MacroNames{});
    ASSERT_TRUE(wait_until([&] { return GetMenuItemCount(macros) == 0; }));
    EXPECT_FALSE(item_enabled(menu, 1)) << "an empty submenu is greyed";
}

TEST(TrayThread, ItemsAndTheIconSendTheirCommands) {
    RunningTray tray({"가", "나", "나"});
    ASSERT_TRUE(tray.report && *tray.report);
    // Entries 1 and 2 share a name; the command has to carry index 2, which the name alone could
    // not give.
    tray.choose(kFirstMacroId + 2);
    auto command = tray.next_command();
    ASSERT_TRUE(command && std::holds_alternative<tray_cmd::RunMacro>(*command));
    EXPECT_EQ(std::get<tray_cmd::RunMacro>(*command).index, 2u) << "the entry's own macro";
    EXPECT_EQ(std::get<tray_cmd::RunMacro>(*command).name, "나");

    struct Case {
        UINT id;
        std::size_t variant;
    };
    // The numbers are positions in the TrayCommand variant, so reordering its alternatives breaks
    // this table.
    for (const Case c : {Case{kShowId, 0}, Case{kStopId, 2}, Case{kTurboId, 3}, Case{kQuitId, 4}}) {
        tray.choose(c.id);
        command = tray.next_command();
        ASSERT_TRUE(command);
        EXPECT_EQ(command->index(), c.variant) << c.id;
    }

    // Only a left double click on the icon shows the window.
    tray.icon_event(WM_RBUTTONDBLCLK);
    tray.icon_event(WM_MBUTTONDBLCLK);
    tray.icon_event(WM_LBUTTONUP);
    tray.icon_event(WM_LBUTTONDBLCLK);
    // Posted messages are handled in order, so a command caused by one of the three earlier events
    // would leave a second one in the channel, and the wait for a timeout below would fail.
    command = tray.next_command();
    ASSERT_TRUE(command);
    EXPECT_TRUE(std::holds_alternative<tray_cmd::Show>(*command));
    EXPECT_EQ(tray.commands.recv_for(200ms).error(), RecvError::Timeout);
}

TEST(TrayThread, TheRightButtonOpensTheMenu) {
    RunningTray tray({"가"});
    ASSERT_TRUE(tray.report && *tray.report);
    tray.icon_event(WM_CONTEXTMENU);
    HWND popup = nullptr;
    ASSERT_TRUE(wait_until([&] {
        // "#32768" is the system's window class for popup menus.
        popup = FindWindowW(L"#32768", nullptr);
        return popup && IsWindowVisible(popup);
    }));
    // MN_GETHMENU asks the popup which menu it displays, which proves that it is the tray's own
    // and not some other one.
    EXPECT_EQ(reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)), tray.icon().menu());
    // Escape closes it without a command.
    PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(wait_until([&] { return !IsWindowVisible(popup); }));
    EXPECT_EQ(tray.commands.recv_for(200ms).error(), RecvError::Timeout);
}

TEST(TrayThread, StatesSetTheCheckAndTheTooltip) {
    RunningTray tray({});
    ASSERT_TRUE(tray.report && *tray.report);
    const HMENU menu = tray.icon().menu();
    // Started without macros, the submenu is greyed from the beginning.
    EXPECT_FALSE(item_enabled(menu, 1));
    EXPECT_EQ(tray.icon().tooltip(), "tavrune v14.1.2") << "until the first status";
    tray.updates.send(tray_update::State{"turbo", "연타 켜짐"});
    ASSERT_TRUE(wait_until([&] { return turbo_checked(menu); }));
    EXPECT_EQ(tray.icon().tooltip(), "연타 켜짐");
    // A status line longer than the notification area takes is cut, not refused.
    tray.updates.send(tray_update::State{"turbo", std::string(300, 'a')});
    // The tooltip field has room for 128 UTF-16 units including the terminator, so 300 letters
    // leave 127.
    ASSERT_TRUE(wait_until([&] { return tray.icon().tooltip() == std::string(127, 'a'); }));
    tray.updates.send(tray_update::State{"running", "실행 중"});
    // The running state changes nothing in the menu that could be waited for. This second update
    // serves as a marker: updates are handled in order, so once its one entry shows, the state
    // before it has been handled too.
    tray.updates.send(tray_update::MacroNames{{"표시"}});
    ASSERT_TRUE(wait_until([&] { return GetMenuItemCount(tray.icon().macro_menu()) == 1; }));
    EXPECT_TRUE(turbo_checked(menu)) << "a run leaves the check as it was";
    tray.updates.send(tray_update::State{"idle", "대기 중"});
    ASSERT_TRUE(wait_until([&] { return !turbo_checked(menu); }));
}

TEST(TrayThread, ClosingTheUpdatesEndsTheThreadAndRemovesTheIcon) {
    auto tray = std::make_unique<RunningTray>(std::vector<std::string>{});
    ASSERT_TRUE(tray->report && *tray->report);
    // Read while the window is alive, as the TrayIcon can't be reached once the thread has ended.
    // Where the desktop never took the icon, there is no removal to check.
    const bool was_added = tray->icon().added();
    const HWND window = tray->window();
    tray->updates.reset();
    ASSERT_TRUE(wait_until([&] { return tray->thread.finished(); }));
    EXPECT_FALSE(IsWindow(window));
    if (was_added) {
        // The icon is gone: modifying it is refused now.
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = window;
        nid.uID = kTrayIconId;
        EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &nid));
    }
}

// The notification area holds an icon of this window now (setting it succeeds).
bool shell_holds_icon(HWND window) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = window;
    nid.uID = kTrayIconId;
    // No flags are set in nid, so the call changes nothing about the icon and only its result
    // matters.
    return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

TEST(TrayThread, ATaskbarCreatedWhileTheIconStillExistsKeepsItUpdatedAndRemovedAtTheEnd) {
    auto tray = std::make_unique<RunningTray>(std::vector<std::string>{});
    ASSERT_TRUE(tray->report && *tray->report);
    ASSERT_TRUE(wait_until([&] { return tray->icon().added(); }))
        << "the desktop's notification area took the icon";
    // Kept for the last check, when the window is destroyed and could no longer be looked up.
    const HWND window = tray->window();
    // What a task bar sends every top-level window when it starts; here the icon was not lost.
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    // The message was sent, not posted, so it has been handled by now. The area refuses to add an
    // icon it already holds, and that refusal must not be taken for a missing icon.
    EXPECT_TRUE(tray->icon().added()) << "the icon is still known to be there";
    tray->updates.send(tray_update::State{"turbo", "연타 켜짐"});
    ASSERT_TRUE(wait_until([&] { return turbo_checked(tray->icon().menu()); }));
    EXPECT_TRUE(shell_holds_icon(window));
    tray->updates.reset();
    ASSERT_TRUE(wait_until([&] { return tray->thread.finished(); }));
    EXPECT_FALSE(shell_holds_icon(window)) << "the icon was removed at the end";
}

// A task bar that is not ready yet: a window of the notification area's class, made
// before the desktop's own is found, that refuses every icon until it is closed.
class RefusingTaskbar {
  public:
    RefusingTaskbar() {
        // A window's messages go to the thread that created it, so the window gets a thread with
        // its own message loop and can answer while the test itself is blocked.
        thread_ = std::thread([this] {
            thread_id_ = GetCurrentThreadId();
            WNDCLASSW cls{};
            cls.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                // Shell_NotifyIcon hands its request to the task bar window as WM_COPYDATA; FALSE
                // as the answer makes the call fail.
                if (m == WM_COPYDATA) return FALSE;
                return DefWindowProcW(w, m, wp, lp);
            };
            cls.hInstance = GetModuleHandleW(nullptr);
            cls.lpszClassName = L"Shell_TrayWnd";
            RegisterClassW(&cls);
            window_ = CreateWindowExW(0, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      cls.hInstance, nullptr);
            // Set last: the constructor waits for this flag, so the thread id and window handle
            // written before it are visible to the test's thread.
            made_.store(true);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            // Only the creating thread may destroy a window, and the class can be unregistered
            // only after its window is gone.
            if (window_) DestroyWindow(window_);
            UnregisterClassW(L"Shell_TrayWnd", cls.hInstance);
        });
        while (!made_.load()) Sleep(1);
    }
    // The thread's lambda holds the this pointer, so the object must stay where it is.
    RefusingTaskbar(const RefusingTaskbar&) = delete;
    RefusingTaskbar& operator=(const RefusingTaskbar&) = delete;
    ~RefusingTaskbar() { close(); }

    [[nodiscard]] HWND window() const { return window_; }
    // May be called twice: the test closes early and the destructor calls again, finding nothing
    // left to join.
    void close() {
        if (!thread_.joinable()) return;
        // WM_QUIT makes GetMessage return 0 and ends the loop. Creating the window has already
        // given the thread the message queue that this post needs.
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }

  private:
    std::atomic<bool> made_{false};
    DWORD thread_id_ = 0;
    HWND window_ = nullptr;
    std::thread thread_;
};

TEST(TrayThread, AnIconTheTaskbarRefusedAtFirstIsOfferedAgainUntilItIsThere) {
    // Declared before the tray so that it stands when the tray first offers its icon.
    RefusingTaskbar refusing;
    ASSERT_EQ(FindWindowW(L"Shell_TrayWnd", nullptr), refusing.window())
        << "the refusing task bar is asked first";
    RunningTray tray({});
    ASSERT_TRUE(tray.report && *tray.report);
    // A refused icon does not fail the start: the report is a success that carries icon_shown as
    // false.
    EXPECT_FALSE((*tray.report)->icon_shown) << "the start says the icon is not there";
    EXPECT_FALSE(tray.icon().added());
    // The desktop's own task bar is ready now; no "TaskbarCreated" comes.
    refusing.close();
    // With no message to prompt it, the tray has to offer the icon again by itself, and it must
    // succeed within the three seconds that next_command waits.
    std::optional<TrayCommand> command = tray.next_command();
    ASSERT_TRUE(command && std::holds_alternative<tray_cmd::IconShown>(*command))
        << "the engine hears of the icon";
    EXPECT_TRUE(std::get<tray_cmd::IconShown>(*command).shown);
    EXPECT_TRUE(tray.icon().added());
    EXPECT_TRUE(shell_holds_icon(tray.window()));
}

TEST(TrayIcons, IconsAreMadeFromPixels) {
    std::vector<std::uint8_t> pixels(64 * 64 * 4, 0);
    // Four bytes a pixel: 64 * 32 * 4 = 8192 of the 16384 bytes are filled, so the first 32 rows
    // are opaque and the rest stay fully transparent.
    for (std::size_t i = 0; i < 64 * 32 * 4; i += 4) {
        pixels[i] = 0x2d;
        pixels[i + 1] = 0xd4;
        pixels[i + 2] = 0xbf;
        pixels[i + 3] = 255;
    }
    auto icon = icon_from_rgba(pixels, 64, 64);
    ASSERT_TRUE(icon) << icon.error();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon->get(), &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 64);
    EXPECT_EQ(bm.bmHeight, 64);
    // GetIconInfo creates copies of both bitmaps, and the caller has to delete them.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // Ten bytes can't cover 64 by 64 pixels, which need 16384, so the size is checked before an
    // icon is made.
    EXPECT_FALSE(icon_from_rgba(std::vector<std::uint8_t>(10), 64, 64));
    EXPECT_TRUE(make_tray_icon(0x99D33401u));
}

}  // namespace
}  // namespace tav::tray
