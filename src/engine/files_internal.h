#pragma once
// Small path helpers shared by the engine's file operations. Any thread.
#include <filesystem>

namespace tav {

// Equal component by component; a trailing separator adds no component.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The entry itself is a regular file (not a folder, link or device).
bool names_regular_file(const std::filesystem::path& path);

}  // namespace tav
