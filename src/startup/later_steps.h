#pragma once
// The places in the start-up sequence whose work comes with modules not in this build
// yet. Each does what its absence means today (nothing to migrate, no other instance,
// no web service); the sequence calls them in their final order. Main thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>


namespace tav::startup::later {

// The application icon's painter; filled by the icon module (set_app_icon_painter).
inline void install_app_icon_painter() {}

// Renames of the earlier product's files, Documents folder and Run value; filled by the
// legacy-name migration.
inline void migrate_legacy_names(const std::filesystem::path& /*data_dir*/) {}

// Waits up to 15 s for the process named after "--wait-pid"; filled by the update swap.
inline void wait_for_old_process(const std::vector<std::string>& /*args*/) {}

// Swaps in a staged executable; true when the new one was started and this process is
// to end. Filled by the update swap.
inline bool apply_pending_update(const std::filesystem::path& /*data_dir*/,
                                 const std::vector<std::string>& /*args*/) {
    return false;
}

// The one-time sign-in code of a protocol link argument; filled by the sign-in link.
inline std::optional<std::string> parse_link_argument(const std::vector<std::string>& /*args*/) {
    return std::nullopt;
}

// True for the first instance (it holds the machine-wide mutex); filled by the single
// instance check.
inline bool check_single_instance_once() {
    return true;
}

// The hand-over files for the running instance; filled by the single instance check.
inline void notify_running_instance(const std::filesystem::path& /*data_dir*/,
                                    const std::optional<std::string>& /*link_code*/) {}

// URL protocol and macro file type under the user's classes; filled by the registry
// module.
inline void register_shell_integration() {}

enum class WebFirst {
    PageOpened,     // the start page is open in the browser: this process ends
    BrowserFailed,  // the service answered, the browser did not open: check for updates
    NoAnswer,       // the service is unreachable: no update check
};

// The version manifest probed with a 3-second time-out; filled by the web-first start.
inline WebFirst probe_web_first() {
    return WebFirst::NoAnswer;
}

}  // namespace tav::startup::later
