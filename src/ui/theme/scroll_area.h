#pragma once
// Scroll areas with the theme's thin solid bars: 4 design points wide beside the
// content, invisible until the pointer is over the area. UI thread, inside a frame.
#include <cmath>
#include <string_view>
#include <utility>

#include "ui/imgui_inc.h"

namespace tav::ui {

// A scroll area as the caller configures it; sizes in the toolkit's pixels.
struct ScrollArea {
    std::string_view id;
    bool vertical = true;
    bool horizontal = false;
    // Shrink to the content when it is smaller than the space there is.
    bool auto_shrink_width = true;
    bool auto_shrink_height = true;
    float max_width = INFINITY;
    float max_height = INFINITY;
};

// The themed scroll style (design points unless noted), as the bars are drawn.
struct ThemedScrollStyle {
    static constexpr float bar_width = 4;
    static constexpr float inner_margin = 4;
    static constexpr float outer_margin = 0;
    static constexpr float handle_min_length = 12;                      // points, not scaled
    static constexpr float background_opacity[3] = {0.0f, 0.4f, 0.7f};  // rest, active, dragged
    static constexpr float handle_opacity[3] = {0.0f, 0.6f, 1.0f};
};

// Opens the area with the themed bars; the content inside draws with the caller's
// visuals. Closes it when it goes out of scope.
class ThemedScrollScope {
  public:
    explicit ThemedScrollScope(const ScrollArea& area);
    ~ThemedScrollScope();
    ThemedScrollScope(const ThemedScrollScope&) = delete;
    ThemedScrollScope& operator=(const ThemedScrollScope&) = delete;

  private:
    ImGuiID storage_key_ = 0;
};

// Shows `content` in the themed scroll area and returns what it returns.
template <class F>
decltype(auto) show_themed_scroll_area(const ScrollArea& area, F&& content) {
    ThemedScrollScope scope(area);
    return std::forward<F>(content)();
}

}  // namespace tav::ui
