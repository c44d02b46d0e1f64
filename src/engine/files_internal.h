#pragma once
// Small path helpers shared by the engine's file operations. Any thread.
#include <filesystem>
#include <string_view>

namespace tav {

// Equal component by component, letters compared as Windows compares names
// (case ignored); a trailing separator adds no component.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// One name equal to another as Windows sees it: upper and lower case alike.
bool same_name_ignoring_case(std::string_view a, std::string_view b);

// The entry itself is a regular file (not a folder, link or device).
bool names_regular_file(const std::filesystem::path& path);

}  // namespace tav
