/*
 * Checks conversions between UTF-8, UTF-16 and UTF-32, with U+FFFD put in place of broken input.
 */
#include "core/utf16.h"

#include <gtest/gtest.h>

namespace tav {
namespace {

TEST(Utf16, RoundTripsAndRepairsBrokenText) {
    // U+1F600 less 0x10000 is 0xF600: its top ten bits, 0x3D, give 0xD83D and the low ten, 0x200,
    // give 0xDE00.
    EXPECT_EQ(utf8_to_utf16("a가😀"), (std::u16string{u'a', u'가', 0xD83D, 0xDE00}));
    EXPECT_EQ(utf16_to_utf8(u"a가\U0001F600"), "a가😀");
    EXPECT_EQ(utf16_to_utf8(std::u16string{u'x', char16_t(0xD800), u'y'}), "x\uFFFDy") << "unpaired high";
    EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xDC00)}), "\uFFFD") << "lone low";
    EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xD83D)}), "\uFFFD") << "high at the end";
    // The literal is split because the b would otherwise be read as part of the hex escape.
    EXPECT_EQ(utf8_to_utf16("a\xFF"
                            "b"),
              (std::u16string{u'a', 0xFFFD, u'b'}));
    EXPECT_EQ(utf8_to_utf32("가\xC0"), (std::u32string{U'가', 0xFFFD}));
}

}  // namespace
}  // namespace tav
