/*
 * Pins down how JSON text and values turn into each other: texts go through the parser, and the
 * values through the writers, the comparison, the fingerprint and the readers that put up with
 * wrong types. Several tests feed the written text back to the parser to show that nothing was
 * lost on the way. parse_ok supplies values where a text is expected to parse; tests of refusals
 * call the parsers directly and look at the error's message and detail. Many checks are tables
 * walked by a loop, so a new case is one more row. The tests share no state and need no order.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/float_text.h"
#include "core/printable.h"
#include "core/utf8.h"

namespace tav {
namespace {

// EXPECT_TRUE records the failure with the parser's detail but does not leave the function, so the
// calling test goes on with a null value and needs no check of its own.
Json parse_ok(std::string_view text) {
    auto r = json_parse(text);
    EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().detail);
    return r ? *r : Json();
}

TEST(JsonWriter, PrettyFormOfOneEmptyMacroCollection) {
    // Members go in unsorted, "scripts" before "name" and "version" before "macros", so the
    // expected texts also show that output order does not follow insertion.
    Json macro = Json::object();
    macro["scripts"] = Json::array();
    macro["name"] = "a";
    Json file = Json::object();
    file["version"] = "14.1.2";
    file["settings"] = Json::object();
    // Json::array names the type outright. A bare brace list is read by the library as an array or
    // as an object, depending on what is in it.
    file["macros"] = Json::array({macro});
    // Empty containers stay on one line as [] and {}, filled ones indent by two blanks a level,
    // and the text ends at the brace without a line break.
    const std::string expected =
        "{\n"
        "  \"macros\": [\n"
        "    {\n"
        "      \"name\": \"a\",\n"
        "      \"scripts\": []\n"
        "    }\n"
        "  ],\n"
        "  \"settings\": {},\n"
        "  \"version\": \"14.1.2\"\n"
        "}";
    EXPECT_EQ(json_write_pretty(file), expected);
    EXPECT_EQ(json_write(file), R"({"macros":[{"name":"a","scripts":[]}],"settings":{},"version":"14.1.2"})");
}

TEST(JsonWriter, FloatForms) {
    struct Case {
        double value;
        // Exponents here have neither plus sign nor padding: 1e16, 1e-6.
        const char* json;
        // Exponents here have a sign and at least two digits, as in 1e+16 and 1e-06, and small
        // values change to them sooner: 0.00001 is 1e-05 in this form but written out in JSON.
        const char* display;
    };
    // The rows stand on both sides of the change to exponents: 1e15 is still written with all
    // sixteen digits and ".0", 1e16 is not. The largest double, the smallest positive one and 0.1
    // + 0.2, which needs seventeen digits, check that no digit is dropped that the value depends
    // on.
    const Case cases[] = {
        {1.0, "1.0", "1.0"},
        {0.5, "0.5", "0.5"},
        {1e16, "1e16", "1e+16"},
        {1e15, "1000000000000000.0", "1000000000000000.0"},
        {123.456, "123.456", "123.456"},
        {0.0001, "0.0001", "0.0001"},
        {0.00001, "0.00001", "1e-05"},
        {1e-6, "1e-6", "1e-06"},
        {2.5e-7, "2.5e-7", "2.5e-07"},
        {-1.5, "-1.5", "-1.5"},
        {0.0, "0.0", "0.0"},
        {-0.0, "-0.0", "-0.0"},
        {1.7976931348623157e308, "1.7976931348623157e308", "1.7976931348623157e+308"},
        {5e-324, "5e-324", "5e-324"},
        {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_float_text(c.value), c.json) << c.display;
        EXPECT_EQ(display_float_text(c.value), c.display) << c.json;
        // The written form reads back as the same float.
        const Json back = parse_ok(json_float_text(c.value));
        // Whole values need their ".0" for this: "1" would come back as an integer.
        EXPECT_TRUE(back.is_number_float());
        // For doubles -0.0 == 0.0 holds, so the sign of zero is pinned by the text comparison
        // above and not by this line.
        EXPECT_EQ(back.get<double>(), c.value);
    }
    // JSON has no spelling for infinity. Writing null keeps the text valid, but the value does not
    // come back on reading.
    EXPECT_EQ(json_write(Json(std::numeric_limits<double>::infinity())), "null");
}

TEST(JsonWriter, StringEscapes) {
    EXPECT_EQ(json_write(Json("a\"b\\c\n\r\t\b\f\x01\x1f/\x7f")), R"("a\"b\\c\n\r\t\b\f\u0001\u001f/)"
                                                                  "\x7f\"");
    EXPECT_EQ(json_write(Json("한글 매크로")), "\"한글 매크로\"");
    // Text made in code with a broken sequence still gives valid JSON.
    EXPECT_EQ(json_write(Json(std::string("a\xff"
                                          "b"))),
              "\"a\xEF\xBF\xBD"
              "b\"");
    // The length 3 is passed because a string made from a plain literal would end at the zero
    // byte.
    EXPECT_EQ(json_write(Json(std::string("x\0y", 3))), R"("x\u0000y")");
}

TEST(JsonNumbers, FormsSurviveRoundTrip) {
    struct Case {
        const char* text;
        JsonNumberForm form;
        const char* written;
    };
    // A number without fraction or exponent is an integer as long as it fits 64 bits, unsigned
    // from 0 up and signed below. One step past either end, 18446744073709551616 or
    // -9223372036854775809, it becomes a float and loses digits. An exponent alone also makes a
    // float, as in 5e0, and -0 becomes a plain unsigned 0.
    const Case cases[] = {
        {"0", JsonNumberForm::Unsigned, "0"},
        {"-0", JsonNumberForm::Unsigned, "0"},
        {"5", JsonNumberForm::Unsigned, "5"},
        {"18446744073709551615", JsonNumberForm::Unsigned, "18446744073709551615"},
        {"-1", JsonNumberForm::Negative, "-1"},
        {"-9223372036854775808", JsonNumberForm::Negative, "-9223372036854775808"},
        {"5.0", JsonNumberForm::Float, "5.0"},
        {"5e0", JsonNumberForm::Float, "5.0"},
        {"-2.5", JsonNumberForm::Float, "-2.5"},
        {"18446744073709551616", JsonNumberForm::Float, "1.8446744073709552e19"},
        {"-9223372036854775809", JsonNumberForm::Float, "-9.223372036854776e18"},
    };
    for (const auto& c : cases) {
        const Json v = parse_ok(c.text);
        EXPECT_EQ(json_number_form(v), c.form) << c.text;
        const std::string written = json_write(v);
        EXPECT_EQ(written, c.written) << c.text;
        const Json again = parse_ok(written);
        // The written text alone has to carry the form: 5e0 is written as 5.0 and not as 5, so the
        // second parse gives a float again.
        EXPECT_EQ(json_number_form(again), c.form) << c.text;
        EXPECT_TRUE(json_equal(v, again)) << c.text;
    }
}

TEST(JsonNumbers, MadeInCodeMatchesParsed) {
    // The type tags are compared, not only the values: json_int has to choose unsigned for 0 and
    // above and signed below, as the parser does.
    EXPECT_EQ(json_int(5).type(), parse_ok("5").type());
    EXPECT_EQ(json_int(-5).type(), parse_ok("-5").type());
    EXPECT_EQ(json_int(0).type(), Json::value_t::number_unsigned);
    Json built = {{"a", 1}, {"b", Json::array({2, -3, 4.0})}};
    EXPECT_EQ(built["a"].type(), Json::value_t::number_integer);  // what brace lists make
    // This changes the tag of "a" from signed to unsigned, the one the parser would have given.
    // The -3 stays signed and 4.0 stays a float.
    json_canonicalize(built);
    EXPECT_EQ(built["a"].type(), Json::value_t::number_unsigned);
    EXPECT_EQ(built["b"][1].type(), Json::value_t::number_integer);
    EXPECT_EQ(built["b"][2].type(), Json::value_t::number_float);
}

TEST(JsonEqual, FormAndValueMustBothMatch) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Pairs such as {"ab": ""} and {"a": "b"}, or ["ab", "c"] and ["a", "bc"], hold the same
    // letters in the same order. A fingerprint that ran the contents together without marking
    // where each begins and ends would give them one digest; [[1], 2] and [1, [2]] ask the same of
    // nesting. 0.0 and -0.0 count as equal although their bits differ, so the digest has to treat
    // them alike too.
    const Case cases[] = {
        {"5", "5.0", false},
        {"5", "5", true},
        {"5.0", "5.0", true},
        {"0.0", "-0.0", true},
        {"-1", "-1.0", false},
        {"[1, 2]", "[1, 2.0]", false},
        {"{\"a\": 1}", "{\"a\": 1.0}", false},
        {"{\"a\": 1, \"b\": [true]}", "{\"b\": [true], \"a\": 1}", true},
        {"{\"a\": 1}", "{\"a\": 1, \"b\": 2}", false},
        {"\"1\"", "1", false},
        {"null", "false", false},
        {"[]", "{}", false},
        {"{\"ab\": \"\"}", "{\"a\": \"b\"}", false},
        {"[\"ab\", \"c\"]", "[\"a\", \"bc\"]", false},
        {"[[1], 2]", "[1, [2]]", false},
        {"[[]]", "[]", false},
        {"{\"a\": {\"b\": 1}}", "{\"a\": {\"b\": 1}}", true},
        {"-5", "5", false},
        {"true", "1", false},
        {"\"키\"", "\"키\"", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_equal(parse_ok(c.a), parse_ok(c.b)), c.equal) << c.a << " vs " << c.b;
        // Both directions are tried because a comparison that only looked up the first object's
        // keys in the second would miss the extra "b" one way round.
        EXPECT_EQ(json_equal(parse_ok(c.b), parse_ok(c.a)), c.equal) << c.b << " vs " << c.a;
        // The digest agrees with the comparison.
        EXPECT_EQ(json_fingerprint(parse_ok(c.a)) == json_fingerprint(parse_ok(c.b)), c.equal)
            << c.a << " vs " << c.b;
    }
    // Json(5) is tagged signed and the parsed 5 unsigned, so the digest must not depend on that
    // tag.
    EXPECT_EQ(json_fingerprint(Json(5)), json_fingerprint(parse_ok("5")));
    // A signed 5 made in code and the parsed unsigned 5 are the same number.
    EXPECT_TRUE(json_equal(Json(5), parse_ok("5")));
    EXPECT_FALSE(json_equal(Json(5), Json(5.0)));
}

TEST(JsonObjects, KeysInByteOrderWhateverTheInsertion) {
    Json o = Json::object();
    // Keys that begin alike sort shorter first: retry, retry_wait, retry_wait_ms. "Z" (5A) comes
    // before the small letters, and "a\x7f" after "action" because 7F is above "c".
    for (const char* k : {"type", "한글", "key", "retry_wait_ms", "Z", "action", "retry", "retry_wait", "가",
                          "", "é", "a\x7f"}) {
        o[k] = 1;
    }
    EXPECT_EQ(json_write(o),
              "{\"\":1,\"Z\":1,\"action\":1,\"a\x7f\":1,\"key\":1,\"retry\":1,\"retry_wait\":1,"
              "\"retry_wait_ms\":1,\"type\":1,\"é\":1,\"가\":1,\"한글\":1}");
    // The same order comes back after a round trip through text.
    EXPECT_EQ(json_write(parse_ok(json_write_pretty(o))), json_write(o));
    // Keys compare as unsigned bytes: "~" (7E) < "한" (ED 95 9C) < U+FFFD (EF BF BD).
    Json k = Json::object();
    // The keys go in against the expected order. Compared as signed chars, ED and EF would be
    // negative and "~" would come last.
    k["\xEF\xBF\xBD"] = 1;
    k["한"] = 2;
    k["~"] = 3;
    EXPECT_EQ(json_write(k), "{\"~\":3,\"한\":2,\"\xEF\xBF\xBD\":1}");
}

TEST(JsonParse, RefusesWithParserText) {
    struct Case {
        const char* text;
        const char* detail_part;
    };
    const Case cases[] = {
        {"", "line 1, column 1"},
        {"[1,", "unexpected end of input"},
        {"{\"a\": 1} x", "expected end of input"},
        {"{\"a\" 1}", "line 1, column 6"},
        {"[1,\n2,\nx]", "line 3, column 1"},
        {"1e400", "number overflow"},
        {"\"\xff\"", "invalid string"},
        {"// c\n1", "line 1"},
        {"[1,]", "line 1"},
        {"\xEF\xBB\xBF{}", "line 1, column 1"},  // the readers drop one mark themselves
    };
    for (const auto& c : cases) {
        const auto r = json_parse(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_NE(r.error().detail.find(c.detail_part), std::string::npos)
            << c.text << ": " << r.error().detail;
        EXPECT_FALSE(r.error().message.empty());
        // The library starts its exception texts with an id in square brackets, which must not
        // reach the detail.
        EXPECT_EQ(r.error().detail.find("[json.exception"), std::string::npos);
    }
    EXPECT_TRUE(json_parse(" \n\t{\"a\": [1, {\"b\": null}]} \r\n").has_value());
}

TEST(JsonParse, NestingLimit) {
    // The brackets are balanced, so depth is the only thing the parser can object to.
    const auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    EXPECT_TRUE(json_parse(nested(127, '[', ']')).has_value());
    // 127 levels pass and the 128th is refused at the bracket that opens it, hence column 128 in
    // the detail.
    const auto deep = json_parse(nested(128, '[', ']'));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().detail, "recursion limit exceeded at line 1 column 128");

    std::string objects;
    // Objects count towards the same limit as arrays. A level takes five characters here, which
    // puts the 128th brace at column 636, so the check below looks for the message without a
    // position.
    for (int i = 0; i < 128; ++i) objects += "{\"[\":";
    objects += "1" + std::string(128, '}');
    const auto deep_objects = json_parse(objects);
    ASSERT_FALSE(deep_objects.has_value());
    EXPECT_NE(deep_objects.error().detail.find("recursion limit exceeded"), std::string::npos);

    // A syntax error before the deep part is reported as such.
    const auto early = json_parse("[x" + nested(200, '[', ']'));
    ASSERT_FALSE(early.has_value());
    EXPECT_EQ(early.error().detail.find("recursion"), std::string::npos);
}

// Joins n items with commas between head and tail: "[", "0", 3 and "]" give [0,0,0]. The reserve
// counts one byte more per item for its comma.
std::string repeated(std::string_view head, std::string_view item, std::size_t n, std::string_view tail) {
    std::string out(head);
    out.reserve(head.size() + n * (item.size() + 1) + tail.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i != 0) out += ',';
        out += item;
    }
    return out += tail;
}

TEST(JsonParse, TreeMemoryIsBoundedByTheText) {
    // Tiny values in the hundreds of thousands need over 20 bytes of tree per
    // byte of text; the parser stops before the tree outgrows its budget. An
    // array grows by doubling, holding its old and new room at once: one value
    // past a power of two takes three times the room of its values.
    constexpr std::size_t kPowerOfTwo = std::size_t{1} << 18;
    struct Case {
        const char* name;
        std::string text;
        bool fits;
    };
    // 262143 zeros fit and 262145 do not: the last one makes the array go from 262144 to 524288
    // places, 786432 at once for about 0.5 MB of text. A million numbers need 1572864 places at
    // their last growth, but for 2 MB of text, so they pass.
    const Case cases[] = {
        {"empty arrays", repeated("[", "[]", 400000, "]"), false},
        {"empty objects", repeated("{\"a\":[", "{}", 400000, "]}"), false},
        {"nested empty arrays", repeated("[", "[[]]", 250000, "]"), false},
        {"zeros one past a power of two", repeated("[", "0", kPowerOfTwo + 1, "]"), false},
        {"one-letter texts one past a power of two", repeated("[", R"("a")", kPowerOfTwo + 1, "]"), false},
        // What real collections hold stays well inside: key steps, short
        // table cells, numbers.
        {"key steps", repeated("[", R"({"key":"a","type":"key"})", 200000, "]"), true},
        {"one-letter cells", repeated("[", R"(["a","b","c","d"])", 200000, "]"), true},
        {"numbers", repeated("[", "1", 1000000, "]"), true},
        {"zeros one short of a power of two", repeated("[", "0", kPowerOfTwo - 1, "]"), true},
    };
    for (const auto& c : cases) {
        const auto r = json_parse(c.text);
        EXPECT_EQ(r.has_value(), c.fits) << c.name;
        if (!r) {
            EXPECT_EQ(r.error().message, "JSON 형식이 올바르지 않습니다.");
            // With position 0, rfind can match only at the start, so this is a test for a prefix.
            // The message is shared with syntax errors; the detail tells them apart.
            EXPECT_EQ(r.error().detail.rfind("the values need more than ", 0), 0U) << r.error().detail;
        }
    }
    // Small texts always have room.
    EXPECT_TRUE(json_parse(repeated("[", "[]", 1000, "]")).has_value());
}

TEST(JsonParse, ErrorTextsArePrintableWhateverTheBytes) {
    // The texts hold bytes that an error might quote: broken UTF-8, control characters, a raw line
    // break and a terminal colour sequence. C2 85 is valid UTF-8 for a control character, so a
    // check for valid UTF-8 alone would let it through.
    for (const std::string& text : {std::string("\"\xff\xfe"), std::string("[\x01]"), std::string("\"a\nb\""),
                                    std::string("[\x7f\xc2\x85]"), std::string("tru\x1b[31m")}) {
        const auto r = json_parse(text);
        ASSERT_FALSE(r.has_value());
        const std::string& d = r.error().detail;
        EXPECT_TRUE(utf8_valid(d)) << d;
        EXPECT_EQ(printable_text(d), d) << "control characters left in: " << d;
    }
}

TEST(JsonParse, UniqueKeysRefusesAKeyNamedTwiceInOneObject) {
    struct Case {
        const char* text;
        bool unique;
    };
    const Case cases[] = {
        {R"({"a":1,"b":2})", true},
        {R"({"a":1,"a":1})", false},
        {R"({"a":1,"\u0061":2})", false},  // the same key once decoded
        {R"({"x":{"a":1,"a":2}})", false},
        {R"({"items":[{"name":"a","rev":1},{"name":"b","rev":2,"name":"c"}]})", false},
        {R"([{"a":1},{"a":2}])", true},          // siblings may share keys
        {R"({"a":{"a":{"a":1}}})", true},        // and so may nested objects
        {R"({"a":{"b":1},"b":{"a":2}})", true},  // a closed object's keys are forgotten
        {R"({"A":1,"a":2})", true},
    };
    for (const auto& c : cases) {
        const auto r = json_parse_unique_keys(c.text);
        EXPECT_EQ(r.has_value(), c.unique) << c.text;
        if (!r) {
            EXPECT_EQ(r.error().message, "JSON 형식이 올바르지 않습니다.");
            EXPECT_NE(r.error().detail.find("given twice"), std::string::npos) << r.error().detail;
        }
        // The plain parser takes each of these texts, so a refusal above comes from the rule on
        // keys and not from the syntax.
        ASSERT_TRUE(json_parse(c.text).has_value()) << c.text;
    }
    // Without a repeated key both parsers have to build the same tree.
    EXPECT_EQ(json_parse_unique_keys(R"({"a":[1,{"b":null}],"c":"d"})").value(),
              json_parse(R"({"a":[1,{"b":null}],"c":"d"})").value());

    // The key quoted in the detail is made printable.
    const auto control = json_parse_unique_keys("{\"\\u001b[31m\":1,\"\\u001b[31m\":2}");
    ASSERT_FALSE(control.has_value());
    EXPECT_EQ(printable_text(control.error().detail), control.error().detail);

    // Nesting and memory stay bounded as for json_parse.
    EXPECT_FALSE(json_parse_unique_keys(std::string(200, '[') + std::string(200, ']')).has_value());
    // These objects have no keys at all, so the refusal can only be about room.
    const auto many = json_parse_unique_keys(repeated("{\"a\":[", "{}", 400000, "]}"));
    ASSERT_FALSE(many.has_value());
    EXPECT_EQ(many.error().detail.rfind("the values need more than ", 0), 0U) << many.error().detail;
}

TEST(JsonReaders, NeverThrowOnWrongTypes) {
    const Json o =
        parse_ok(R"({"s": " a ", "n": 5, "neg": -7, "f": 2.9, "nf": -2.9, "big": 18446744073709551615,
        "huge": 1e300, "nhuge": -1e300, "t": "12", "z": null, "b": true})");
    struct Case {
        const char* key;
        // Floats lose their fraction towards zero (2.9 gives 2, -2.9 gives -2) and numbers out of
        // range stop at the nearest limit. Other types, even the text "12", give 0, as a missing
        // key does, so 0 does not show whether the key was there.
        std::int64_t i64;
        // Texts come back with their blanks, as in " a "; other types and missing keys give an
        // empty text.
        const char* str;
    };
    const Case cases[] = {
        {"s", 0, " a "},
        {"n", 5, ""},
        {"neg", -7, ""},
        {"f", 2, ""},
        {"nf", -2, ""},
        {"big", std::numeric_limits<std::int64_t>::max(), ""},
        {"huge", std::numeric_limits<std::int64_t>::max(), ""},
        {"nhuge", std::numeric_limits<std::int64_t>::min(), ""},
        {"t", 0, "12"},
        {"z", 0, ""},
        {"b", 0, ""},
        {"absent", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_get_i64(o, c.key), c.i64) << c.key;
        EXPECT_EQ(json_get_str(o, c.key), c.str) << c.key;
    }
    // Not an object at all.
    for (const Json& v : {Json(), Json(3), Json::array({1}), Json("x")}) {
        EXPECT_EQ(json_find(v, "a"), nullptr);
        EXPECT_EQ(json_get_str(v, "a"), "");
        EXPECT_EQ(json_get_i64(v, "a"), 0);
        EXPECT_EQ(json_get_bool(v, "a"), std::nullopt);
    }
    EXPECT_EQ(json_get_bool(o, "b"), true);
    // Unlike the text and integer readers, this one gives no value for a wrong type, so a wrong
    // type can be told from a stored false.
    EXPECT_EQ(json_get_bool(o, "n"), std::nullopt);
    EXPECT_EQ(json_number_as_f64(o["n"]), 5.0);
    EXPECT_EQ(json_number_as_f64(o["t"]), std::nullopt);
}

TEST(JsonReaders, InvalidTypeTexts) {
    // Numbers are quoted in backquotes and texts in double quotes, while a map or null is named by
    // its kind alone. The float keeps its ".0" so that it cannot be taken for an integer.
    EXPECT_EQ(json_invalid_type_text(Json(1), "struct Macro"),
              "invalid type: integer `1`, expected struct Macro");
    EXPECT_EQ(json_invalid_type_text(Json(2.0), "a string"),
              "invalid type: floating point `2.0`, expected a string");
    EXPECT_EQ(json_invalid_type_text(Json("x"), "a sequence"),
              "invalid type: string \"x\", expected a sequence");
    EXPECT_EQ(json_invalid_type_text(Json::object(), "a sequence"), "invalid type: map, expected a sequence");
    EXPECT_EQ(json_invalid_type_text(Json(), "a string"), "invalid type: null, expected a string");
}

}  // namespace
}  // namespace tav
