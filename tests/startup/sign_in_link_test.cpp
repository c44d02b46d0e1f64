/*
 * Checks how a start of the program treats tavrune: links among its arguments. The argument list
 * is first cut down to what a link start may act on; the sign-in code and the macro file are then
 * looked up separately. A code goes through link parsing, percent-decoding and a check of its
 * shape, and a failure at any of these steps yields no code.
 */
#include "startup/sign_in_link.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/link_code.h"
#include "startup/start_values.h"
#include "web/percent.h"

namespace tav::startup {
namespace {

using Args = std::vector<std::string>;

TEST(SignInLink, FormsOfTheLinkYieldTheirCode) {
    struct Case {
        std::string arg;
        std::optional<std::string> code;
    };
    // Scheme and host match in any case, but the parameter name does not: T is refused. Zero to
    // three slashes are accepted, leading blanks and control characters are skipped, and tabs and
    // line breaks inside are removed. An empty t is passed over for the next one, so the code is
    // "second". A # ends the link before the query is searched.
    const std::vector<Case> cases = {
        {"tavrune://link?t=abc", "abc"},
        {"tavrune:link?t=abc", "abc"},
        {"tavrune:/link?t=abc", "abc"},
        {"tavrune://link/?t=abc", "abc"},
        {"tavrune:///link?t=abc", "abc"},
        {"TAVRUNE://LINK?t=abc", "abc"},
        {"  \x01tavrune://li\tnk?t=a\r\nbc", "abc"},
        {"tavrune://link?x=1&t=&t=second&t=third", "second"},
        {"tavrune://link?x&%74=enc", "enc"},
        {"tavrune://link?T=abc", std::nullopt},
        {"tavrune://link?t=", std::nullopt},
        {"tavrune://link#?t=abc", std::nullopt},
        {"tavrune://link?t=abc#frag", "abc"},
        {"tavrune://linker?t=abc", std::nullopt},
        {"tavrune://links/?t=abc", std::nullopt},
        {"tavrune://other/link?t=abc", std::nullopt},
        {"tavrunex://link?t=abc", std::nullopt},
        {"https://tavrune.com/link?t=abc", std::nullopt},
        {"tavrune://link", std::nullopt},
        {"C:\\macros\\a.tvr", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_link_argument({c.arg}), c.code) << c.arg;
    }
}

TEST(SignInLink, PercentDecodingFollowsTheUsualRulesAndRepairsUtf8) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Incomplete or non-hex escapes stay as written. Decoded bytes are joined before they are read
    // as UTF-8, so three escapes form one character, while a lone FF becomes U+FFFD.
    const std::vector<Case> cases = {
        {"a%20b+c", "a b c"}, {"%41%4a%4A", "AJJ"},      {"100%", "100%"}, {"%zz%4", "%zz%4"},
        {"%ED%95%9C", "한"},  {"%FFx", "\xEF\xBF\xBDx"}, {"%e", "%e"},
    };
    for (const auto& c : cases) EXPECT_EQ(web::percent_decode(c.in), c.out) << c.in;
}

TEST(SignInLink, TheFirstArgumentWithACodeWins) {
    EXPECT_EQ(
        parse_link_argument({"--tray", "tavrune://link?t=", "tavrune://link?t=one", "tavrune://link?t=two"}),
        "one");
}

// Any web page can open a tavrune: link: only a code of the expected shape is used.
TEST(SignInLink, CodesOfTheWrongShapeAreDropped) {
    // Exactly at the limit, so one more byte in the table below has to be refused.
    const std::string longest(kLinkCodeMaxBytes, 'A');
    struct Case {
        std::string query_value;
        bool kept;
    };
    // The shape is judged after decoding: %2B gives a plus sign and passes, whereas a bare + gives
    // a space and fails.
    const std::vector<Case> cases = {
        {"Az09._~-/=", true}, {"%2B%2F%3D", true},  // "+/=" of the standard base64 alphabet
        {longest, true},      {longest + "A", false}, {"a+b", false},  // "+" decodes to a space
        {"%ED%95%9C", false}, {"abc%00", false},      {"abc%22%20--tray", false},
        {"a\\b", false},      {"%FF", false},
    };
    for (const auto& c : cases) {
        const auto code = parse_link_argument({"tavrune://link?t=" + c.query_value});
        EXPECT_EQ(code.has_value(), c.kept) << c.query_value;
    }
}

TEST(SignInLink, AStartWithALinkKeepsTheLinkAndOnlyTheRelaunchFlags) {
    struct Case {
        Args given;
        Args kept;
    };
    // Without a link the list passes unchanged. With one, the first link and the relaunch flags
    // remain in their order, and files, --tray and further links are dropped. The scheme alone
    // makes a link, even where no code follows. A second link after --wait-pid is not taken as its
    // value.
    const std::vector<Case> cases = {
        {{}, {}},
        {{"--tray", "a.tvr"}, {"--tray", "a.tvr"}},
        {{"C:\\evil.tvr", "tavrune://link?t=x", "--tray", "--wait-pid", "4"},
         {"tavrune://link?t=x", "--wait-pid", "4"}},
        {{"tavrune:anything", "b.tvr"}, {"tavrune:anything"}},
        {{" TAVRUNE:link", "--skip-update"}, {" TAVRUNE:link", "--skip-update"}},
        // What the updater's relaunch of a link start is given.
        {{"tavrune://link?t=x", "--skip-update", "--wait-pid", "4242"},
         {"tavrune://link?t=x", "--skip-update", "--wait-pid", "4242"}},
        {{"--wait-pid", "7", "tavrune:link?t=y"}, {"--wait-pid", "7", "tavrune:link?t=y"}},
        {{"tavrune:link?t=y", "--wait-pid"}, {"tavrune:link?t=y", "--wait-pid"}},
        {{"tavrune:link?t=y", "--wait-pid", "tavrune:link?t=z"}, {"tavrune:link?t=y", "--wait-pid"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(arguments_to_act_on(c.given), c.kept) << (c.given.empty() ? "" : c.given.front());
    }
}

TEST(SignInLink, ALinkWhoseTextLooksLikeAMacroFileIsOnlyALink) {
    for (const std::string link : {"tavrune://link?t=abc&next=guide.tvr", "tavrune:x.json",
                                   "TAVRUNE:evil.TVR", " tavrune:link?t=abc#x.Json"}) {
        // Tested both after the filter and on the bare link, so the macro lookup must itself
        // refuse links and not rely on the filter having run.
        const Args kept = arguments_to_act_on({link, "--skip-update"});
        EXPECT_EQ(macro_file_argument(kept), std::nullopt) << link;
        EXPECT_EQ(macro_file_argument({link}), std::nullopt) << link;
    }
    EXPECT_EQ(parse_link_argument({"tavrune://link?t=abc&next=guide.tvr"}), "abc");
}

}  // namespace
}  // namespace tav::startup
