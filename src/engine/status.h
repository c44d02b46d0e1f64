#pragma once
// The status line (bottom of the main window, tray tooltip) and the overlay's
// indicator badges, each announced only when it changed; and stopping every
// auto-fire thread. All run with the engine lock held.
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace tav {

struct Engine;

// Composes the line from the run, recording, run key, dry-run and auto-fire
// state and stores it with set_status_text.
void update_status_line(Engine& engine);

// Stores the text; sends AppEvent Status only when it differs from the last.
void set_status_text(Engine& engine, std::string text);

// Sends the badge map to the overlay when it differs from the one sent last;
// nothing at all without an overlay link.
void publish_indicators(Engine& engine, bool own_window_focused);

// Clears and releases the three auto-fire flags so their threads end, and
// forgets the latched button. Does not wait.
void stop_auto_fire(Engine& engine);

// The view opener's fallback text.
std::string_view idle_hint_text();

// The auto-fire target for the status line: "{} 버튼" and "{} 키" parts
// joined by " · "; empty when there is none.
std::string turbo_target_text(const Settings& settings);

}  // namespace tav
