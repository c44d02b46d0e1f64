/*
 * Runs the tray thread: it creates the icon, reports the outcome once, then loops between window
 * messages, queued clicks and engine updates. Dispatching messages fills the queues of TrayIcon,
 * and TrayLoop turns their contents into commands for the engine. Updates travel the other way
 * through TrayLoop::apply to the icon and menu. The thread sleeps only when a round found nothing
 * to do, and each way out destroys the icon object, which takes the icon off the task bar.
 */
#include <windows.h>

#include <chrono>
#include <memory>

#include "core/channel_event_win.h"
#include "core/overloaded.h"
#include "tray/tray_icon_win.h"
#include "tray/tray_thread.h"

namespace tav::tray {

namespace {

constexpr DWORD kAddRetryMs = 1000;
constexpr std::chrono::milliseconds kAddRetry{kAddRetryMs};

// Remembers the last state and tooltip so that repeated updates cause no repainting or shell
// calls. It holds only references, so the icon and the command sender must outlive it.
class TrayLoop {
  public:
    TrayLoop(TrayIcon& icon, Sender<TrayCommand>& commands) : icon_(icon), commands_(commands) {}

    void apply(const TrayUpdate& update) {
        std::visit(Overloaded{
                       [&](const tray_update::MacroNames& m) { icon_.show_names(m.names); },
                       [&](const tray_update::State& m) { apply_state(m); },
                   },
                   update);
    }

    void menu_click(const std::string& id) {
        if (auto command = command_for_item(id)) commands_.send(std::move(*command));
    }

    void icon_event(const IconEvent& event) {
        if (event.event == WM_LBUTTONDBLCLK && event.icon_id == kTrayIconId) commands_.send(tray_cmd::Show{});
    }

  private:
    void apply_state(const tray_update::State& state) {
        if (state.mode != last_state_) {
            // If the picture cannot be made, the previous icon stays, while the check mark and
            // last_state_ still move on.
            if (auto image = make_tray_icon(dot_word(state.mode))) icon_.set_icon(std::move(*image));
            if (const auto check = turbo_check(state.mode)) icon_.set_turbo_checked(*check);
            last_state_ = state.mode;
        }
        if (state.tooltip != last_tooltip_) {
            icon_.set_tooltip(state.tooltip);
            last_tooltip_ = state.tooltip;
        }
    }

    TrayIcon& icon_;
    Sender<TrayCommand>& commands_;
    // Matches what tray_thread sets up before the loop, an icon without a dot and an unchecked
    // turbo item, so a first "idle" update changes nothing.
    std::string last_state_ = "idle";
    std::string last_tooltip_ = start_tooltip();
};

}  // namespace

void tray_thread(Sender<TrayCommand> commands, HandshakeSender<TrayStartResult> report,
                 Receiver<TrayUpdate> updates, std::vector<std::string> names) noexcept {
    try {
        auto image = make_tray_icon(0);
        if (!image) {
            report.send(std::unexpected(std::move(image.error())));
            return;
        }
        auto icon = TrayIcon::create(std::move(*image), start_tooltip());
        if (!icon) {
            report.send(std::unexpected(std::move(icon.error())));
            return;
        }
        (*icon)->show_names(names);
        bool shown = (*icon)->added();
        // A report that cannot be delivered ends the thread, and leaving the scope removes the
        // icon again.
        if (!report.send(TrayStarted{shown})) return;

        TrayLoop loop(**icon, commands);
        const ChannelEvent<TrayUpdate> wake(updates);
        auto next_add = std::chrono::steady_clock::now() + kAddRetry;
        for (;;) {
            MSG msg;
            // Empties the whole message queue first, since dispatching is what produces the clicks
            // and events read further down.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) return;
                DispatchMessageW(&msg);
            }
            // Until the notification area holds the icon (at log-on the task bar
            // may come later, or answer too late), it is offered again.
            const auto now = std::chrono::steady_clock::now();
            // The time check keeps the pace when updates wake the loop early: after a refusal at 0
            // ms, a wake at 400 ms does not retry, but one at 1000 ms does.
            if (!(*icon)->added() && now >= next_add) {
                (*icon)->retry_add();
                next_add = now + kAddRetry;
            }
            // Also notices a change made by the "TaskbarCreated" handling during dispatch, in
            // either direction, so the engine hears of each switch seen here.
            if ((*icon)->added() != shown) {
                shown = (*icon)->added();
                commands.send(tray_cmd::IconShown{shown});
            }
            bool worked = false;
            while (auto id = (*icon)->take_menu_click()) {
                loop.menu_click(*id);
                worked = true;
            }
            while (auto event = (*icon)->take_icon_event()) {
                loop.icon_event(*event);
                worked = true;
            }
            // Takes one update per round, so window messages are served between updates even when
            // many are waiting.
            auto update = updates.try_recv();
            if (update) {
                loop.apply(*update);
                continue;
            }
            // Clicks were passed on earlier in the round, so those already queued are sent before
            // the thread ends.
            if (update.error() == RecvError::Closed) return;
            if (worked) continue;
            // Nothing to do: sleep until an update or a window message comes, or
            // the icon is to be offered again.
            wake.wait(shown ? INFINITE : kAddRetryMs);
        }
    } catch (...) {
        // A failure to allocate ends the tray; the engine runs on without it.
    }
}

}  // namespace tav::tray
