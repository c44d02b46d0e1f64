// The capture worker's desktop where there is no Windows desktop: every selection is
// cancelled and nothing can be captured.
#include "ui/editors/capture_worker.h"

#ifndef _WIN32

namespace tav::ui {

CaptureDesktop system_capture_desktop() {
    CaptureDesktop desktop;
    desktop.select_region = [](const std::string&,
                               const std::stop_token&) -> Result<std::optional<ScreenRect>> {
        return std::nullopt;
    };
    return desktop;
}

}  // namespace tav::ui

#endif
