#pragma once
// One instance per machine: the named mutex, and the second instance's side of the
// hand-over (the link and show flag files the running engine polls). Main thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tav::startup {

inline constexpr std::wstring_view kSingleInstanceMutex = L"Global\\tavruneSingleInstance_v1";

// Creates the mutex (held until the process ends); true for the first instance, and
// also when no mutex can be made at all. Windows only.
bool check_single_instance();

// check_single_instance once per process; every later call returns the first answer.
bool check_single_instance_once();

// The show flag's content: seconds since 1970 as the shortest decimal that reads back,
// without exponent or a fraction part when whole; "0" before 1970.
std::string show_flag_text(std::chrono::system_clock::time_point now);

// Writes the link code (through "tavrune_link.flag.<pid>.tmp" and a rename) when there
// is one, the macro file's path the same way through "tavrune_open.flag", then
// "tavrune_show.flag". Every failure is ignored.
void notify_running_instance(const std::filesystem::path& data_dir,
                             const std::optional<std::string>& link_code, std::uint32_t process_id,
                             std::chrono::system_clock::time_point now,
                             const std::optional<std::filesystem::path>& macro_file = std::nullopt);

// The running copy as a second start sees it while its hand-over waits.
class RunningCopy {
  public:
    virtual ~RunningCopy() = default;
    // Waits at most `step` for the running copy to end; true once it has, and this
    // process is the one instance from then on.
    virtual bool wait_for_end(std::chrono::milliseconds step) = 0;
};

enum class HandOverResult : std::uint8_t {
    Taken,      // the running copy took the request: this start ends
    CopyEnded,  // the copy ended without taking it: this start goes on as the one instance
};

// The second start's side, to its end: writes the requests, then waits until the
// running copy has taken the show request, or has ended without it (it was quitting,
// or left for the browser or the updater); then the requests it wrote are taken back,
// so none outlives this start.
HandOverResult hand_over(const std::filesystem::path& data_dir, const std::optional<std::string>& link_code,
                         const std::optional<std::filesystem::path>& macro_file, RunningCopy& copy,
                         std::uint32_t process_id, std::chrono::system_clock::time_point now);

// The same with the running copy found through the named mutex (Windows only).
HandOverResult hand_over(const std::filesystem::path& data_dir, const std::optional<std::string>& link_code,
                         const std::optional<std::filesystem::path>& macro_file);

}  // namespace tav::startup
