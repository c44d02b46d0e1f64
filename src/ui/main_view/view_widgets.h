#pragma once
// Small drawing helpers the main view's modules share: a label that reports its text
// to the accessibility record, a line of items centred on a common height, and the
// right-to-left remainder of a line. Main thread, inside the frame.
#include <string_view>

#include "ui/imgui_inc.h"
#include "ui/theme/palette.h"
#include "ui/theme/response.h"

namespace tav::ui {

// A one-line label at the design size in the colour, reported as a text item.
Response view_text(std::string_view text, float design_size, Color colour);
// Its size, to place it before it is drawn.
ImVec2 view_text_size(std::string_view text, float design_size);

// The centred dim note of an empty list after `space` design points, reported as a text.
void empty_note(std::string_view text, float space);

// Items left to right, each centred vertically on a line `line_height` pixels high;
// with `wrap`, an item that does not fit what is left of the line starts the next one.
// The cursor ends below the last line.
class CenteredRow {
  public:
    CenteredRow(float line_height, bool wrap, float spacing);
    ~CenteredRow();
    CenteredRow(const CenteredRow&) = delete;
    CenteredRow& operator=(const CenteredRow&) = delete;

    // Places the cursor for the next item of `size`.
    void next(ImVec2 size);
    // The area from the cursor to the right edge on the current line.
    [[nodiscard]] ImRect rest_of_line() const;
    [[nodiscard]] float left_on_line() const;

  private:
    ImVec2 origin_;
    float right_;
    float line_height_;
    float spacing_;
    bool wrap_;
    float x_;
    float y_;
    bool first_ = true;
};

}  // namespace tav::ui
