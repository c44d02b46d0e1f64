// Paste mode for real under Wine: the pasted text arrives in the target's EDIT
// and the user's clipboard comes back, unless someone changed it meanwhile or
// it could not be saved.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <span>
#include <thread>
#include <variant>
#include <vector>

#include "input/input_synthesis.h"
#include "input/text_entry.h"
#include "runner/activation_win.h"
#include "runner/target_process_win.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using testing::TargetProcess;
using testing::wait_until;

// Lies in the range Windows keeps for private formats, 0x200 to 0x2FF. The typing test uses it as
// content that the paste code cannot save.
constexpr UINT kPrivateFormat = 0x200;

// Only one window can have the clipboard open at a time, and the paste code or the target may be
// using it just then. Fifty tries 10 ms apart wait about half a second before giving up.
bool open_clipboard() {
    for (int i = 0; i < 50; ++i) {
        if (OpenClipboard(nullptr)) return true;
        Sleep(10);
    }
    return false;
}

// A failed assertion here leaves only this helper; the calling test records the failure and goes
// on.
void set_clipboard_text(const std::string& text) {
    ASSERT_TRUE(open_clipboard());
    EmptyClipboard();
    const std::wstring w = to_wide(text);
    // The clipboard takes movable global memory, and CF_UNICODETEXT must end in a null character,
    // hence the one extra element.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (w.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(block), w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(block);
    // Once this succeeds the system owns the block, so it is not freed here.
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
}

// Gives no value both when the clipboard cannot be opened and when it holds no text, which keeps
// these cases apart from an empty string.
std::optional<std::string> clipboard_text() {
    if (!open_clipboard()) return std::nullopt;
    std::optional<std::string> text;
    if (const HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
            // The conversion has to finish before the unlock, since the pointer is valid only
            // while the block is locked.
            text = from_wide(p);
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return text;
}

// Returns -1 when the clipboard cannot be opened, so that a failure is not mistaken for an empty
// clipboard, which counts 0.
int clipboard_format_count() {
    if (!open_clipboard()) return -1;
    const int n = CountClipboardFormats();
    CloseClipboard();
    return n;
}

// Each test calls start first: until then there is no target, and the other members dereference
// it.
class RealPaste : public ::testing::Test {
  protected:
    void start(std::vector<std::wstring> args = {}) {
        // Replaces any earlier target, so a loop over cases gets a fresh process with its own
        // arguments and event log each time.
        target.emplace(std::move(args));
        ASSERT_TRUE(target->ready());
        // The target must be in the foreground before any input is sent, because synthesised keys
        // go to whichever window has the focus.
        ASSERT_TRUE(activate_window_once(target->main()));
        target->clear_edit();
    }
    bool edit_becomes(const std::string& text) {
        // Polls because the target handles its input in another process, possibly after the
        // sending call has returned. Three seconds also leaves room for the 700 ms paste delay
        // used below.
        return wait_until([&] { return target->edit_text() == text; }, 3000ms);
    }
    std::optional<TargetProcess> target;
};

// The pasted text arrives through ctrl+v, and the clipboard ends as the user or
// the target left it.
TEST_F(RealPaste, PastesAndGivesTheUsersClipboardBack) {
    struct Case {
        const char* name;
        std::vector<std::wstring> target_args;
        std::string before;  // the user's clipboard
        std::string text;
        std::string after;
    };
    const Case cases[] = {
        {"the user's clipboard comes back", {}, "사용자의 클립보드", "붙여넣기 😀 text", "사용자의 클립보드"},
        // A busy target reads the paste long after the keys: it still gets the pasted
        // text, not the user's clipboard put back meanwhile.
        {"a target that reads late still gets the pasted text",
         {L"--paste-delay", L"700"},
         "사용자의 클립보드",
         "늦게 읽음",
         "사용자의 클립보드"},
        {"a clipboard the target changed meanwhile is left alone",
         {L"--copy-on-paste", L"대상이 복사함"},
         "old",
         "new",
         "대상이 복사함"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.target_args);
        // Set after the target has started and before the paste, so this is the content that gets
        // saved.
        set_clipboard_text(c.before);
        type_or_paste_text(c.text, 0, true);
        // Waiting for the text first means the target has handled the paste before its events are
        // counted and the clipboard is compared.
        EXPECT_TRUE(edit_becomes(c.text)) << target->edit_text();
        EXPECT_EQ(target->events_named("paste").size(), 1U) << "it came through ctrl+v, not typing";
        EXPECT_EQ(clipboard_text(), c.after);
    }
}

// A focused window that takes no paste: the user's clipboard comes back all
// the same, and stays back when the pasting window goes.
TEST_F(RealPaste, AWindowThatTakesNoPasteGetsTheUsersClipboardBackAfterAWhile) {
    start({L"--refuse-paste"});
    set_clipboard_text("사용자의 클립보드");
    const auto start_time = std::chrono::steady_clock::now();
    type_or_paste_text("읽히지 않음", 0, true);
    const auto spent = std::chrono::steady_clock::now() - start_time;
    // The paste request did reach the window, so the unread clipboard is due to the refusal and
    // not to lost keys.
    EXPECT_TRUE(wait_until([&] { return target->has_event("paste"); }));
    EXPECT_LT(spent, 10s) << "the wait for a read has an end";
    EXPECT_EQ(clipboard_text(), "사용자의 클립보드");
    // An empty edit also shows that an unread paste is not followed by typing the same text.
    EXPECT_EQ(target->edit_text(), "");
}

TEST_F(RealPaste, AnEmptyClipboardIsEmptyAgainAfterwards) {
    start();
    ASSERT_TRUE(open_clipboard());
    EmptyClipboard();
    CloseClipboard();
    type_or_paste_text("abc", 0, true);
    EXPECT_TRUE(edit_becomes("abc")) << target->edit_text();
    // Zero formats means the pasted text was removed as well; comparing text alone could not tell
    // an empty clipboard from one holding some other format.
    EXPECT_EQ(clipboard_format_count(), 0);
}

TEST_F(RealPaste, AClipboardThatCannotBeSavedLeadsToTyping) {
    start();
    ASSERT_TRUE(open_clipboard());
    EmptyClipboard();
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    // The four bytes are the three letters and the terminating null.
    std::memcpy(GlobalLock(block), "xyz", 4);
    GlobalUnlock(block);
    SetClipboardData(kPrivateFormat, block);
    CloseClipboard();
    // Windows raises this number whenever the clipboard's content changes. It is read after the
    // setup is complete, so an equal value later proves that nobody emptied or rewrote the
    // clipboard in between.
    const DWORD sequence = GetClipboardSequenceNumber();

    type_or_paste_text("typed", 0, true);
    EXPECT_TRUE(edit_becomes("typed")) << target->edit_text();
    EXPECT_TRUE(target->events_named("paste").empty()) << "typed, not pasted";
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence) << "the clipboard was not touched";
    ASSERT_TRUE(open_clipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(kPrivateFormat));
    CloseClipboard();
}

