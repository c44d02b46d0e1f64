/*
 * Halves the spare room on each axis, counting negative room as zero so the top-left corner stays
 * inside.
 */
#include "ui/settings/window_centre.h"

#include <algorithm>

namespace tav::ui {

ImVec2 centred_window_position(const ImRect& work_area, ImVec2 outer_size) {
    const ImVec2 room = work_area.GetSize() - outer_size;
    return ImVec2(work_area.Min.x + std::max(room.x / 2, 0.0f), work_area.Min.y + std::max(room.y / 2, 0.0f));
}

}  // namespace tav::ui
