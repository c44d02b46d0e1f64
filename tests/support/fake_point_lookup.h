#pragma once
// Cursor and windows held in memory behind the PointLookup seam; every window
// query is recorded.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screen/step_point.h"

namespace tav::test {

class FakePointLookup final : public PointLookup {
  public:
    struct Window {
        std::string title;
        ScreenPoint top_left;
    };

    std::optional<ScreenPoint> cursor_position() override { return cursor; }

    // Exact titles only, unless a query is not exact: then a plain (ASCII
    // case-sensitive) substring test is close enough for the tests that use it.
    std::optional<ScreenPoint> window_top_left(std::string_view title, bool exact) override {
        queries.emplace_back(std::string(title), exact);
        for (const auto& w : windows) {
            if (exact ? w.title == title : w.title.find(title) != std::string::npos) return w.top_left;
        }
        return std::nullopt;
    }

    std::optional<ScreenPoint> cursor;
    std::vector<Window> windows;
    std::vector<std::pair<std::string, bool>> queries;
};

}  // namespace tav::test
