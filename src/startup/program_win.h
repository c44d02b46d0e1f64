#pragma once
// The program's start-up sequence, from the first instruction to the end of the main
// window (or of a preview, the hand-over, the web-first start or the updater), in its
// fixed order. Main thread; Windows only.
#include <string>
#include <vector>

namespace tav::startup {

// The process's exit code: 0, except when a window could not be opened.
int run_program();

// The command-line arguments after the program name, as UTF-8.
std::vector<std::string> command_line_arguments();

}  // namespace tav::startup
