/*
 * Builds the argument list and the quoted command line for starting this program again;
 * relaunch_new_version feeds the result of the first into the second.
 */
#include "startup/relaunch.h"

#include "runner/launch_args.h"
#include "startup/start_values.h"

namespace tav::startup {

std::vector<std::string> relaunch_arguments(const std::vector<std::string>& args, std::uint32_t pid) {
    std::vector<std::string> out;
    out.reserve(args.size() + 3);
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Old flags are dropped first, so repeated relaunches do not pile them up: "a --wait-pid
        // 12" with pid 34 becomes "a --skip-update --wait-pid 34".
        if (args[i] == kSkipUpdateFlag) continue;
        if (args[i] == kWaitPidFlag) {
            ++i;  // and its value
            continue;
        }
        out.push_back(args[i]);
    }
    out.emplace_back(kSkipUpdateFlag);
    out.emplace_back(kWaitPidFlag);
    out.push_back(std::to_string(pid));
    return out;
}

std::string command_line(const std::string& program, const std::vector<std::string>& args) {
    std::string line = quote_windows_arg(program);
    for (const std::string& arg : args) {
        line.push_back(' ');
        line += quote_windows_arg(arg);
    }
    return line;
}

}  // namespace tav::startup
