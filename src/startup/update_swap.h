#pragma once
// The swap of an update staged by the previous run: the running executable is set
// aside as "<exe>.old", the staged file takes its name and is started with the same
// arguments; any failure is rolled back and logged to tavrune.log. Main thread, before
// the single-instance mutex exists.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tav::startup {

inline constexpr std::string_view kPendingFileName = "update.pending";

// The process id after the first "--wait-pid": an optional "+" and decimal digits
// that fit 32 bits; none for anything else.
std::optional<std::uint32_t> wait_pid_argument(const std::vector<std::string>& args);

// Waits up to 15000 ms for that process to end (Windows only).
void wait_for_old_process(const std::vector<std::string>& args);

// The staged path in a reservation's text: its first line without byte-order marks,
// carriage return and surrounding white space.
std::string staged_path_text(std::string_view reservation);

// What the swap does to files and processes; failures carry the system's text.
class SwapSystem {
  public:
    virtual ~SwapSystem() = default;
    virtual bool exists(const std::filesystem::path& path) = 0;
    virtual std::expected<std::string, std::string> read(const std::filesystem::path& path) = 0;
    virtual std::expected<void, std::string> remove(const std::filesystem::path& path) = 0;
    virtual std::expected<void, std::string> rename(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) = 0;
    virtual std::expected<void, std::string> start(const std::filesystem::path& exe,
                                                   const std::vector<std::string>& args) = 0;
    virtual void log(std::string_view message) = 0;
};

// True when the new executable was started and this process is to end. `exe` is the
// running executable's full path (none when it cannot be had).
bool apply_pending_update(SwapSystem& system, const std::optional<std::filesystem::path>& exe,
                          const std::vector<std::string>& args);

// Win32 files and processes, logging to tavrune.log in `data_dir` (Windows only).
std::unique_ptr<SwapSystem> make_system_swap(const std::filesystem::path& data_dir);

// The running executable with the real system (Windows only).
bool apply_pending_update(const std::vector<std::string>& args);

}  // namespace tav::startup
