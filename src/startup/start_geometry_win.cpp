/*
 * Answers the start geometry's questions about the monitors through the Windows API. One shared
 * object serves every caller: it looks up the per-monitor DPI function once, when it is built,
 * while each query reads the desktop as it is at that moment.
 */
#include <windows.h>

#include "startup/start_geometry.h"

namespace tav::startup {

namespace {

class SystemScreens final : public ScreenQuery {
  public:
    ScreenRect virtual_screen() const override {
        const std::int64_t left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        const std::int64_t top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        // The origin is negative when a monitor lies left of or above the primary one: left -1920
        // and width 3840 give right 1920.
        return {left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    }

    std::optional<ScreenRect> nearest_work_area(std::int32_t x, std::int32_t y) const override {
        HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info{};
        // GetMonitorInfoW fails unless the structure's size is set first.
        info.cbSize = sizeof(info);
        if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
        return ScreenRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
    }

    ScreenRect primary_screen() const override {
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }

    double pixels_per_point(std::int32_t x, std::int32_t y) const override {
        UINT dpi = 0;
        UINT unused = 0;
        HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
        constexpr int effective_dpi = 0;  // MDT_EFFECTIVE_DPI
        // A failed call or a DPI of 0 falls back just as a lacking function does, so the scale
        // returned is never 0.
        if (dpi_for_monitor_ == nullptr || monitor == nullptr ||
            FAILED(dpi_for_monitor_(monitor, effective_dpi, &dpi, &unused)) || dpi == 0) {
            dpi = GetDpiForSystem();
        }
        // 96 DPI is one pixel per point, so 144 gives 1.5.
        return dpi == 0 ? 1.0 : static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
    }

  private:
    // GetDpiForMonitor lives in shcore.dll, which older systems lack; the system's DPI
    // stands in there. The library stays loaded for the process.
    using DpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    DpiForMonitor dpi_for_monitor_ = [] {
        HMODULE shcore = LoadLibraryW(L"shcore.dll");
        return shcore == nullptr ? nullptr
                                 : reinterpret_cast<DpiForMonitor>(
                                       reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    }();
};

}  // namespace

// Built on the first call and kept until the process exits, so the reference stays valid and the
// library is loaded only once.
const ScreenQuery& system_screens() {
    static const SystemScreens screens;
    return screens;
}

}  // namespace tav::startup
