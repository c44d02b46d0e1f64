#pragma once
// The stand-alone updater window: downloads and stages the offered version on a worker
// thread, shows the progress, then starts the program again; on failure it offers a
// retry or the current version. The window's UI runs on the main thread; the worker
// reaches it only through the shared state and a repaint request.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/locked.h"
#include "engine/worker_message.h"

namespace tav::ui {

namespace updater_outcome {
struct Pending {
    friend bool operator==(const Pending&, const Pending&) = default;
};
struct Staged {
    friend bool operator==(const Staged&, const Staged&) = default;
};
struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace updater_outcome

using UpdaterOutcome =
    std::variant<updater_outcome::Pending, updater_outcome::Staged, updater_outcome::Failed>;

struct UpdaterProgress {
    UpdaterOutcome outcome;
    std::uint64_t done = 0;   // bytes received
    std::uint64_t total = 0;  // expected bytes; 0 when unknown
};

using UpdaterState = Locked<UpdaterProgress>;

// Bytes received so far and the expected size (0 when unknown).
using UpdateProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// What the window asks of the web services and the desktop.
struct UpdaterServices {
    // Downloads, checks and stages the version; the text for the user on failure.
    std::function<std::optional<std::string>(const UpdateInfo&, const UpdateProgressFn&)> stage_update;
    // Starts the program again from these arguments; the text for the user on failure.
    std::function<std::optional<std::string>(const std::vector<std::string>&)> relaunch_new_version;
    // Asks the window for a frame; from any thread.
    std::function<void()> repaint;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::filesystem::path data_dir;  // where "update.pending" lies
    bool simulate = false;           // the preview: a made-up download that never ends
};

struct UpdaterApp {
    std::string version;
    std::vector<std::string> arguments;
    std::shared_ptr<UpdaterState> state;
    std::shared_ptr<const UpdateInfo> manifest;
    std::shared_ptr<const UpdaterServices> services;
    bool closing = false;  // the window asked to close after a successful restart
};

inline constexpr std::string_view kUpdaterTitle = "tavrune 업데이트";
inline constexpr int kUpdaterWidth = 440;  // points
inline constexpr int kUpdaterHeight = 156;

// The simulated download: 401 reports, 30000 bytes apart, of 12000000, 100 ms apart.
inline constexpr int kSimulatedSteps = 401;
inline constexpr std::uint64_t kSimulatedStepBytes = 30000;
inline constexpr std::uint64_t kSimulatedTotal = 12000000;
inline constexpr std::chrono::milliseconds kSimulatedPause{100};

// The application object with its state, its first download already started.
UpdaterApp create_updater_app(const UpdateInfo& info, std::vector<std::string> arguments,
                              std::shared_ptr<const UpdaterServices> services);

// Pending with no progress, then a new unjoined worker thread.
void start_update_worker(const std::shared_ptr<UpdaterState>& state,
                         const std::shared_ptr<const UpdateInfo>& manifest,
                         const std::shared_ptr<const UpdaterServices>& services);

// The worker's body: the download and its result.
void updater_worker(const std::shared_ptr<UpdaterState>& state,
                    const std::shared_ptr<const UpdateInfo>& manifest,
                    const std::shared_ptr<const UpdaterServices>& services);

void store_update_progress(UpdaterState& state, const std::function<void()>& repaint, std::uint64_t done,
                           std::uint64_t total);

// Starts the program again from the arguments; closes the window, or shows the failure.
void relaunch_and_close(UpdaterApp& app, const std::vector<std::string>& arguments);

// "지금 버전으로 열기": no swap of the staged file, then the program again.
void open_current_version(UpdaterApp& app);

// The progress line under the bar.
std::string progress_text(std::uint64_t done, std::uint64_t total);

// What the window shows for one state of the download.
struct UpdaterPage {
    bool failed = false;   // the failure text and the two buttons
    std::string text;      // the failure text, or the line above the bar
    std::string progress;  // under the bar
    float bar = 0;         // filled part, 0..1
    bool bar_animated = false;
    friend bool operator==(const UpdaterPage&, const UpdaterPage&) = default;
};

UpdaterPage updater_page(std::string_view version, const UpdaterProgress& progress);

// Each frame, inside the window's frame.
void updater_ui(UpdaterApp& app);

}  // namespace tav::ui
