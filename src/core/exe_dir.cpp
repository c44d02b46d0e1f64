/*
 * Follows the /proc/self/exe link to find the executable's folder outside Windows, falling back to
 * ".".
 */
#include "core/exe_dir.h"

#ifndef _WIN32
#include <system_error>

namespace tav {

std::filesystem::path exe_dir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return ".";
    return exe.parent_path();
}

}  // namespace tav

#endif
