/*
 * Turns argument text into Windows command lines, and checks each stage against tables of exact
 * strings: splitting arguments, finding where the program name ends, quoting one argument, then
 * assembling the whole. The build tests rest on the earlier stages, so a failure in an early table
 * can explain later ones. Ordinary programs get backslash quoting, while .bat and .cmd names are
 * wrapped for cmd.exe and refuse arguments that cannot be carried there. File existence is
 * answered by a fixed set, so finding the program does not depend on the machine's disk.
 */
#include "runner/launch_args.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tav {
namespace {

using Args = std::vector<std::string>;

TEST(SplitRunArgs, SplitsAndQuotes) {
    struct Case {
        std::string text;
        Args args;
    };
    // Blank text gives an empty list rather than an error, while a pair of quotes with nothing
    // between gives one empty argument.
    const Case cases[] = {
        {"", {}},
        {" \t\r\n ", {}},
        {"a \"b c\" 'd'", {"a", "b c", "d"}},
        {"  one\ttwo\nthree\r", {"one", "two", "three"}},
        {"\"\"", {""}},
        {"''x", {"", "x"}},  // the closing quote ends the argument
        {"\"ab\"cd", {"ab", "cd"}},
        {"it's", {"it's"}},                // quotes inside a word are ordinary
        {"'say \"hi\"'", {"say \"hi\""}},  // the other quote stays inside
        {"\"경로 있는 파일.txt\" 둘", {"경로 있는 파일.txt", "둘"}},
    };
    for (const auto& c : cases) {
        const auto got = split_run_args(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.args) << c.text;
    }
}

TEST(SplitRunArgs, RefusesAnUnclosedQuote) {
    // In the last text the first two quotes close as an empty argument and the third opens one
    // that never ends. In "a 'b" the quote starts a word, unlike the one in "it's" above, so it
    // must be closed.
    for (const std::string text : {"\"abc", "a 'b", "x \"\" \""}) {
        const auto got = split_run_args(text);
        ASSERT_FALSE(got.has_value()) << text;
        EXPECT_EQ(got.error(), "No closing quotation");
    }
}

TEST(SplitCommandLine, FindsTheProgram) {
    const std::set<std::string> files = {"C:\\Program Files\\My App\\app.exe", "C:\\tools\\run.exe"};
    // The set's default ordering cannot look up a string_view, hence the temporary string.
    const auto exists = [&files](std::string_view p) { return files.contains(std::string(p)); };
    struct Case {
        std::string cmd;
        CommandParts parts;
    };
    // An unquoted name with spaces is settled by asking exists. "C:\Program Files\My App\app.exe"
    // is in the set, so both its spaces stay in the name; the path under Other is not, so the cut
    // falls at the first space and the program becomes "C:\Program".
    const Case cases[] = {
        {"", {"", ""}},
        {"   ", {"", ""}},
        {"notepad", {"notepad", ""}},
        {"notepad  C:\\a b.txt", {"notepad", "C:\\a b.txt"}},
        {"\"C:\\x y\\p.exe\"   -v ", {"C:\\x y\\p.exe", "-v "}},
        {"\"unclosed rest", {"\"unclosed", "rest"}},
        {"C:\\Program Files\\My App\\app.exe --fast now",
         {"C:\\Program Files\\My App\\app.exe", "--fast now"}},
        {"  C:\\tools\\run.exe\u3000arg", {"C:\\tools\\run.exe", "arg"}},  // ideographic space separates too
        {"C:\\Program Files\\Other\\x.exe a", {"C:\\Program", "Files\\Other\\x.exe a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_command_line(c.cmd, exists), c.parts) << c.cmd;
}

TEST(QuoteWindowsArg, FollowsTheCommandLineRules) {
    // Only an empty argument or one with blanks gains surrounding quotes; an inner quote is
    // escaped either way. Backslashes count only before a quote: the single one in a\"b becomes
    // three, while the one in back\slash stays.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"tab\there", "\"tab\there\""},
        {"say\"hi", "say\\\"hi"},
        {"back\\slash", "back\\slash"},
        {"end\\", "end\\"},
        {"dir with\\", "\"dir with\\\\\""},  // trailing backslashes doubled before the closing quote
        {"a\\\"b", "a\\\\\\\"b"},            // backslash before a quote: 2n + 1
    };
    for (const auto& [arg, quoted] : cases) EXPECT_EQ(quote_windows_arg(arg), quoted) << arg;
}

TEST(BatchPrograms, AreKnownByTheirExtension) {
    // Windows drops dots and spaces at the end of a file name, so "c.bat." would still open c.bat
    // and has to count as a batch file.
    for (const std::string p : {"a.bat", "C:\\x\\RUN.CMD", "b.Bat", "c.bat.", "d.cmd . "}) {
        EXPECT_TRUE(is_batch_program(p)) << p;
    }
    for (const std::string p : {"a.exe", "bat", ".bat.txt", "a.batch", "cmd", ""}) {
        EXPECT_FALSE(is_batch_program(p)) << p;
    }
}

TEST(BuildLaunchCommand, QuotesOrdinaryPrograms) {
    const auto cmd = build_launch_command("C:\\Program Files\\app.exe", {"a", "b c", "", "d\"e"});
    ASSERT_TRUE(cmd.has_value());
    EXPECT_EQ(cmd->via, LaunchVia::Program);
    EXPECT_EQ(cmd->program, "C:\\Program Files\\app.exe");
    EXPECT_EQ(cmd->command_line, "\"C:\\Program Files\\app.exe\" a \"b c\" \"\" d\\\"e");
}

TEST(BuildLaunchCommand, RawRestGoesAsItStands) {
    const auto cmd = build_launch_command_raw("notepad", "");
    ASSERT_TRUE(cmd.has_value());
    // The name is quoted even without a space in it, and the separating space stays when nothing
    // follows.
    EXPECT_EQ(cmd->command_line, "\"notepad\" ");
    const auto cmd2 = build_launch_command_raw("app.exe", "/x \"y z\" & w");
    ASSERT_TRUE(cmd2.has_value());
    EXPECT_EQ(cmd2->command_line, "\"app.exe\" /x \"y z\" & w");
}

// A table cell such as `x & calc` must reach the batch file as one argument,
// never as a second command for cmd.exe.
TEST(BuildLaunchCommand, BatchArgumentsCannotRunCommands) {
    const auto cmd =
        build_launch_command("C:\\s\\job.bat", {"x & calc", "a|b", "<in>", "^", "%PATH%", "!x!", ""});
    ASSERT_TRUE(cmd.has_value());
    EXPECT_EQ(cmd->via, LaunchVia::CommandInterpreter);
    // cmd.exe removes the outermost pair of quotes after /c. %cd:~,% expands to nothing, so
    // placing it after each percent sign keeps %PATH% from being read as a variable; it needs the
    // extensions that /e:ON turns on. /v:OFF leaves !x! as plain text.
    EXPECT_EQ(cmd->command_line,
              "cmd.exe /e:ON /v:OFF /d /c \"\"C:\\s\\job.bat\" \"x & calc\" \"a|b\" \"<in>\" \"^\" "
              "\"%%cd:~,%PATH%%cd:~,%\" \"!x!\" \"\"\"");
}

TEST(BuildLaunchCommand, BatchRefusesQuotesAndLineBreaks) {
    // The explicit length 5 keeps the zero character and the x behind it, which a plain literal
    // would lose.
    for (const std::string& arg : {std::string("a\"b"), std::string("line\nbreak"), std::string("cr\rhere"),
                                   std::string("nul\0x", 5)}) {
        const auto cmd = build_launch_command("job.CMD", {"ok", arg});
        ASSERT_FALSE(cmd.has_value()) << arg;
        EXPECT_FALSE(cmd.error().empty());
    }
    EXPECT_FALSE(build_launch_command("we\"ird.bat", {}).has_value());
}

TEST(BuildLaunchCommand, BatchRawRestIsSplitAndQuoted) {
    const auto cmd = build_launch_command_raw("go.bat", "one \"two three\" & calc");
    ASSERT_TRUE(cmd.has_value());
    // The raw text goes through the argument splitter first, so & ends up as a quoted argument
    // instead of separating two commands.
    EXPECT_EQ(cmd->command_line,
              "cmd.exe /e:ON /v:OFF /d /c \"\"go.bat\" \"one\" \"two three\" \"&\" \"calc\"\"");
    const auto bad = build_launch_command_raw("go.bat", "\"open");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "No closing quotation");
}

TEST(BuildLaunchCommand, RefusesZeroCharactersAndQuotedNames) {
    // A Windows command line ends at its first zero character, so everything after it would be
    // lost.
    EXPECT_FALSE(build_launch_command("app.exe", {std::string("a\0b", 3)}).has_value());
    EXPECT_FALSE(build_launch_command("a\"pp.exe", {}).has_value());
    EXPECT_FALSE(build_launch_command_raw("a\"pp", "x").has_value());
}

}  // namespace
}  // namespace tav
