#include <windows.h>

#include "startup/start_geometry.h"

namespace tav::startup {

namespace {

class SystemScreens final : public ScreenQuery {
  public:
    ScreenRect virtual_screen() const override {
        const std::int64_t left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        const std::int64_t top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        return {left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    }

    std::optional<ScreenRect> nearest_work_area(std::int32_t x, std::int32_t y) const override {
        HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
        return ScreenRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
    }

    ScreenRect primary_screen() const override {
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
};

}  // namespace

const ScreenQuery& system_screens() {
    static const SystemScreens screens;
    return screens;
}

}  // namespace tav::startup