TEST_F(RealPaste, AClipboardHeldOpenByAnotherProgramLeadsToTyping) {
    start();
    set_clipboard_text("kept");
    std::atomic<bool> opened{false};
    std::atomic<bool> release{false};
    // Another thread keeps the clipboard open through all 20 attempts.
    std::thread holder([&] {
        // Opening with a window of its own makes this thread a separate holder, which shuts other
        // windows out. The window is created and destroyed in the same thread because only the
        // creating thread may destroy it.
        const HWND w =
            CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (OpenClipboard(w)) {
            opened = true;
            while (!release) Sleep(5);
            CloseClipboard();
        }
        DestroyWindow(w);
    });
    // Without this wait the paste code could open the clipboard before the holder does, and the
    // text would be pasted.
    ASSERT_TRUE(wait_until([&] { return opened.load(); }));
    const auto start_time = std::chrono::steady_clock::now();
    type_or_paste_text("held", 0, true);
    const auto spent = std::chrono::steady_clock::now() - start_time;
    // Must come before the clipboard is read below, which needs to open it too.
    release = true;
    holder.join();
    // Twenty attempts have 19 pauses between them, 19 × 10 ms = 190 ms.
    EXPECT_GE(spent, 190ms) << "20 attempts, 10 ms apart";
    EXPECT_TRUE(edit_becomes("held")) << target->edit_text();
    EXPECT_TRUE(target->events_named("paste").empty());
    EXPECT_EQ(clipboard_text(), "kept");
}

// The system's input with every sleep counted, and a stop that comes with
// the first key it sends (the ctrl of ctrl+v).
class StopAtFirstKey final : public InputSink {
  public:
    // Keeps a reference, so the flag must outlive the sink. The same flag is handed to the paste
    // call, which is how setting it here reaches the code under test.
    explicit StopAtFirstKey(std::atomic<bool>& stop) : stop_(stop) {}
    void send(std::span<const InputRecord> records) override {
        // The flag is set before the records are passed on, so the first key still reaches the
        // system and the caller finds the stop as soon as send returns.
        if (!records.empty() && std::holds_alternative<KeyboardRecord>(records.front())) stop_ = true;
        for (const auto& r : records) sent.push_back(r);
        system_input_sink().send(records);
    }
    [[nodiscard]] VirtualScreen virtual_screen() const override {
        return system_input_sink().virtual_screen();
    }
    void sleep(std::chrono::nanoseconds duration) override {
        // Adds up the durations asked for, not the time that passed, so a slow machine cannot push
        // the total over the test's limit.
        slept += duration;
        system_input_sink().sleep(duration);
    }
    [[nodiscard]] std::chrono::steady_clock::time_point now() const override {
        return system_input_sink().now();
    }

