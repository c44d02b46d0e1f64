/*
 * Runs JSON texts through macro_from_value and back through macro_to_value, and checks the helpers
 * that read and write a macro's properties. A Macro holds its name and steps apart from the
 * remaining keys, which stay together in properties; writing joins the three again under "name"
 * and "scripts". Most checks are tables of literals parsed with j, with the source JSON printed
 * when a row fails.
 */
#include "steps/macro.h"

#include <gtest/gtest.h>

#include "json_literal.h"

namespace tav {
namespace {

using test::j;

// One bad entry gives an error for the whole list, even when a good macro stands before it, as in
// the third row. A missing name or scripts is no error, but a null name is.
TEST(MacroFromValue, ShapeErrorsFailTheWholeList) {
    struct Case {
        const char* json;
        const char* detail;
    };
    const Case cases[] = {
        {"[1]", "invalid type: integer `1`, expected struct Macro"},
        {R"({"name": "a"})", "invalid type: map, expected a sequence"},
        {R"([{"name": "a"}, 1])", "invalid type: integer `1`, expected struct Macro"},
        {R"([{"name": 5}])", "invalid type: integer `5`, expected a string"},
        {R"([{"name": "a", "scripts": {}}])", "invalid type: map, expected a sequence"},
        {R"([{"name": "a", "scripts": [1]}])", "invalid type: integer `1`, expected a map"},
        {R"([{"name": null}])", "invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        const auto r = macro_from_value(j(c.json));
        // Stops the test here on unexpected success, because error() may only be read from a
        // result that holds no value.
        ASSERT_FALSE(r.has_value()) << c.json;
        EXPECT_EQ(r.error().detail, c.detail) << c.json;
        EXPECT_FALSE(r.error().message.empty());
    }
}

// Missing name and missing scripts both read as empty. Steps are not checked at this stage: an
// unknown type and an empty object are kept as they came, and 1.0 is not shortened to 1.
TEST(MacroFromValue, KeepsOrderStepsAndProperties) {
    const auto r = macro_from_value(j(R"([
        {"scripts": []},
        {"name": "a"},
        {"name": "b", "scripts": [{"type": "nope", "x": 1.0}, {}], "zeta": 1, "alpha": true}
    ])"));
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ((*r)[0].name, "");
    EXPECT_TRUE((*r)[0].steps.empty());
    EXPECT_EQ((*r)[1].name, "a");
    EXPECT_TRUE((*r)[1].steps.empty());
    const Macro& b = (*r)[2];
    ASSERT_EQ(b.steps.size(), 2u);
    EXPECT_TRUE(json_equal(b.steps[0], j(R"({"type": "nope", "x": 1.0})")));
    EXPECT_TRUE(json_equal(b.steps[1], Json::object()));
    // Keys come out in alphabetical order, so the name and scripts land among the other properties
    // instead of in front of them.
    EXPECT_EQ(json_write(macro_to_value(b)),
              R"({"alpha":true,"name":"b","scripts":[{"type":"nope","x":1.0},{}],"zeta":1})");
    EXPECT_TRUE(macro_from_value(j("[]"))->empty());
}

// A repeat_gap that is present hides gap even when it is unusable: "1" or null beside a gap of 3
// gives 0.0, not 3.0. The count must be an integer that fits in 64 signed bits, so 2.0, "3" and
// 9223372036854775808 all fall back to 1. Negative numbers and unknown on_error texts are returned
// unchanged.
TEST(MacroProperties, Readers) {
    struct Case {
        const char* props;
        std::int64_t repeat;
        double gap;
        bool infinite;
        const char* on_error;
    };
    const Case cases[] = {
        {R"({"repeat": 3, "repeat_gap": 1.5, "infinite": true, "on_error": "skip"})", 3, 1.5, true, "skip"},
        {R"({"repeat": -2, "repeat_gap": 2, "infinite": 1, "on_error": 0})", -2, 2.0, false, "stop"},
        {R"({"repeat": 0, "repeat_gap": "1", "gap": 3})", 0, 0.0, false, "stop"},
        {R"({"repeat": 2.0, "gap": 3})", 1, 3.0, false, "stop"},
        {R"({"repeat": "3", "gap": -1.5, "on_error": "later"})", 1, -1.5, false, "later"},
        {R"({"repeat": 9223372036854775808, "repeat_gap": null, "gap": 3})", 1, 0.0, false, "stop"},
        {R"({"repeat": 9223372036854775807})", 9223372036854775807, 0.0, false, "stop"},
        {"{}", 1, 0.0, false, "stop"},
    };
    for (const auto& c : cases) {
        const Json p = j(c.props);
        EXPECT_EQ(macro_repeat_count(p), c.repeat) << c.props;
        EXPECT_EQ(macro_repeat_gap(p), c.gap) << c.props;
        EXPECT_EQ(macro_infinite(p), c.infinite) << c.props;
        EXPECT_EQ(macro_on_error(p), c.on_error) << c.props;
    }
}

TEST(MacroProperties, NewMacroAndSetProperty) {
    Macro m = new_macro("새 매크로", {j(R"({"type": "delay"})"), j(R"({"type": "else"})")});
    EXPECT_EQ(json_write(m.properties), R"({"infinite":false,"repeat":1})");
    EXPECT_TRUE(json_equal(m.properties["repeat"], j("1")));
    EXPECT_EQ(m.steps.size(), 2u);
    // Set twice on purpose: the second call must replace the value, not add another entry.
    set_macro_property(m, "hotkey", Json("f8"));
    set_macro_property(m, "hotkey", Json("f9"));
    EXPECT_EQ(json_write(m.properties), R"({"hotkey":"f9","infinite":false,"repeat":1})");
    EXPECT_EQ(
        json_write(macro_to_value(m)),
        R"({"hotkey":"f9","infinite":false,"name":"새 매크로","repeat":1,"scripts":[{"type":"delay"},{"type":"else"}]})");
}

}  // namespace
}  // namespace tav
