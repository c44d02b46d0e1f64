#pragma once
// The overlay thread's decisions that need no window: how long to sleep, which
// badges a map shows, where a pointer counts on the virtual desktop and what a
// finished drag answers. Pure; the overlay thread.
#include <array>
#include <chrono>
#include <optional>

#include "engine/links.h"
#include "overlay/overlay_image.h"

namespace tav::overlay {

// How often the pointer is followed while something tracks it.
inline constexpr std::chrono::milliseconds kPollPeriod{30};

// The longest sleep before the next turn: none (until a message comes) when
// nothing is shown but a toast-free screen; the toast's remaining time; at
// most the poll period while text, badges or a selection follow the pointer.
std::optional<std::chrono::milliseconds> wait_limit(std::optional<std::chrono::nanoseconds> toast_remaining,
                                                    bool tracking_pointer);

// The "rec" and "turbo" badge colours of a map, absent where not shown.
std::array<std::optional<Rgb>, 2> badge_slots(const BadgeMap& badges);

// The point kept inside the desktop, both edges included.
ScreenPos clamp_to(const ScreenRect& desktop, ScreenPos point);

// The answer to a drag from anchor to end: the rectangle when it is at least
// 4 pixels each way, else cancelled.
SelectedRegion finish_drag(ScreenPos anchor, ScreenPos end);

}  // namespace tav::overlay
