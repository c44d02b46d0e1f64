#pragma once
// Command texts of run steps into Windows command lines: splitting the step's
// command and arguments, quoting for ordinary programs and for batch files,
// which the command interpreter re-parses. Pure functions; any thread.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/desktop.h"

namespace tav {

// The step's "args": blanks separate arguments; an argument opened by a
// double or single quote runs to the next same quote, blanks included.
// Error "No closing quotation" for a quote that is never closed.
std::expected<std::vector<std::string>, std::string> split_run_args(std::string_view text);

struct CommandParts {
    std::string program;
    std::string rest;
    friend bool operator==(const CommandParts&, const CommandParts&) = default;
};

// A "cmd" that is not itself a file: a quoted program, else the shortest
// prefix ending at white space that names an existing file (unquoted paths
// with blanks), else the first word.
CommandParts split_command_line(std::string_view cmd,
                                const std::function<bool(std::string_view)>& is_existing_file);

// True for a program whose extension is bat or cmd in any case (trailing
// dots and blanks ignored, as the file system ignores them).
bool is_batch_program(std::string_view program);

// One argument as the usual Windows command-line parser reads it back:
// quoted when empty or holding a blank or tab, quotes and the backslashes
// before them escaped.
std::string quote_windows_arg(std::string_view arg);

// The command that starts `program` with `args`. A batch file goes through
// the command interpreter with every argument quoted and its percent signs
// defused; arguments (and a batch name) holding a double quote, a line break
// or a zero character are refused, since the interpreter would let them end
// the quoting and run commands of their own. The error is the reason, for the
// step's "실행할 수 없습니다: {} ({})".
std::expected<LaunchCommand, std::string> build_launch_command(std::string_view program,
                                                               const std::vector<std::string>& args);

// The command that starts `program` with `rest` appended as it stands. A
// batch program gets its rest split like "args" and quoted as above instead.
std::expected<LaunchCommand, std::string> build_launch_command_raw(std::string_view program,
                                                                   std::string_view rest);

}  // namespace tav
