#pragma once
// The few layouts Dear ImGui 1.86 lacks and the screens use: panels that carve up the
// window, frames drawn behind their content, child areas inside a window, rows laid out
// from the right, and rows that wrap. UI thread, inside a frame.
#include "ui/imgui_inc.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

// Panels over the main viewport: bars along the top and bottom, side panels, and the
// central panel in what is left. Each panel is a window of its own with the frame's
// fill and margins; end each opened panel with end_panel().
class PanelLayout {
  public:
    PanelLayout();

    void begin_top(const char* id, float height, const Frame& frame);
    void begin_bottom(const char* id, float height, const Frame& frame);
    void begin_left(const char* id, float width, const Frame& frame);
    void begin_right(const char* id, float width, const Frame& frame);
    void begin_central(const char* id, const Frame& frame);
    static void end_panel();

    // What is not yet covered by a panel.
    [[nodiscard]] const ImRect& remaining() const { return remaining_; }

  private:
    void begin(const char* id, const ImRect& rect, const Frame& frame);
    ImRect remaining_;
};

// The frame's fill behind everything drawn in the scope, the content inset by the
// frame's margins; the whole frame is one item of the layout.
class FrameScope {
  public:
    explicit FrameScope(const Frame& frame);
    ~FrameScope();
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

  private:
    Frame frame_;
    ImDrawListSplitter splitter_;
    ImVec2 start_;
    float saved_work_max_x_ = 0;
    float saved_content_max_x_ = 0;
};

// A rectangle of the current window laid out on its own: items start at its top left
// corner, wrap at its right edge and are clipped to it. Lives in the same window, so
// overlapping items of the window keep their order.
class ChildArea {
  public:
    explicit ChildArea(const ImRect& rect);
    ~ChildArea();
    ChildArea(const ChildArea&) = delete;
    ChildArea& operator=(const ChildArea&) = delete;

  private:
    ImVec2 saved_cursor_;
    ImVec2 saved_max_pos_;
    ImRect saved_work_;
    ImRect saved_content_;
    ImVec2 saved_line_start_;
    float saved_line_height_ = 0;
};

// Items from the right edge of `area` leftwards, each centred vertically in it.
class RightToLeft {
  public:
    RightToLeft(const ImRect& area, float spacing);
    // Puts the cursor where an item of `size` goes next and gives the next shared
    // widget that width.
    void next(ImVec2 size);
    // The left edge of the items placed so far.
    [[nodiscard]] float left() const { return right_; }

  private:
    ImRect area_;
    float spacing_;
    float right_;
    bool first_ = true;
};

// Moves the cursor right so that a row `width` pixels wide starts in the middle of the
// width still available, by half the room left over taken at 1/32 point; never left,
// and not at all where the available width is unbounded.
void centre_row(float width);

// Items left to right that move to a new row when the next one does not fit.
class WrapRow {
  public:
    // Before adding an item `width` wide.
    void next(float width);

  private:
    bool first_ = true;
};

}  // namespace tav::ui
