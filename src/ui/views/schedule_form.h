#pragma once
// What the schedule view's "저장" turns its fields into: the time of day read and
// written again as "%H:%M", and the macro's schedule object. Pure; any thread.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "ui/main_app/view_kind.h"

namespace tav::ui {

// "9:5" → "09:05": hours 0 to 23 and minutes 0 to 59, one or two digits each, one ":"
// between them and nothing else; none when the text is not such a time.
std::optional<std::string> normalize_schedule_time(std::string_view text);

// The schedule object of the view's fields ("off" alone, else mode, time, every_min and
// an empty "last"), or the notice when a daily time cannot be read.
std::expected<Json, std::string> schedule_to_save(const view_kind::Schedule& view);

}  // namespace tav::ui
