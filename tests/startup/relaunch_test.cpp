/*
 * Checks the two steps of a restart: building the argument list for the new process, then joining
 * it with the program path into one command line.
 */
#include "startup/relaunch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tav::startup {
namespace {

using Args = std::vector<std::string>;

TEST(Relaunch, ArgumentsDropEarlierUpdateFlagsAndEndWithThisProcess) {
    struct Case {
        Args args;
        Args expected;
    };
    // The value after --wait-pid goes with it whatever it is, so in "--wait-pid --tray b.json" the
    // --tray is lost too. A final --wait-pid without a value is dropped as well. Flags match by
    // exact case, which is why --SKIP-UPDATE survives.
    const std::vector<Case> cases = {
        {{}, {"--skip-update", "--wait-pid", "4242"}},
        {{"--tray", "a.tvr"}, {"--tray", "a.tvr", "--skip-update", "--wait-pid", "4242"}},
        {{"--skip-update", "--tray", "--skip-update"}, {"--tray", "--skip-update", "--wait-pid", "4242"}},
        {{"--wait-pid", "17", "--tray"}, {"--tray", "--skip-update", "--wait-pid", "4242"}},
        {{"a.tvr", "--wait-pid"}, {"a.tvr", "--skip-update", "--wait-pid", "4242"}},
        {{"--wait-pid", "--tray", "b.json"}, {"b.json", "--skip-update", "--wait-pid", "4242"}},
        {{"--SKIP-UPDATE"}, {"--SKIP-UPDATE", "--skip-update", "--wait-pid", "4242"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(relaunch_arguments(c.args, 4242), c.expected) << (c.args.empty() ? "" : c.args.front());
    }
}

TEST(Relaunch, CommandLineQuotesWhatTheParserWouldSplit) {
    EXPECT_EQ(command_line("C:\\Program Files\\tavrune\\tavrune.exe", {"--tray", "C:\\내 매크로\\a.tvr", ""}),
              "\"C:\\Program Files\\tavrune\\tavrune.exe\" --tray \"C:\\내 매크로\\a.tvr\" \"\"");
    EXPECT_EQ(command_line("t.exe", {"say \"hi\"", "end\\"}), "t.exe \"say \\\"hi\\\"\" end\\");
}

}  // namespace
}  // namespace tav::startup
