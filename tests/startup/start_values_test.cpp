/*
 * Mostly tables of inputs and expected results, these tests fix how command-line arguments and
 * loosely typed settings turn into start-up values. A test with a table loops over it and streams
 * the row's input into the failure message, since the loop line alone would not tell which row
 * failed. The tests share only the two integer limits and run in any order.
 */
#include "startup/start_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace tav::startup {
namespace {

using Args = std::vector<std::string>;
// The limits serve two rules: font_size_setting clamps to them, while preview_font_size accepts
// them as its last valid values and falls back to 10 beyond them.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

TEST(StartArguments, FlagsAreWholeArgumentsComparedExactly) {
    // Each entry misses for its own reason: letter case, an attached value, a single dash, and
    // text in front of the flag.
    const Args args = {"--TRAY", "--tray=1", "-tray", "x--skip-update"};
    EXPECT_FALSE(has_flag(args, kTrayFlag));
    EXPECT_FALSE(has_flag(args, kSkipUpdateFlag));
    EXPECT_TRUE(has_flag({"a.tvr", "--skip-update"}, kSkipUpdateFlag));
}

TEST(StartArguments, MacroFileArgumentIsTheFirstTvrOrJsonNotStartingWithADash) {
    struct Case {
        Args args;
        std::optional<std::string> expected;
    };
    // Position decides, not extension: "b.json" before "a.tvr" gives "b.json". The extension
    // matches in either case but must end the argument, so "a.tvr.bak" and "x.jsonl" are passed
    // over. In the last row the link ends in .tvr and is still skipped in favour of "y.tvr".
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{"--tray", "--skip-update"}, std::nullopt},
        {{"-x.tvr", "--open=a.json"}, std::nullopt},
        {{"-", "c.json"}, "c.json"},
        {{"C:\\매크로\\내 매크로.TVR"}, "C:\\매크로\\내 매크로.TVR"},
        {{"설정.Json"}, "설정.Json"},
        {{"a.tvr", "b.json"}, "a.tvr"},
        {{"b.json", "a.tvr"}, "b.json"},
        {{"a.tvr.bak", "x.jsonl", "tvr", ".tv", "z.tvr"}, "z.tvr"},
        {{"tavrune://link?t=abc", "--tray", "x.json"}, "x.json"},
        {{"tavrune:link?t=abc&next=guide.tvr", "y.tvr"}, "y.tvr"},
    };
    for (const auto& c : cases) {
        // The first row has no arguments, and front() on an empty vector is undefined, hence the
        // check.
        EXPECT_EQ(macro_file_argument(c.args), c.expected) << (c.args.empty() ? "" : c.args.front());
    }
}

TEST(StartArguments, HiddenStartWithTheTrayFlagOrStartInTrayExactlyTrue) {
    struct Case {
        Args args;
        Json settings;
        bool hidden;
    };
    // The flag wins over a setting of false. Without it only the JSON boolean true hides the
    // window; 1, "true", null and settings that are an array all count as not hidden.
    const std::vector<Case> cases = {
        {{}, Json::object(), false},
        {{"--tray"}, Json::object(), true},
        {{"--tray"}, Json{{"start_in_tray", false}}, true},
        {{}, Json{{"start_in_tray", true}}, true},
        {{}, Json{{"start_in_tray", false}}, false},
        {{}, Json{{"start_in_tray", 1}}, false},
        {{}, Json{{"start_in_tray", "true"}}, false},
        {{}, Json{{"start_in_tray", nullptr}}, false},
        {{}, Json::array(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hidden_start(c.args, c.settings), c.hidden) << json_write(c.settings);
    }
}

TEST(StartValues, FontSizeSettingAsAWholeNumber) {
    struct Case {
        Json settings;
        std::int64_t expected;
    };
    // Fractions are cut toward zero, so 12.9 gives 12 and -12.9 gives -12. Values out of range are
    // clamped: 9223372036854775808.0 is one above kMax and gives kMax, and the largest unsigned
    // value does not wrap to -1. A wrong type or a missing key gives 0.
    const std::vector<Case> cases = {
        {Json{{"font_size", json_uint(12)}}, 12},
        {Json{{"font_size", json_int(-3)}}, -3},
        {Json{{"font_size", 12.9}}, 12},
        {Json{{"font_size", -12.9}}, -12},
        {Json{{"font_size", 0.5}}, 0},
        {Json{{"font_size", 1e30}}, kMax},
        {Json{{"font_size", -1e30}}, kMin},
        {Json{{"font_size", 9223372036854775808.0}}, kMax},
        {Json{{"font_size", -9223372036854775808.0}}, kMin},
        {Json{{"font_size", json_uint(18446744073709551615ULL)}}, kMax},
        {Json{{"font_size", json_int(kMin)}}, kMin},
        {Json{{"font_size", "12"}}, 0},
        {Json{{"font_size", true}}, 0},
        {Json{{"font_size", nullptr}}, 0},
        {Json{{"other", 12}}, 0},
        {Json::object(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(font_size_setting(c.settings), c.expected) << json_write(c.settings);
    }
}

TEST(StartValues, PreviewFontSizeIsASignedDecimalOrTen) {
    struct Case {
        std::optional<std::string> value;
        std::int64_t expected;
    };
    // The whole text must be at most one sign followed by ASCII digits. Overflow is not clamped
    // here: "9223372036854775808" is one past kMax and gives 10, while "-9223372036854775808" is
    // exactly kMin and is kept.
    const std::vector<Case> cases = {
        {std::nullopt, 10},
        {"", 10},
        {"12", 12},
        {"+12", 12},
        {"-3", -3},
        {"007", 7},
        {"0", 0},
        {"+", 10},
        {"-", 10},
        {"+-3", 10},
        {"-+3", 10},
        {"--3", 10},
        {" 12", 10},
        {"12 ", 10},
        {"1e2", 10},
        {"12.5", 10},
        {"0x10", 10},
        {"１２", 10},  // full-width digits
        {"\xEF\xBF\xBD", 10},
        {"9223372036854775807", kMax},
        {"9223372036854775808", 10},
        {"-9223372036854775808", kMin},
        {"-9223372036854775809", 10},
        {"99999999999999999999999", 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preview_font_size(c.value), c.expected) << c.value.value_or("(absent)");
    }
}

}  // namespace
}  // namespace tav::startup
