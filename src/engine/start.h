#pragma once
// Engine start: builds the Engine, fills it from the data folder's files
// (state, last macro file, usage counts, snippets), starts its threads in a
// fixed order and hands back the shared engine with the engine loop running.
// Called once, on the main thread, before the main window runs.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/error.h"
#include "engine/app_event.h"
#include "engine/engine.h"
#include "engine/operations.h"
#include "engine/platform.h"

namespace tav {

inline constexpr std::string_view kSnippetsFileName = "tavrune_snippets.json";

// Fails only when a thread that the engine cannot do without (the key
// translator, the hooks thread, the delayed update check, the engine loop)
// cannot be created; every bad or missing file leaves a default in place.
Result<SharedEngine> engine_start(Sender<AppEvent> app_events, std::shared_ptr<EnginePlatform> platform,
                                  EngineOperations ops);

// Takes the tray thread's start report once it came (waiting for it when `wait`):
// a failed start is written to the log and leaves no tray. Until then the tray
// counts as running but `tray_start` is set.
void settle_tray_start(Engine& engine, bool wait);

// The tray icon is known to be in the notification area: only then can the window
// hide and still be brought back.
bool tray_icon_shown(const Engine& engine);

// The snippets file's text as snippet name to steps: one JSON object whose
// values are all lists of JSON objects (a byte-order mark is skipped); none
// for anything else.
std::optional<std::map<std::string, std::vector<Step>>> parse_snippets_file(std::string_view text);

// True for a text of exactly 32 characters, each 0-9 or a-f.
bool is_install_id(const Json& value);

}  // namespace tav
