/*
 * Checks the strict value conversions and small helpers that other step code builds on.
 * value_as_int and parse_region give nothing rather than round or clamp, value_truthy gives each
 * JSON type a yes or no, and the record helpers cover action names, the step kind and the order of
 * written keys.
 */
#include "steps/step.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "json_literal.h"

namespace tav {
namespace {

using test::j;

TEST(ValueAsInt, NumbersAndNumericTexts) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> want;
    };
    // A text may have outer white space and one sign, then ASCII digits only. Both int64 limits
    // are accepted and one step past either gives nothing instead of the nearest limit. A float is
    // refused even when whole, both as the number 5.0 and as the text "5.0", and true is not taken
    // as 1.
    const Case cases[] = {
        {R"(" 42 ")", 42},
        {R"("+7")", 7},
        {R"("-0")", 0},
        {R"("007")", 7},
        {R"("-12")", -12},
        {"\"\\u3000 9\\t\"", 9},  // ideographic space and tab trimmed
        {R"("9223372036854775807")", std::numeric_limits<std::int64_t>::max()},
        {R"("-9223372036854775808")", std::numeric_limits<std::int64_t>::min()},
        {R"("9223372036854775808")", std::nullopt},
        {R"("-9223372036854775809")", std::nullopt},
        {R"("99999999999999999999999")", std::nullopt},
        {R"("5.0")", std::nullopt},
        {R"("1e3")", std::nullopt},
        {R"("1 2")", std::nullopt},
        {R"("--1")", std::nullopt},
        {R"("+-1")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("-")", std::nullopt},
        {R"("+")", std::nullopt},
        {R"("١٢")", std::nullopt},  // non-ASCII digits
        {"5.0", std::nullopt},
        {"5", 5},
        {"-5", -5},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(value_as_int(j(c.json)), c.want) << c.json;
}

TEST(ParseRegion, FourIntegersWithinSigned32Bits) {
    using R = std::array<std::int32_t, 4>;
    struct Case {
        const char* json;
        std::optional<R> want;
    };
    // Each entry must be a JSON integer that fits in 32 bits: 2147483647 passes and 2147483648
    // does not. A list that is too long is refused, not cut to four.
    const Case cases[] = {
        {"[0, 0, 100, 50]", R{0, 0, 100, 50}},
        {"[-2147483648, -1, 2147483647, 0]", R{-2147483648, -1, 2147483647, 0}},
        {"[10, 10, 0, 0]", R{10, 10, 0, 0}},  // order is the caller's business
        {"[0, 0, 100]", std::nullopt},
        {"[0, 0, 100, 50, 1]", std::nullopt},
        {"[0, 0, 100.0, 50]", std::nullopt},
        {R"([0, "0", 100, 50])", std::nullopt},
        {"[0, 0, 2147483648, 50]", std::nullopt},
        {"[0, 0, -2147483649, 50]", std::nullopt},
        {R"({"a": 1})", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        const Json v = j(c.json);
        EXPECT_EQ(parse_region(&v), c.want) << c.json;
    }
    // A null pointer means no value and is accepted, so a caller needs no check of its own.
    EXPECT_EQ(parse_region(nullptr), std::nullopt);
}

TEST(ValueTruthy, ByType) {
    struct Case {
        const char* json;
        bool want;
    };
    // Zero of either sign, empty texts, empty containers, null and false are false. Content isn't
    // looked into, so "0", "false", a single space and [0] are all true.
    const Case cases[] = {
        {"0", false},         {"0.0", false},   {"-0.0", false},      {"-1", true},
        {"0.5", true},        {R"("0")", true}, {R"("false")", true}, {R"(" ")", true},
        {R"("")", false},     {"[]", false},    {"{}", false},        {"[0]", true},
        {R"({"a":0})", true}, {"null", false},  {"true", true},       {"false", false},
    };
    for (const auto& c : cases) EXPECT_EQ(value_truthy(j(c.json)), c.want) << c.json;
    const Json step = j(R"({"type": "key"})");
    // A lookup for an absent key can be passed straight in and counts as false.
    EXPECT_FALSE(value_truthy(json_find(step, "off")));
}

TEST(StepRecord, KeyActionAndKeyOrder) {
    // Only the exact lower-case "up" and "down" are translated; any other spelling comes back
    // unchanged.
    EXPECT_EQ(normalize_key_action("up"), "release");
    EXPECT_EQ(normalize_key_action("down"), "press");
    EXPECT_EQ(normalize_key_action("Up"), "Up");
    EXPECT_EQ(normalize_key_action("DOWN"), "DOWN");
    EXPECT_EQ(normalize_key_action("tap"), "tap");

    Step step = Json::object();
    step["type"] = "key";
    step["key"] = "a";
    step["action"] = "tap";
    // The keys are set out of order on purpose. Writing sorts them, and a name comes before longer
    // names that begin with it: retry, retry_wait, retry_wait_ms.
    step["retry_wait_ms"] = json_int(5);
    step["retry_wait"] = json_int(1);
    step["retry"] = json_int(2);
    EXPECT_EQ(json_write(step),
              R"({"action":"tap","key":"a","retry":2,"retry_wait":1,"retry_wait_ms":5,"type":"key"})");
    EXPECT_EQ(step_kind(step), "key");
    // A type that isn't text reads as an empty kind, the same as a missing one.
    EXPECT_EQ(step_kind(j(R"({"type": 5})")), "");
    EXPECT_EQ(step_kind(j("{}")), "");
    EXPECT_EQ(expect_object(step).size(), 6u);
}

}  // namespace
}  // namespace tav
