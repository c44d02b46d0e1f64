#pragma once
// The update check: the version manifest read strictly, offered only when it names a
// well-formed, newer version on the service's own origin. check_for_update blocks (the
// start-up on the main thread, the thread "tavrune-update" while the program runs);
// start_update_check runs under the engine lock.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/worker_message.h"
#include "update/manifest.h"
#include "web/web_login.h"

namespace tav {
struct Engine;
}

namespace tav::update {

inline constexpr int kUpdateCheckTimeoutSecs = 6;

// What one check found: an offer, nothing newer, or the failure of the request.
struct UpdateCheck {
    std::optional<UpdateInfo> offer;
    std::optional<std::string> failure;  // the request's own failure; none when it was answered
};

// The check over a client and origin, with the User-Agent "tavrune/" and the version.
UpdateCheck check_for_update_on(const web::WebTarget& target, std::chrono::seconds timeout,
                                std::string_view running_version);

// The offer of the program's own origin, if any.
std::optional<UpdateInfo> check_for_update(int timeout_seconds);

void start_update_check(Engine& engine, const web::WebTarget& target, bool manual);

}  // namespace tav::update
