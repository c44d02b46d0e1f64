/*
 * Checks the readers that turn loosely typed JSON step fields into usable values, and the
 * functions that turn JSON values into display text. Number, flag and label readers never fail but
 * fall back or clamp, while region and color return an error with a message for the user. Most
 * tests run a table of JSON texts through `j` and print the offending text on failure.
 */
#include "steps/step_fields.h"

#include <gtest/gtest.h>

#include <limits>

#include "json_literal.h"
#include "screen/step_screen_keys.h"

namespace tav {
namespace {

using test::j;

TEST(StepFieldReaders, FallBackOnMissingOrWrongTypes) {
    struct Case {
        const char* step;
        int tol;
        std::int64_t amount;
        double hold;
    };
    // Tolerance is cut to a whole number and clamped to 0..255, so 12.9 gives 12 and 300 gives
    // 255; a text such as "12" is not converted and gives the default 10. Amount drops the
    // fraction toward zero (-3.7 gives -3) and stops at the int64 maximum for 1e300 instead of
    // overflowing. Hold takes numbers only and is otherwise 0.0.
    const Case cases[] = {
        {R"({"tol": 300, "amount": -3.7, "hold": 2})", 255, -3, 2.0},
        {R"({"tol": -4, "amount": 5, "hold": 0.25})", 0, 5, 0.25},
        {R"({"tol": 12.9, "amount": "5", "hold": "1"})", 12, 0, 0.0},
        {R"({"tol": "12", "amount": 1e300, "hold": null})", 10, std::numeric_limits<std::int64_t>::max(),
         0.0},
        {R"({"tol": 18446744073709551615, "amount": 18446744073709551615})", 255,
         std::numeric_limits<std::int64_t>::max(), 0.0},
        {"{}", 10, 0, 0.0},
    };
    for (const auto& c : cases) {
        const Json step = j(c.step);
        EXPECT_EQ(step_tol(step), c.tol) << c.step;
        EXPECT_EQ(step_amount(step), c.amount) << c.step;
        EXPECT_EQ(step_hold(step), c.hold) << c.step;
    }
    // Flags go by truthiness, not meaning: "no" is a non-empty text and so counts as set.
    EXPECT_TRUE(step_flag(j(R"({"x": "no"})"), "x"));
    EXPECT_FALSE(step_flag(j(R"({"x": 0})"), "x"));
    EXPECT_FALSE(step_flag(j("{}"), "x"));
    // An empty name is kept as it is; only a missing or non-text name gets the default label.
    EXPECT_EQ(step_image_label(j(R"({"name": ""})")), "");
    EXPECT_EQ(step_image_label(j(R"({"name": 5})")), "이미지");
    EXPECT_EQ(step_image_label(j("{}")), "이미지");
    EXPECT_EQ(step_image_label(j(R"({"name": "버튼"})")), "버튼");
}

TEST(StepFieldReaders, Region) {
    const auto ok = step_region(j(R"({"region": [0, 0, 10, 10]})"));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, (CaptureRect{0, 0, 10, 10}));
    // The numbers are two corners, so the third must exceed the first and the fourth the second.
    // [10, 10, 10, 50] has no width, [0, 10, 10, 10] no height, and [5, 5, 0, 10] runs backwards.
    // All failures share one message.
    for (const char* bad : {R"({"region": [10, 10, 10, 50]})", R"({"region": [0, 10, 10, 10]})",
                            R"({"region": [0.0, 0, 10, 10]})", R"({"region": [5, 5, 0, 10]})",
                            R"({"region": [0, 0, 10]})", R"({"region": "0,0,10,10"})", "{}"}) {
        const auto r = step_region(j(bad));
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error().message, "검색 영역을 지정하세요");
    }
}

