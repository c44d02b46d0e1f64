#pragma once
// Paths from and to UTF-8 text. std::filesystem::path(std::string) uses the
// ANSI code page on Windows and breaks Korean names, so every path is built here.
#include <filesystem>
#include <string>
#include <string_view>

namespace tav {

std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& p);

// The last path component as UTF-8 ("" for an empty path).
std::string file_name_utf8(const std::filesystem::path& p);

}  // namespace tav
