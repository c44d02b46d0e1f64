#pragma once
// Environment variables as UTF-8 text. The narrow CRT call would use the ANSI code
// page on Windows and break Korean values. Any thread.
#include <optional>
#include <string>

namespace tav {

// The variable's value, or none when it is not set.
std::optional<std::string> env_utf8(const char* name);

}  // namespace tav