TEST(StepFieldReaders, Color) {
    struct Case {
        const char* step;
        std::optional<Rgb> want;
    };
    // Leading # signs are dropped, then the first six characters are read as three hex pairs: ff,
    // 80, 00 give 255, 128, 0, and the trailing aa is ignored. Fewer than six fail. A pair may be
    // a plus and one digit, so "+f" is 15, but a minus or a space is refused.
    const Case cases[] = {
        {R"({"color": "#ff8000"})", Rgb{255, 128, 0}},
        {R"({"color": "ff8000"})", Rgb{255, 128, 0}},
        {R"({"color": "##ff8000"})", Rgb{255, 128, 0}},
        {R"({"color": "#ff8000aa"})", Rgb{255, 128, 0}},
        {R"({"color": "#FfA0b1"})", Rgb{255, 160, 177}},
        {R"({"color": "+f+f+f"})", Rgb{15, 15, 15}},  // the integer parser's leading plus
        {R"({"color": "#ff80"})", std::nullopt},
        {R"({"color": "#ff80zz"})", std::nullopt},
        {R"({"color": "#-f8000"})", std::nullopt},
        {R"({"color": "# ff800"})", std::nullopt},
        {R"({"color": "#한글"})", std::nullopt},  // groups cut characters in two
        {R"({"color": 16711680})", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = parse_step_color(j(c.step));
        if (c.want) {
            ASSERT_TRUE(r.has_value()) << c.step;
            EXPECT_EQ(*r, *c.want) << c.step;
        } else {
            ASSERT_FALSE(r.has_value()) << c.step;
            EXPECT_EQ(r.error().message, "색은 #rrggbb 형식이어야 합니다");
        }
    }
}

TEST(ValueDisplayText, PythonLikeForms) {
    struct Case {
        const char* json;
        const char* text;
    };
    // Numbers follow Python: a float keeps its ".0", and exponent form starts at 1e16 and below
    // 0.0001, with at least two exponent digits. A text on its own is shown bare, but inside a
    // list or object it is quoted: single quotes normally, double when it holds only a single
    // quote, and single with \' when it holds both kinds. Control characters become \x escapes
    // while U+00A0 and Hangul stay, and object keys come out sorted.
    const Case cases[] = {
        {"3", "3"},
        {"-3", "-3"},
        {"3.0", "3.0"},
        {"0.00001", "1e-05"},
        {"1e16", "1e+16"},
        {"1e15", "1000000000000000.0"},
        {"0.0001", "0.0001"},
        {"2.5e-7", "2.5e-07"},
        {"123.456", "123.456"},
        {"-0.5", "-0.5"},
        {"true", "True"},
        {"false", "False"},
        {"null", "None"},
        {R"("abc")", "abc"},
        {R"("it's")", "it's"},
        {R"([1, "a", null])", "[1, 'a', None]"},
        {R"({"b": 2, "a": "x"})", "{'a': 'x', 'b': 2}"},
        {"[]", "[]"},
        {"{}", "{}"},
        {R"([[1.5, true], {"k": [false]}])", "[[1.5, True], {'k': [False]}]"},
        {R"(["it's"])", R"(["it's"])"},
        {R"(["it's \"q\""])", R"(['it\'s "q"'])"},
        {R"(["a\tb\nc\rd\\e"])", R"(['a\tb\nc\rd\\e'])"},
        {R"(["\u0001\u007f\u0085\u00a0한"])", "['\\x01\\x7f\\x85\u00a0한']"},
        {R"({"it's": 1})", R"({"it's": 1})"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_display_text(j(c.json)), c.text) << c.json;
    // Unlike value_display_text, this quotes a text even at the top level; other values look the
    // same in both.
    EXPECT_EQ(quote_for_display(Json("it's")), R"("it's")");
    EXPECT_EQ(quote_for_display(Json("a\tb")), R"('a\tb')");
    EXPECT_EQ(quote_for_display(Json(5)), "5");
}

TEST(StepFieldText, PresentKeysWhateverTheirType) {
    const Json step = j(R"({"sec": 1.0, "n": null, "s": "x", "i": 5})");
    EXPECT_EQ(step_field_text(step, "sec", "0"), "1.0");
    // A null counts as present and shows as None. The fallback is used only when the key is
    // absent.
    EXPECT_EQ(step_field_text(step, "n", "0"), "None");
    EXPECT_EQ(step_field_text(step, "s", "0"), "x");
    EXPECT_EQ(step_field_text(step, "i", "0"), "5");
    EXPECT_EQ(step_field_text(step, "absent", "10"), "10");
}

}  // namespace
}  // namespace tav
