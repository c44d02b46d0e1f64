#pragma once
// The engine's links to the threads it talks to: the overlay (toasts, run
// text, badges), the tray icon (menu names, state; commands back), and the
// hooks thread. Held in the Engine under its lock; closed by shutdown.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/thread.h"

namespace tav {

// Badge name ("rec", "turbo") to state ("idle", "on", "fire", or those with
// the prefix "auto_"). An empty map clears every badge.
using BadgeMap = std::map<std::string, std::string>;

namespace overlay_msg {
struct Toast {
    std::string text;
    std::uint64_t ms = 0;
    friend bool operator==(const Toast&, const Toast&) = default;
};
// The persistent overlay text; none removes it.
struct Text {
    std::optional<std::string> text;
    friend bool operator==(const Text&, const Text&) = default;
};
struct Badges {
    BadgeMap badges;
    friend bool operator==(const Badges&, const Badges&) = default;
};
}  // namespace overlay_msg

// The answer to a drag-to-select request: a rectangle of the virtual desktop in
// screen pixels (right and bottom one past the last pixel, at least 4 each
// way), or none when the user cancelled.
struct SelectedRegion {
    bool ok = false;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const SelectedRegion&, const SelectedRegion&) = default;
};

namespace overlay_msg {
// Lets the user drag a rectangle; the answer goes out once on `reply`, or the
// reply channel closes unanswered when the selection cannot start.
struct SelectRegion {
    std::string prompt;
    Sender<SelectedRegion> reply;
    // Two requests are alike when they ask the same; their reply channels are
    // not compared.
    friend bool operator==(const SelectRegion& a, const SelectRegion& b) { return a.prompt == b.prompt; }
};
}  // namespace overlay_msg

using OverlayMessage =
    std::variant<overlay_msg::Toast, overlay_msg::Text, overlay_msg::Badges, overlay_msg::SelectRegion>;

namespace tray_cmd {
struct Show {};
// The entry's own macro: its place in the list when the menu was built, and
// its name, so that an entry whose macro moved away is refused.
struct RunMacro {
    std::size_t index = 0;
    std::string name;
};
struct Stop {};
struct ToggleTurbo {};
struct Quit {};
// The notification area took the icon, or lost it.
struct IconShown {
    bool shown = false;
};
}  // namespace tray_cmd

// Menu ids "show", "run:{index}:{name}", "stop", "turbo", "quit"; a double click on
// the icon sends Show.
using TrayCommand = std::variant<tray_cmd::Show, tray_cmd::RunMacro, tray_cmd::Stop, tray_cmd::ToggleTurbo,
                                 tray_cmd::Quit, tray_cmd::IconShown>;

namespace tray_update {
struct MacroNames {
    std::vector<std::string> names;
    friend bool operator==(const MacroNames&, const MacroNames&) = default;
};
struct State {
    std::string mode;  // "running", "turbo" or "idle"
    std::string tooltip;
    friend bool operator==(const State&, const State&) = default;
};
}  // namespace tray_update

using TrayUpdate = std::variant<tray_update::MacroNames, tray_update::State>;

// A thread fed by one channel: dropping the sender ends the thread.
template <class Message>
struct ThreadLink {
    Sender<Message> sender;
    JoinHandle<void> thread;  // empty when the thread could not be started

    // The thread was started and has not ended.
    [[nodiscard]] bool running() const { return sender && thread && !thread.finished(); }

    // Releases the sender so the thread's channel closes, then waits for the
    // thread to end. A fault of the thread is dropped.
    void close() {
        sender.reset();
        if (thread) (void)thread.join();
    }
};

using OverlayLink = ThreadLink<OverlayMessage>;
using TrayLink = ThreadLink<TrayUpdate>;

// The engine's hold on the hooks thread (and the key translator it feeds).
// Releasing it tells the hooks thread to end, without waiting for it.
class HooksLink {
  public:
    virtual ~HooksLink() = default;
    // 0 when the hooks could not be installed (no hotkeys, no recording).
    [[nodiscard]] virtual std::uint32_t thread_id() const = 0;
};

}  // namespace tav
