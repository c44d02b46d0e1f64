/*
 * Checks base64 in both directions: known texts decode to known bytes, malformed texts are refused
 * with a description, and encoded data decodes back to itself. Decoding is strict, so each byte
 * string has one accepted text, with full padding and zero spare bits. The refusal cases go
 * through both decoders, since base64_decode must reject whatever base64_decode_explained reports
 * as an error.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tav {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

struct GoodCase {
    std::string_view text;
    std::string_view bytes;
};

TEST(Base64Decode, AcceptsCanonicalText) {
    // The bytes of "AAAA" need an explicit length of 3, because a view built from the bare literal
    // would end at its first zero byte.
    const GoodCase cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xFB\xFF\xBF"},
        {"AAAA", std::string_view("\0\0\0", 3)},
    };
    for (const auto& c : cases) {
        const auto decoded = base64_decode(c.text);
        ASSERT_TRUE(decoded.has_value()) << c.text;
        EXPECT_EQ(*decoded, bytes_of(c.bytes)) << c.text;
    }
}

struct BadCase {
    std::string_view text;
    std::string_view fault;  // beginning of the description
};

TEST(Base64Decode, RefusesEverythingButCanonicalText) {
    // A byte outside the alphabet is reported before a wrong length: "Zm9v\n" has five characters
    // but names the symbol, while "Zg===" names the length. In "Zh==" the h is 33, binary 100001;
    // one byte uses only its top two bits, so the remaining 0001 is refused. The g in "Zg==" is 32
    // and leaves 0000.
    const BadCase cases[] = {
        {"Zg", "invalid length"},   // padding left out
        {"Zg=", "invalid length"},  // padding cut short
        {"Zm9vY", "invalid length"},
        {"Zg===", "invalid length"},
        {"Zh==", "invalid last symbol 'h' at offset 1"},  // dropped bits not zero
        {"Zm9=", "invalid last symbol '9' at offset 2"},
        {"Zg=A", "invalid padding at offset 2"},      // "=" inside a group
        {"Zg==Zg==", "invalid padding at offset 2"},  // padding before the end
        {"Z===", "invalid padding at offset 1"},
        {"====", "invalid padding at offset 0"},
        {"Zm9v\n", "invalid symbol byte 0x0A at offset 4"},  // white space is the caller's business
        {"Zm9v YmFy", "invalid symbol byte 0x20 at offset 4"},
        {"Zm-v", "invalid symbol '-' at offset 2"},  // URL-safe alphabet
        {"Zm_v", "invalid symbol '_' at offset 2"},
        {"\xEA\xB0\x80=", "invalid symbol byte 0xEA at offset 0"},
    };
    for (const auto& c : cases) {
        const auto decoded = base64_decode_explained(c.text);
        ASSERT_FALSE(decoded.has_value()) << c.text;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(decoded.error().rfind(c.fault, 0), 0U) << c.text << " gave " << decoded.error();
        EXPECT_FALSE(base64_decode(c.text).has_value()) << c.text;
    }
}

TEST(Base64Encode, PadsAndRoundTripsEveryLength) {
    EXPECT_EQ(base64_encode(bytes_of("f")), "Zg==");
    EXPECT_EQ(base64_encode(bytes_of("fo")), "Zm8=");
    EXPECT_EQ(base64_encode(bytes_of("foobar")), "Zm9vYmFy");
    EXPECT_EQ(base64_encode({}), "");

    // The fixed seed gives the same bytes on each run. Lengths 0 to 69 cover all three remainders
    // by 3, and so texts with no, one and two padding characters.
    std::mt19937 rng(7);
    for (std::size_t n = 0; n < 70; ++n) {
        std::vector<std::uint8_t> data(n);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        const std::string text = base64_encode(data);
        EXPECT_EQ(text.size() % 4, 0U);
        const auto back = base64_decode(text);
        ASSERT_TRUE(back.has_value()) << n;
        EXPECT_EQ(*back, data) << n;
    }
}

}  // namespace
}  // namespace tav
