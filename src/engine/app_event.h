#pragma once
// The engine's messages to the main window and the App notifier that carries
// them: one unbounded channel plus a wake-up of the window. Sent from the
// engine loop, the UI thread and workers; the window drains them each frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/channel.h"

namespace tav {

namespace update_ui {
struct Downloading {
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // 0 when the server gave no size
    friend bool operator==(const Downloading&, const Downloading&) = default;
};
struct Ready {
    std::string version;
    friend bool operator==(const Ready&, const Ready&) = default;
};
struct Opening {
    std::string version;
    friend bool operator==(const Opening&, const Opening&) = default;
};
struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace update_ui

using UpdateUiState =
    std::variant<update_ui::Downloading, update_ui::Ready, update_ui::Opening, update_ui::Failed>;

namespace app_event {
struct Toast {
    std::string text;
    std::uint64_t ms = 0;
    // A toast that offers to undo an edit: the depth of the undo history with that
    // edit's entry on top. Once the history is shallower the offer is spent.
    std::optional<std::size_t> undo_depth;
    friend bool operator==(const Toast&, const Toast&) = default;
};
struct Refresh {
    friend bool operator==(const Refresh&, const Refresh&) = default;
};
struct RunPosition {
    std::optional<std::size_t> step_index;
    std::size_t macro_index = 0;
    friend bool operator==(const RunPosition&, const RunPosition&) = default;
};
struct Status {
    std::string text;
    friend bool operator==(const Status&, const Status&) = default;
};
struct Ask {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    std::optional<std::string> initial_input;  // present when a typed answer is asked for
    std::uint64_t question_id = 0;
    bool danger = false;  // the first button is destructive
    friend bool operator==(const Ask&, const Ask&) = default;
};
struct RunCommand {
    std::string name;  // a side view or command
    friend bool operator==(const RunCommand&, const RunCommand&) = default;
};
struct ShowWindow {
    friend bool operator==(const ShowWindow&, const ShowWindow&) = default;
};
struct HideWindow {
    friend bool operator==(const HideWindow&, const HideWindow&) = default;
};
struct Quit {
    friend bool operator==(const Quit&, const Quit&) = default;
};
struct UpdateState {
    UpdateUiState state;
    friend bool operator==(const UpdateState&, const UpdateState&) = default;
};
// A message the window keeps up until the user closes it (a macro file that could
// not be opened): sent before the window exists, it shows once the window is up.
struct Notice {
    std::string text;
    friend bool operator==(const Notice&, const Notice&) = default;
};
}  // namespace app_event

using AppEvent =
    std::variant<app_event::Toast, app_event::Refresh, app_event::RunPosition, app_event::Status,
                 app_event::Ask, app_event::RunCommand, app_event::ShowWindow, app_event::HideWindow,
                 app_event::Quit, app_event::UpdateState, app_event::Notice>;

// The engine's way to the window: sends one event and wakes the window.
// Shared by the engine and its workers; never blocks, never fails towards
// the sender (a closed window just loses the event).
class AppNotifier {
  public:
    explicit AppNotifier(Sender<AppEvent> events) : events_(std::move(events)) {}

    void notify(AppEvent event) const;

  private:
    // Sending changes only the channel, which has a lock of its own.
    mutable Sender<AppEvent> events_;
};

void notify_app(const AppNotifier& notifier, AppEvent event);

// The process-wide repaint hook: set once by the first window that runs with
// an engine, never cleared. It must only post a repaint request (never wait
// for the UI thread), since it is called while the engine lock is held.
// False when a hook was already installed (the new one is dropped).
bool install_ui_repaint_hook(std::function<void()> hook);

// Calls the hook when one is installed; any thread.
void request_ui_repaint();

}  // namespace tav
