#pragma once
// A desktop for the window's frame logic in tests: a clock the test moves, the shell's
// "open" recorded (and refused when told), the start-with-Windows answer, and file
// dialogs that record their request and give a chosen answer. Any UI test may use it.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/main_app/main_app.h"

namespace tav::ui::test {

class ScriptedAppPlatform final : public AppPlatform {
  public:
    std::chrono::steady_clock::time_point clock =
        std::chrono::steady_clock::time_point{} + std::chrono::hours(2);
    std::vector<std::string> opened;
    std::optional<std::string> open_error;  // set: the shell refuses with this text
    bool autostart = false;
    int autostart_reads = 0;
    std::vector<bool> autostart_writes;
    std::optional<std::string> autostart_error;  // set: the registry refuses with this detail
    std::vector<FileDialogRequest> dialogs;
    std::optional<std::filesystem::path> dialog_answer;  // none: the user cancels

    std::chrono::steady_clock::time_point now() override { return clock; }
    Result<void> open_with_shell(std::string_view target) override {
        opened.emplace_back(target);
        if (open_error) return fail(*open_error, "scripted refusal");
        return {};
    }
    bool is_autostart_enabled() override {
        ++autostart_reads;
        return autostart;
    }
    Result<void> set_autostart(bool enabled) override {
        autostart_writes.push_back(enabled);
        if (autostart_error) return fail("", *autostart_error);
        autostart = enabled;
        return {};
    }
    std::optional<std::filesystem::path> run_file_dialog(const FileDialogRequest& request) override {
        dialogs.push_back(request);
        return dialog_answer;
    }
};

}  // namespace tav::ui::test
