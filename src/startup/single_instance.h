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
// is one, then "tavrune_show.flag". Every failure is ignored.
void notify_running_instance(const std::filesystem::path& data_dir,
                             const std::optional<std::string>& link_code, std::uint32_t process_id,
                             std::chrono::system_clock::time_point now);
void notify_running_instance(const std::filesystem::path& data_dir,
                             const std::optional<std::string>& link_code);

}  // namespace tav::startup
