/*
 * Runs check_block_pairs, blocks_balanced, find_block_end and can_insert_else over short lists of
 * step kinds, which steps_of turns into Json steps. The pairing test compares the stack of blocks
 * still open at the end of a list and holds blocks_balanced to the same result. The other two
 * tests ask about single indexes: where the block started there ends, and whether an "else" may go
 * there.
 */
#include "steps/blocks.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace tav {
namespace {

// Steps of the given kinds; "-" makes a step without "type", "#" one whose
// "type" is a number.
std::vector<Step> steps_of(std::initializer_list<const char*> kinds) {
    std::vector<Step> out;
    for (const char* k : kinds) {
        Step s = Json::object();
        // k is a char pointer, so == on it would compare addresses; the string_view compares the
        // characters.
        if (std::string_view(k) == "#") {
            s["type"] = json_int(3);
        } else if (std::string_view(k) != "-") {
            s["type"] = k;
        }
        out.push_back(std::move(s));
    }
    return out;
}

using Kinds = std::initializer_list<const char*>;

TEST(CheckBlockPairs, StacksAndViolations) {
    struct Case {
        Kinds kinds;
        // nullopt stands for a broken pairing. Otherwise the list holds the blocks still open,
        // outermost first, each as the end kind it waits for and whether its "else" has come.
        std::optional<std::vector<std::pair<std::string, bool>>> stack;
    };
    using S = std::vector<std::pair<std::string, bool>>;
    // An "else" belongs to the innermost open block, so one inside a loop breaks the pairing even
    // when an "if" is open around it. Steps whose kind is missing, a number or spelled "Else"
    // leave the stack alone.
    const Case cases[] = {
        {{}, S{}},
        {{"if_start", "else", "if_end"}, S{}},
        {{"if_start", "else", "else", "if_end"}, std::nullopt},
        {{"if_start", "loop_start", "else", "loop_end", "if_end"}, std::nullopt},
        {{"loop_start", "if_end"}, std::nullopt},
        {{"if_end"}, std::nullopt},
        {{"else"}, std::nullopt},
        {{"data_start", "else", "data_end"}, std::nullopt},
        {{"if_start", "loop_start"}, S{{"if_end", false}, {"loop_end", false}}},
        {{"if_start", "else"}, S{{"if_end", true}}},
        {{"if_start", "-", "#", "key", "Else", "if_end"}, S{}},
        {{"data_start", "if_start", "else", "if_end", "data_end", "loop_start"}, S{{"loop_end", false}}},
        {{"if_start", "if_end", "if_end"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto steps = steps_of(c.kinds);
        const auto stack = check_block_pairs(steps);
        ASSERT_EQ(stack.has_value(), c.stack.has_value())
            << testing::PrintToString(std::vector<const char*>(c.kinds));
        if (!stack) {
            EXPECT_FALSE(blocks_balanced(steps));
            continue;
        }
        ASSERT_EQ(stack->size(), c.stack->size());
        for (std::size_t i = 0; i < stack->size(); ++i) {
            EXPECT_EQ((*stack)[i].end_kind, (*c.stack)[i].first);
            EXPECT_EQ((*stack)[i].else_seen, (*c.stack)[i].second);
        }
        // A list that breaks no rule can still be unbalanced: "if_start", "loop_start" leaves two
        // blocks open.
        EXPECT_EQ(blocks_balanced(steps), stack->empty());
    }
}

TEST(FindBlockEnd, MatchesByDepth) {
    // From index 0 the depth is 1, then 2 at "if_start", 1 again at "if_end" and 0 at index 5.
    // Stopping at the first end step would give 4.
    const auto nested = steps_of({"loop_start", "if_start", "else", "key", "if_end", "loop_end"});
    EXPECT_EQ(find_block_end(nested, 0), 5u);
    EXPECT_EQ(find_block_end(nested, 1), 4u);
    EXPECT_EQ(find_block_end(nested, 2), std::nullopt);  // an "else"
    EXPECT_EQ(find_block_end(nested, 3), std::nullopt);  // a key step
    EXPECT_EQ(find_block_end(nested, 6), std::nullopt);
    EXPECT_EQ(find_block_end(steps_of({"loop_start", "key"}), 0), std::nullopt);
    // Kinds are not matched against each other.
    EXPECT_EQ(find_block_end(steps_of({"if_start", "loop_end"}), 0), 1u);
    EXPECT_EQ(find_block_end(steps_of({"data_start", "data_start", "data_end", "data_end"}), 0), 3u);
}

TEST(CanInsertElse, PositionsInsideIfBlocks) {
    struct Case {
        Kinds kinds;
        std::size_t position;
        std::size_t replaced;
        bool want;
    };
    // An initializer_list only refers to its elements, so these named lists must outlive the cases
    // that copy them.
    const Kinds simple = {"if_start", "key", "if_end"};
    const Kinds with_else = {"if_start", "key", "else", "key", "if_end"};
    const Kinds loop_inside = {"if_start", "loop_start", "key", "loop_end", "if_end"};
    // The "else" must fall directly inside a closed "if" that has no other: in loop_inside,
    // position 2 is within the loop and refused, while 4 is after it and allowed. Replaced steps
    // do not count, so with_else accepts position 2 when its own "else" is the one replaced.
    const Case cases[] = {
        {simple, 1, 0, true},
        {simple, 1, 1, true},
        {simple, 2, 0, true},
        {simple, 2, 1, false},  // replacing the "if_end" itself
        {simple, 0, 0, false},
        {simple, 3, 0, false},
        {with_else, 1, 0, false},
        {with_else, 1, 1, false},
        {with_else, 2, 1, true},  // editing the "else" in place
        {with_else, 3, 0, false},
        {loop_inside, 2, 0, false},
        {loop_inside, 4, 0, true},
        {loop_inside, 1, 0, true},
        {{"loop_start", "if_start", "key", "loop_end"}, 2, 0, false},
        {{"if_start", "key"}, 1, 0, false},
        {simple, 3, 1, false},  // past the list
        {simple, 9, 0, false},
    };
    for (const auto& c : cases) {
        const auto steps = steps_of(c.kinds);
        EXPECT_EQ(can_insert_else(steps, c.position, c.replaced), c.want)
            << testing::PrintToString(std::vector<const char*>(c.kinds)) << " at " << c.position
            << " replacing " << c.replaced;
    }
}

}  // namespace
}  // namespace tav
