// The restart's command line as Windows reads it back.
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "core/win_util_win.h"
#include "startup/relaunch.h"

namespace tav::startup {
namespace {

// Splits the line with the system's own parser. On failure the result is empty, which cannot equal
// an expected list that starts with the program.
std::vector<std::string> parse(const std::string& line) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(to_wide(line).c_str(), &argc);
    std::vector<std::string> out;
    if (argv == nullptr) return out;
    for (int i = 0; i < argc; ++i) out.push_back(from_wide(argv[i]));
    // One call releases the pointer array and its strings together, so they are copied out first.
    LocalFree(argv);
    return out;
}

TEST(RelaunchOnWindows, TheCommandLineReadsBackAsTheSameArguments) {
    const std::string program = "C:\\Program Files\\타브룬 (x86)\\tavrune.exe";
    const std::vector<std::string> args =
        relaunch_arguments({"--tray", "C:\\내 매크로\\a b.tvr", "", "say \"hi\"", "trailing\\", "spaced\\ \\",
                            "tab\there", "tavrune://link?t=a&b=\"c\""},
                           1234);
    std::vector<std::string> expected = {program};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(parse(command_line(program, args)), expected);
}

}  // namespace
}  // namespace tav::startup
