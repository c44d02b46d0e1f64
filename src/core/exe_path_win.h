#pragma once
// The running executable's full path as Windows reports it. Any thread.
#include <windows.h>

#include <expected>
#include <string>

namespace tav {

// The path as GetModuleFileNameW gives it (UTF-8), or the Win32 error.
std::expected<std::string, DWORD> running_executable_path();

}  // namespace tav
