#pragma once
// What two lists have in common at their ends: after an edit, the items it left alone
// before and after the place it changed.
#include <algorithm>
#include <cstddef>

namespace tav {

struct CommonEnds {
    std::size_t front = 0;  // items the same from the start
    std::size_t back = 0;   // then items the same from the end, never overlapping the front
};

// `same(i, j)` compares item i of the first list (of `a` items) with item j of the
// second (of `b` items). front + back is at most the shorter length.
template <class Same>
CommonEnds common_ends(std::size_t a, std::size_t b, Same same) {
    const std::size_t n = std::min(a, b);
    CommonEnds ends;
    while (ends.front < n && same(ends.front, ends.front)) ++ends.front;
    while (ends.back < n - ends.front && same(a - 1 - ends.back, b - 1 - ends.back)) ++ends.back;
    return ends;
}

}  // namespace tav