    std::vector<InputRecord> sent;
    std::chrono::nanoseconds slept{0};

  private:
    std::atomic<bool>& stop_;
};

TEST_F(RealPaste, AStopCutsTheHoldAndTheSettleTimeShortAndStillLetsGoOfTheKeys) {
    start();
    set_clipboard_text("사용자의 클립보드");
    std::atomic<bool> stop{false};
    StopAtFirstKey sink(stop);
    const InputDevices devices{sink, system_input_devices().keyboard};
    EXPECT_TRUE(paste_text_via_clipboard(devices, "멈춤", &stop));
    // Uncut, the two sleeps would add up to 180 ms.
    EXPECT_LT(sink.slept, 20ms) << "the 30 ms hold and the 150 ms settle are cut short";
    std::size_t downs = 0;
    std::size_t ups = 0;
    for (const auto& r : sink.sent) {
        // The conditional yields one of the two counters itself, which is then raised by one. Ctrl
        // and v should give two downs and two ups; a missing up would leave a key stuck for
        // whatever runs next.
        if (const auto* k = std::get_if<KeyboardRecord>(&r)) ((k->flags & kKeyUp) != 0 ? ups : downs) += 1;
    }
    EXPECT_EQ(downs, 2u);
    EXPECT_EQ(ups, 2u) << "ctrl and v are let go";
    EXPECT_EQ(clipboard_text(), "사용자의 클립보드");
}

// A stop at the first key, while another program opens the clipboard at that moment
// (as the target does to read the paste, or the system to copy the text out) and keeps
// it open for a while.
class StopWhileTheClipboardIsBusy final : public InputSink {
  public:
    explicit StopWhileTheClipboardIsBusy(std::atomic<bool>& stop) : stop_(stop) {}
    ~StopWhileTheClipboardIsBusy() override {
        // Destroying a thread that is still joinable ends the program, and the thread also uses
        // this object's members, so it has to finish first.
        if (holder_.joinable()) holder_.join();
    }
    // Copying is ruled out because the running thread holds a pointer to this very object.
    StopWhileTheClipboardIsBusy(const StopWhileTheClipboardIsBusy&) = delete;
    StopWhileTheClipboardIsBusy& operator=(const StopWhileTheClipboardIsBusy&) = delete;

    void send(std::span<const InputRecord> records) override {
        // Testing the flag first starts the holder just once; later key records go straight
        // through.
        if (!stop_ && !records.empty() && std::holds_alternative<KeyboardRecord>(records.front())) {
            stop_ = true;
            holder_ = std::thread([this] {
                const HWND w = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                               nullptr, nullptr);
                if (OpenClipboard(w)) {
                    opened = true;
                    // Holds the clipboard long enough that the paste code, told to stop, has to
                    // try again to restore it.
                    Sleep(60);
                    CloseClipboard();
                }
                // Set even if the clipboard could not be opened, as the loop in send would
                // otherwise wait forever.
                opened = true;
                DestroyWindow(w);
            });
            while (!opened) Sleep(1);
        }
        system_input_sink().send(records);
    }
    [[nodiscard]] VirtualScreen virtual_screen() const override {
        return system_input_sink().virtual_screen();
    }
    void sleep(std::chrono::nanoseconds duration) override { system_input_sink().sleep(duration); }
    [[nodiscard]] std::chrono::steady_clock::time_point now() const override {
        return system_input_sink().now();
    }

    std::atomic<bool> opened{false};

  private:
    std::atomic<bool>& stop_;
    std::thread holder_;
};

TEST_F(RealPaste, AStopStillHandsTheUsersClipboardBackWhenItIsBusyJustThen) {
    start();
    set_clipboard_text("사용자의 클립보드");
    std::atomic<bool> stop{false};
    StopWhileTheClipboardIsBusy sink(stop);
    const InputDevices devices{sink, system_input_devices().keyboard};
    // The call reports success although it was stopped, since the paste keys had already gone out.
    EXPECT_TRUE(paste_text_via_clipboard(devices, "멈춤", &stop));
    EXPECT_EQ(clipboard_text(), "사용자의 클립보드");
}

}  // namespace
}  // namespace tav
