#pragma once
// The engine's links to the threads it talks to: the overlay (toasts, run
// text, badges), the tray icon (menu names, state; commands back), and the
// hooks thread. Held in the Engine under its lock; closed by shutdown.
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

using OverlayMessage = std::variant<overlay_msg::Toast, overlay_msg::Text, overlay_msg::Badges>;

namespace tray_cmd {
struct Show {};
struct RunMacro {
    std::string name;
};
struct Stop {};
struct ToggleTurbo {};
struct Quit {};
}  // namespace tray_cmd

// Menu ids "show", "run:" + name, "stop", "turbo", "quit"; a double click on
// the icon sends Show.
using TrayCommand =
    std::variant<tray_cmd::Show, tray_cmd::RunMacro, tray_cmd::Stop, tray_cmd::ToggleTurbo, tray_cmd::Quit>;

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
