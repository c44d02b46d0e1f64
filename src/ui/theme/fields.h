#pragma once
// Input fields, list helpers and the one-line elided text every screen shares: text and
// number fields with a visible outline and the focus ring, the monospace code area, the
// message of an empty list, and keyboard navigation and focus for list rows. Sizes are
// design points. UI thread, inside a frame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "ui/theme/palette.h"
#include "ui/theme/response.h"
#include "ui/theme/style.h"

struct ImGuiInputTextCallbackData;

namespace tav::ui {

// A single-line text edit as the caller configures it.
struct TextEdit {
    std::string_view id;  // unique in the window
    std::string* text = nullptr;
    std::string_view hint;
    ImGuiInputTextFlags flags = 0;
};

// A number dragged or typed, as the caller configures it.
struct NumberField {
    std::string_view id;
    std::variant<int*, std::int64_t*, double*> value;
    double min = 0;
    double max = 0;  // min == max: unbounded
    float speed = 1;
    const char* format = nullptr;  // the toolkit's default for the type when null
};

// The field outline (#68686F at rest and hovered) for the scope, put back afterwards.
class FieldOutlineScope {
  public:
    FieldOutlineScope();
    ~FieldOutlineScope();
    FieldOutlineScope(const FieldOutlineScope&) = delete;
    FieldOutlineScope& operator=(const FieldOutlineScope&) = delete;

  private:
    WidgetVisuals inactive_;
    WidgetVisuals hovered_;
};

// A text field of exactly `width` pixels × 32 design points, its text centred vertically.
Response themed_text_field(const TextEdit& edit, float width);

// The format that shows `value` with as many decimals as it holds, one to three: a
// drag rounds to the shown decimals, so the value keeps its precision.
[[nodiscard]] const char* decimals_format(double value);

// A number field of exactly `width` pixels × 32 design points.
Response themed_number_field(const NumberField& field, float width);

// A multi-line monospace edit of min(560 design points, available width) × 128.
Response themed_code_area(std::string& text);

// The toolkit's input-text resize callback for a std::string given as its user data
// (with ImGuiInputTextFlags_CallbackResize): the string grows with what is typed.
int resize_string(ImGuiInputTextCallbackData* data);

// The centred dim message of an empty list, after a gap of `top_space` design points.
void empty_state_message(std::string_view text, float top_space);

// The width of a combo box `height` high that shows a choice `text_width` wide whole:
// the toolkit draws it after the frame padding and clips it at the arrow, a square as
// high as the box.
float combo_width_for(float text_width, float height);

// One line of `text` in the rectangle, ending with "…" when it does not fit; painted at
// the left edge, centred vertically. Takes no layout space.
void elide_text_to_width(const ImRect& rect, std::string_view text, FontId font, Color colour);

// For the focused row of a list: Up, Down, Home and End (with Shift for ranges) give the
// new row index and whether Shift was held; the arrows keep reaching the row.
std::optional<std::pair<std::size_t, bool>> list_keyboard_navigation(const Response& row, std::size_t index,
                                                                     std::size_t count);

// Enter or Space on the focused row of a list: the keyboard's click. The toolkit's own
// activation does not reach a row that got the focus from a click or a keyboard move.
bool list_row_activated(const Response& row);

// Gives the row keyboard focus (the arrows then stay with it) and asks for a repaint.
void focus_list_row(ImGuiID row_id);

// A key press in this frame that no shared widget has taken yet; `consume` takes it.
bool key_pressed(int key, bool consume);

}  // namespace tav::ui
