/*
 * Checks the conversion of raw registry data to UTF-8 text and the building of the command and
 * icon strings that go into the registry. Reading is decided by the value's type first: string
 * types are decoded from UTF-16, others give an error code.
 */
#include "registry/registry_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tav::registry {
namespace {

using namespace std::string_literals;

// Lays the text out as the registry stores it, low byte first. Embedded and trailing NULs are
// kept, which is why callers pass literals with the s suffix: a plain literal would end at its
// first NUL.
std::vector<std::uint8_t> utf16le(const std::u16string& text) {
    std::vector<std::uint8_t> out;
    for (char16_t u : text) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

TEST(RegistryText, ValueDataReadsAsTextByItsType) {
    using Text = std::expected<std::string, std::uint32_t>;
    struct Case {
        std::string label;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
        Text text;
    };
    // Trailing NULs are dropped however many there are, and a NUL between two strings of a
    // REG_MULTI_SZ becomes a line feed. A lone surrogate turns into U+FFFD, and a last odd byte is
    // ignored, so 61 00 62 reads as "a". REG_BINARY is refused even though its bytes are valid
    // text.
    const std::vector<Case> cases = {
        {"REG_SZ with its terminator", kRegSz, utf16le(u"\"C:\\앱\\tavrune.exe\" --tray\0"s),
         "\"C:\\앱\\tavrune.exe\" --tray"},
        {"REG_SZ without one", kRegSz, utf16le(u"abc"s), "abc"},
        {"REG_SZ with several", kRegSz, utf16le(u"abc\0\0\0"s), "abc"},
        {"REG_EXPAND_SZ", kRegExpandSz, utf16le(u"%USERPROFILE%\\x\0"s), "%USERPROFILE%\\x"},
        {"REG_MULTI_SZ", kRegMultiSz, utf16le(u"one\0two\0\0"s), "one\ntwo"},
        {"empty", kRegSz, {}, ""},
        {"only a terminator", kRegSz, utf16le(u"\0"s), ""},
        {"unpaired surrogate", kRegSz,
         utf16le(u"a\xD800"s
                 "b"),
         "a\xEF\xBF\xBD"
         "b"},
        {"odd byte count", kRegSz, {0x61, 0x00, 0x62}, "a"},
        {"REG_DWORD", 4, {1, 0, 0, 0}, std::unexpected(kErrorBadFileType)},
        {"REG_BINARY", 3, utf16le(u"abc"s), std::unexpected(kErrorBadFileType)},
        {"unknown type", 12, utf16le(u"abc"s), std::unexpected(kErrorBadFileType)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registry_data_text(c.type, c.data), c.text) << c.label;
    }
}

TEST(RegistryText, CommandsQuoteThePath) {
    // The quotes keep a path with spaces in one piece, while --tray stays outside them as its own
    // argument.
    EXPECT_EQ(start_command("C:\\Program Files\\tavrune\\tavrune.exe"),
              "\"C:\\Program Files\\tavrune\\tavrune.exe\" --tray");
    EXPECT_EQ(open_command("C:\\내 앱\\tavrune.exe"), "\"C:\\내 앱\\tavrune.exe\" \"%1\"");
}

TEST(RegistryText, TheIconIsTheFileBesideTheProgramOrTheProgramItself) {
    EXPECT_EQ(default_icon_value("C:\\앱\\tavrune.exe", true), "C:\\앱\\icon.ico,0");
    EXPECT_EQ(default_icon_value("C:\\앱\\tavrune.exe", false), "C:\\앱\\tavrune.exe,0");
}

}  // namespace
}  // namespace tav::registry
