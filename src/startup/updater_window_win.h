#pragma once
// The updater window on the calling (main) thread: opens it, runs it until it closes.
// Windows only.
#include <string>
#include <vector>

#include "core/error.h"
#include "engine/worker_message.h"

namespace tav::startup {

// With TAVRUNE_UI_PREVIEW_UPDATER set the download is simulated. The window's failure
// when it cannot be opened.
Result<void> run_updater_window(const UpdateInfo& info, const std::vector<std::string>& arguments);

}  // namespace tav::startup
