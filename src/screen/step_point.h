#pragma once
// Turns the point keys of a mouse, wait_pixel or pixel-condition step into a
// screen point: the cursor ("here"), screen coordinates, or coordinates
// relative to a window named by title. Desktop queries go through a seam
// filled by the Win32 layer; run thread and engine.
#include <optional>
#include <string_view>

#include "core/error.h"
#include "screen/screen_capture.h"
#include "steps/step.h"

namespace tav {

// What a step point needs to know about the desktop.
class PointLookup {
  public:
    virtual ~PointLookup() = default;
    // The cursor position; none when it cannot be read.
    [[nodiscard]] virtual std::optional<ScreenPoint> cursor_position() = 0;
    // Top-left corner of the outer rectangle of the frontmost window whose
    // title matches (whole and exact, or containing `title` without regard to
    // case); none when no window matches or its rectangle cannot be read.
    [[nodiscard]] virtual std::optional<ScreenPoint> window_top_left(std::string_view title, bool exact) = 0;
};

// "here" true: the cursor, (0, 0) when unreadable, nothing else read.
// Otherwise "x" and "y" as whole numbers (0 when absent or not numbers; the
// low 32 bits count), moved by the window's top-left when "win" is a
// non-empty text ("win_exact" asks for the exact title). A missing window or a
// sum beyond 32 bits gives "기준 창을 찾을 수 없습니다: {}" with the title.
[[nodiscard]] Result<ScreenPoint> resolve_step_point(const Step& step, PointLookup& desktop);

}  // namespace tav
