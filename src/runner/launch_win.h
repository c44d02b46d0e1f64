#pragma once
// Starting programs and opening documents for run steps: ShellExecuteW
// "open", CreateProcessW with the command line the runner built, and a
// non-blocking check whether a started program has ended. Run thread.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "runner/desktop.h"

namespace tav {

// A regular file (not a folder) exists at the path.
[[nodiscard]] bool is_existing_file(std::string_view path);

// ShellExecuteW with the default verb and SW_SHOWNORMAL; its result (32 or
// less means failure).
std::int64_t shell_open(std::string_view target);

// A new process; the command interpreter is taken from the system folder so
// that a "cmd.exe" in the current folder is never run instead. The system's
// error text on failure.
std::expected<std::unique_ptr<StartedProcess>, std::string> start_process(const LaunchCommand& command);

}  // namespace tav
