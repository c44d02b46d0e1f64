/*
 * Runs the shared probe with WinHTTP and the Windows shell plugged in.
 */
#include <string>

#include "core/shell_open_win.h"
#include "core/web_origin.h"
#include "startup/web_first.h"
#include "startup/web_probe_win.h"

namespace tav::startup {

WebFirstOutcome probe_web_first() {
    const auto probe = make_winhttp_probe();
    // The added slash does not double up, since the address builders strip trailing slashes before
    // joining.
    const std::string origin = std::string(site_origin()) + "/";
    return probe_web_first(
        *probe, [](std::string_view target) { return open_with_shell(target); }, origin);
}

}  // namespace tav::startup
