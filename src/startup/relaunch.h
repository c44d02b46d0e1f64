#pragma once
// Starting this program again after an update was staged, or in its current version:
// the argument list it gets and the start itself. Main thread of the updater window.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tav::startup {

// The arguments without any "--skip-update" and any "--wait-pid" with the value after
// it, followed by "--skip-update", "--wait-pid" and the process id in decimal.
std::vector<std::string> relaunch_arguments(const std::vector<std::string>& args, std::uint32_t pid);

// A Windows command line: the program and each argument quoted as the usual parser
// reads them back.
std::string command_line(const std::string& program, const std::vector<std::string>& args);

// Starts the running executable with relaunch_arguments(args, this process) and waits
// for nothing. The text for the user when it cannot (Windows only).
std::optional<std::string> relaunch_new_version(const std::vector<std::string>& args);

}  // namespace tav::startup
