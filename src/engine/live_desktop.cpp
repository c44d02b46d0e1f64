#include "engine/live_desktop.h"

#ifndef _WIN32

namespace tav {

namespace {

// No desktop to watch or drive: captures read nothing, auto-fire fires
// nothing, and a run has nowhere to act.
class NoLiveDesktop final : public LiveDesktop {
public:
    ScreenPoint cursor_pos() override { return {}; }
    std::optional<Rgb> read_pixel(ScreenPoint) override { return std::nullopt; }
    std::optional<WindowAtPoint> window_at_point(std::int32_t, std::int32_t) override { return std::nullopt; }
    std::uint32_t double_click_ms() override { return 500; }
    void spawn_turbo_mouse(std::string, std::int64_t, TurboFlag) override {}
    void spawn_turbo_key(std::string, std::int64_t, TurboFlag) override {}
    std::shared_ptr<Desktop> run_desktop() override { return nullptr; }
};

}  // namespace

std::shared_ptr<LiveDesktop> make_system_live_desktop() { return std::make_shared<NoLiveDesktop>(); }

}  // namespace tav

#endif
