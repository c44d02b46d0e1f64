/*
 * Checks character classes and case mappings on hand-picked code points, then upper-casing of
 * whole UTF-8 strings.
 */
#include "core/unicode_case.h"

#include <gtest/gtest.h>

#include <string>

namespace tav {
namespace {

TEST(UnicodeCase, Properties) {
    struct Case {
        char32_t cp;
        bool alphabetic;
        bool cased;
    };
    const Case cases[] = {
        {U'a', true, true},          {U'Z', true, true},
        {U'1', false, false},        {U'_', false, false},
        {U' ', false, false},        {U'한', true, false},
        {U'ㄱ', true, false},        {U'\u00AA', true, true},  // feminine ordinal: Other_Lowercase
        {U'\u01C5', true, false},                              // Dž: title case, neither upper nor lower
        {U'\u0345', true, true},  // combining ypogegrammeni: Other_Alphabetic, Other_Lowercase
        {U'\u2160', true, true},  // Roman numeral one: a letter number, Other_Uppercase
        {U'\U00010400', true, true}, {U'\U0001F600', false, false},
        {U'+', false, false},
    };
    for (const auto& c : cases) {
        // The code point is printed in hex on failure, since a combining mark is hard to tell from
        // its glyph in a log.
        EXPECT_EQ(is_alphabetic(c.cp), c.alphabetic) << std::hex << static_cast<unsigned>(c.cp);
        EXPECT_EQ(is_cased_letter(c.cp), c.cased) << std::hex << static_cast<unsigned>(c.cp);
    }
}

TEST(UnicodeCase, FullMappings) {
    // The mapping is appended to a string because one code point can turn into several.
    const auto upper = [](char32_t c) {
        std::string s;
        append_upper_case(s, c);
        return s;
    };
    const auto lower = [](char32_t c) {
        std::string s;
        append_lower_case(s, c);
        return s;
    };
    EXPECT_EQ(upper(U'a'), "A");
    EXPECT_EQ(upper(U'ß'), "SS");
    EXPECT_EQ(upper(U'\u0390'), "\u0399\u0308\u0301");
    EXPECT_EQ(upper(U'\uFB00'), "FF");
    EXPECT_EQ(upper(U'한'), "한");
    // The small digraph maps to the full capital U+01C4, not to the title case U+01C5 listed in
    // the table above.
    EXPECT_EQ(upper(U'\u01C6'), "\u01C4");
    EXPECT_EQ(upper(U'\U00010428'), "\U00010400");
    EXPECT_EQ(lower(U'\u0130'), "i\u0307");
    EXPECT_EQ(lower(U'Σ'), "σ");
    EXPECT_EQ(lower(U'1'), "1");
    EXPECT_EQ(to_upper_case("straße ä"), "STRASSE Ä");
    // The byte 0xFF cannot occur in UTF-8, so it comes out as U+FFFD while the letter before it is
    // still mapped.
    EXPECT_EQ(to_upper_case("a\xff"), "A\uFFFD");
}

}  // namespace
}  // namespace tav
