// The window's desktop where there is no Windows desktop: a clock, and refusals for the
// shell, the start-with-Windows entry and the file dialogs.
#include "ui/main_app/main_app.h"

#ifndef _WIN32

namespace tav::ui {

namespace {

class NoDesktopAppPlatform final : public AppPlatform {
  public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    Result<void> open_with_shell(std::string_view target) override {
        return fail("이 시스템에서는 열 수 없습니다.", std::string(target));
    }
    bool is_autostart_enabled() override { return false; }
    Result<void> set_autostart(bool) override {
        return fail("이 시스템에서는 바꿀 수 없습니다.", "no Windows registry");
    }
    std::optional<std::filesystem::path> run_file_dialog(const FileDialogRequest&) override {
        return std::nullopt;
    }
};

}  // namespace

std::shared_ptr<AppPlatform> make_system_app_platform() {
    return std::make_shared<NoDesktopAppPlatform>();
}

}  // namespace tav::ui

#endif
