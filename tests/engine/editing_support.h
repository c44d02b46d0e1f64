#pragma once
// Small builders for the editing tests: macros from JSON text, the macro
// list as one comparable JSON value, and the labels on the undo stack.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "engine/engine.h"
#include "steps/macro.h"

namespace tav::test {

inline Json json_of(std::string_view text) {
    auto v = json_parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : Json();
}

inline std::vector<Step> steps_of(std::string_view json_array) {
    std::vector<Step> steps;
    for (const auto& s : json_of(json_array)) steps.push_back(s);
    return steps;
}

inline Macro macro_of(std::string name, std::string_view json_array) {
    return new_macro(std::move(name), steps_of(json_array));
}

// n delay steps with "sec" 0, 1, 2, ... so that rows can be told apart.
inline Macro numbered_macro(std::string name, std::size_t n) {
    std::vector<Step> steps;
    for (std::size_t i = 0; i < n; ++i)
        steps.push_back(Json{{"type", "delay"}, {"sec", json_float(double(i))}});
    return new_macro(std::move(name), std::move(steps));
}

inline Json macros_json(const std::vector<Macro>& macros) {
    Json out = Json::array();
    for (const auto& m : macros) out.push_back(macro_to_value(m));
    return out;
}

inline std::vector<std::string> undo_labels(const Engine& engine) {
    std::vector<std::string> out;
    for (const auto& e : engine.undo_stack) out.push_back(e.label);
    return out;
}

inline std::vector<std::string> kinds(const std::vector<Step>& steps) {
    std::vector<std::string> out;
    for (const auto& s : steps) out.emplace_back(step_kind(s));
    return out;
}

}  // namespace tav::test
