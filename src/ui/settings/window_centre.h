#pragma once
// Where the main window goes when the user asks to centre it: the middle of the work
// area of the monitor it is on. Pure; any thread.
#include "ui/imgui_inc.h"

namespace tav::ui {

// The outer top-left corner that centres a window of `outer_size` in `work_area`
// (screen pixels; secondary monitors may lie at negative coordinates). A window larger
// than the area on an axis goes to the area's edge on that axis.
[[nodiscard]] ImVec2 centred_window_position(const ImRect& work_area, ImVec2 outer_size);

}  // namespace tav::ui
