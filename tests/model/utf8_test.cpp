/*
 * Checks counting, cutting, validating, repairing and trimming of UTF-8 text, with broken bytes
 * mixed in.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tav {
namespace {

TEST(Utf8, CountsAndTruncatesByCharacters) {
    struct Case {
        std::string text;
        std::size_t chars;
        std::size_t keep;
        std::string kept;
    };
    // A stray byte counts as one character and is cut like one, but not repaired: "a", 0xFF, "b"
    // has three, and keeping two leaves the 0xFF in place.
    const Case cases[] = {
        {"", 0, 3, ""},
        {"abc", 3, 2, "ab"},
        {"한글abc", 5, 2, "한글"},
        {"한글abc", 5, 1, "한"},
        {"😀x", 2, 1, "😀"},
        {"a\xff"
         "b",
         3, 2, "a\xff"},
        {"\xED\x95", 1, 0, ""},  // a cut-off character counts once
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_char_count(c.text), c.chars) << c.text;
        EXPECT_EQ(utf8_truncate_chars(c.text, c.keep), c.kept) << c.text;
    }
}

TEST(Utf8, ValidationAndRepair) {
    struct Case {
        std::string text;
        bool valid;
        std::string repaired;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // The number of U+FFFD shows how far a bad sequence reaches. E2 82 is a proper start that was
    // cut off, so it gives one. A0 may not follow ED, so in ED A0 80 each byte is replaced by
    // itself and gives three.
    const Case cases[] = {
        {"매크로", true, "매크로"},
        {"a\xff", false, "a" + fffd},
        {"\xC0\x80", false, fffd + fffd},             // overlong
        {"\xED\xA0\x80", false, fffd + fffd + fffd},  // surrogate
        {"\xE2\x82", false, fffd},                    // truncated
        {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_valid(c.text), c.valid) << c.repaired;
        EXPECT_EQ(utf8_sanitize(c.text), c.repaired);
    }
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    // Blanks between words stay, and an invalid byte at the edge is kept as text, so trimming does
    // not repair.
    const Case cases[] = {
        {"  a b  ", "a b"},
        {"\u3000한글\u3000", "한글"},
        {"\t\n\r\v\f x \u00A0\u2003\u2028\u205F", "x"},
        {"\u200B x", "\u200B x"},  // zero width space is not white space
        {"   ", ""},
        {"", ""},
        {"\xff ", "\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace tav
