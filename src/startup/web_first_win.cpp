#include "core/shell_open_win.h"
#include "core/web_origin.h"
#include "startup/web_first.h"
#include "startup/web_probe_win.h"

namespace tav::startup {

WebFirstOutcome probe_web_first() {
    const auto probe = make_winhttp_probe();
    return probe_web_first(
        *probe, [](std::string_view target) { return open_with_shell(target); }, kWebOrigin);
}

}  // namespace tav::startup
