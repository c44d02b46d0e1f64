#pragma once
// JSON written out in the model tests, parsed; a text that does not parse fails the test
// and gives null.
#include <gtest/gtest.h>

#include <string_view>

#include "core/json.h"

namespace tav::test {

inline Json j(std::string_view text) {
    auto r = json_parse(text);
    EXPECT_TRUE(r.has_value()) << text;
    return r ? *r : Json();
}

}  // namespace tav::test
