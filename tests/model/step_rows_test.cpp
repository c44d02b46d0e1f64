/*
 * Checks how a flat list of steps becomes display rows, each with an indent depth, a description
 * and failed or running marks. Depth is worked out from the block kinds in list order, so
 * build_step_rows needs the whole list; the two helpers build short lists and strip rows down to
 * their depths for comparison.
 */
#include "steps/step_rows.h"

#include <gtest/gtest.h>

#include "steps/describe.h"

namespace tav {
namespace {

std::vector<Step> steps_of_kinds(std::initializer_list<const char*> kinds) {
    std::vector<Step> out;
    for (const char* k : kinds) {
        Step s = Json::object();
        // An empty string stands for a step with no "type" key at all, which is different from an
        // empty type.
        if (*k != '\0') s["type"] = k;
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<std::size_t> depths(const std::vector<StepRow>& rows) {
    std::vector<std::size_t> out;
    for (const auto& r : rows) out.push_back(r.depth);
    return out;
}

TEST(StepRows, Depths) {
    struct Case {
        std::initializer_list<const char*> kinds;
        std::vector<std::size_t> depths;
    };
    // An opening kind indents what follows, a closing kind steps back first, and else does both:
    // it sits level with its if_start and indents its branch. A stray if_end stays at 0 instead of
    // going negative, an unclosed block indents to the end, and unknown kinds such as "Key" change
    // nothing.
    const Case cases[] = {
        {{"loop_start", "key", "if_start", "delay", "else", "delay", "if_end", "loop_end"},
         {0, 1, 1, 2, 1, 2, 1, 0}},
        {{"if_end", "key"}, {0, 0}},
        {{"data_start", "key", "", "Key"}, {0, 1, 1, 1}},
        {{"else", "else", "key"}, {0, 0, 1}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(depths(build_step_rows(steps_of_kinds(c.kinds), std::nullopt, std::nullopt)), c.depths);
    }
}

TEST(StepRows, FieldsAndMarkers) {
    std::vector<Step> steps = {
        json_parse(R"({"type": "delay", "sec": 1.0, "memo": " 메모 ", "off": 1})").value(),
        json_parse(R"({"memo": 5, "off": "yes"})").value(),
        json_parse(R"({"type": "key", "key": "a", "off": 0})").value(),
        json_parse(R"({"type": 3, "off": ""})").value(),
    };
    // Both marks fall on row 2, so a row can be failed and running at once.
    const auto rows = build_step_rows(steps, 2, 2);
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].index, i);
        EXPECT_EQ(rows[i].description, describe_step(steps[i]));
        EXPECT_EQ(rows[i].failed, i == 2);
        EXPECT_EQ(rows[i].running, i == 2);
    }
    EXPECT_EQ(rows[0].kind, "delay");
    EXPECT_EQ(rows[0].memo, " 메모 ");
    EXPECT_TRUE(rows[0].off);
    EXPECT_EQ(rows[1].kind, "");
    EXPECT_EQ(rows[1].memo, "");
    EXPECT_TRUE(rows[1].off);
    EXPECT_FALSE(rows[2].off);
    EXPECT_EQ(rows[3].kind, "");
    EXPECT_FALSE(rows[3].off);

    // Different positions show which argument is which: the second marks the failed row, the third
    // the running one.
    const auto other = build_step_rows(steps, 0, 3);
    EXPECT_TRUE(other[0].failed);
    EXPECT_FALSE(other[0].running);
    EXPECT_TRUE(other[3].running);
    for (const auto& r : build_step_rows(steps, std::nullopt, std::nullopt)) {
        EXPECT_FALSE(r.failed);
        EXPECT_FALSE(r.running);
    }
}

}  // namespace
}  // namespace tav
