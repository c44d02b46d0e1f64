/*
 * Pure helpers that turn the overlay loop's state into plain answers: a sleep limit, the badge
 * colours, a pointer kept on the desktop and the rectangle of a drag.
 */
#include "overlay/overlay_logic.h"

#include <algorithm>

namespace tav::overlay {

std::optional<std::chrono::milliseconds> wait_limit(std::optional<std::chrono::nanoseconds> toast_remaining,
                                                    bool tracking_pointer) {
    using std::chrono::milliseconds;
    std::optional<milliseconds> toast;
    if (toast_remaining) {
        // Rounded up, so the wake comes at or after the deadline, not just before it.
        const auto ns = std::max(*toast_remaining, std::chrono::nanoseconds::zero());
        // An overdue toast was raised to zero, so it gives a wait of 0 ms; 1.2 ms left gives 2 ms.
        toast = std::chrono::ceil<milliseconds>(ns);
    }
    if (!tracking_pointer) return toast;
    return toast ? std::min(*toast, kPollPeriod) : kPollPeriod;
}

std::array<std::optional<Rgb>, 2> badge_slots(const BadgeMap& badges) {
    std::array<std::optional<Rgb>, 2> slots;
    const char* const keys[] = {"rec", "turbo"};
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const auto it = badges.find(keys[i]);
        // A state that badge_colour does not know leaves the slot empty, just like a missing key.
        if (it != badges.end()) slots[i] = badge_colour(keys[i], it->second);
    }
    return slots;
}

ScreenPos clamp_to(const ScreenRect& desktop, ScreenPos point) {
    // std::clamp needs low <= high; the inner max keeps that true for an inverted rectangle.
    return {std::clamp(point.x, desktop.left, std::max(desktop.left, desktop.right)),
            std::clamp(point.y, desktop.top, std::max(desktop.top, desktop.bottom))};
}

SelectedRegion finish_drag(ScreenPos anchor, ScreenPos end) {
    SelectedRegion region;
    region.left = std::min(anchor.x, end.x);
    region.right = std::max(anchor.x, end.x);
    region.top = std::min(anchor.y, end.y);
    region.bottom = std::max(anchor.y, end.y);
    // (50, 20) to (10, 23) gives 40 × 3, so it is cancelled.
    region.ok = region.right - region.left >= 4 && region.bottom - region.top >= 4;
    if (!region.ok) region = SelectedRegion{};
    return region;
}

}  // namespace tav::overlay
