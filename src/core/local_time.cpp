/*
 * Breaks an instant into calendar fields of the local zone, then has strftime write them into a
 * fixed buffer.
 */
#include "core/local_time.h"

#include <ctime>

namespace tav {

std::string format_local_time(std::chrono::system_clock::time_point when, const char* format) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
#ifdef _WIN32
    if (localtime_s(&parts, &t) != 0) return {};
#else
    if (localtime_r(&t, &parts) == nullptr) return {};
#endif
    char buf[128];
    // strftime returns 0 when the text and its terminator exceed the 128 bytes, giving an empty
    // string.
    const std::size_t n = std::strftime(buf, sizeof buf, format, &parts);
    return std::string(buf, n);
}

}  // namespace tav
