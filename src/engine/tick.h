#pragma once
// The engine's periodic housekeeping, every 75 ms on the engine loop thread
// with the engine lock held: the inbox, the running macro, the tray, the
// auto-fire focus rule, schedules and the usage upload, autosave, sync, the
// hand-over flag files, and finished workers.
#include <string_view>

namespace tav {

struct Engine;

inline constexpr std::string_view kShowFlagFileName = "tavrune_show.flag";
inline constexpr std::string_view kLinkFlagFileName = "tavrune_link.flag";
// A macro file handed over by a second start: its full path as UTF-8.
inline constexpr std::string_view kOpenFlagFileName = "tavrune_open.flag";

void engine_tick(Engine& engine);

}  // namespace tav
