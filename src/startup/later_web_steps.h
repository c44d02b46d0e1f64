#pragma once
// The update check and download of the start-up sequence and the updater window, until the
// web services' modules fill them: no offer, and nothing can be staged. Main thread (the
// updater's download on its worker).
#include <optional>
#include <string>

#include "engine/worker_message.h"
#include "ui/updater/updater.h"

namespace tav::startup::later {

// A newer version on offer; filled by the web services' update check.
inline std::optional<UpdateInfo> check_for_update(int /*timeout_seconds*/) {
    return std::nullopt;
}

// Downloads, checks and stages the version; filled by the web services' download. No
// offer reaches the updater's real download before then.
inline std::optional<std::string> stage_update(const UpdateInfo& /*info*/,
                                               const ui::UpdateProgressFn& /*progress*/) {
    return std::string("새 버전을 받을 수 없습니다.");
}

}  // namespace tav::startup::later
