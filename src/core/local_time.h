#pragma once
// Wall-clock times in the user's local time zone as text (strftime formats).
// Pure apart from reading the time zone; any thread.
#include <chrono>
#include <string>

namespace tav {

// `format` is a strftime format such as "%Y-%m-%d %H:%M:%S".
std::string format_local_time(std::chrono::system_clock::time_point when, const char* format);

inline std::string format_local_now(const char* format) {
    return format_local_time(std::chrono::system_clock::now(), format);
}

}  // namespace tav
