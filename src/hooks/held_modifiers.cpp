#include "hooks/held_modifiers.h"

#include <iterator>

#include "hooks/hook_event.h"
#include "input/key_names.h"

namespace tav {

namespace {

std::uint8_t group_bit_of_key(std::string_view name) {
    const auto group = modifier_group(name);
    return group ? modifier_group_bit(*group) : 0;
}

}  // namespace

std::optional<std::uint8_t> HeldModifiers::on_key(std::string_view name, bool down, bool injected,
                                                  std::uint8_t keyboard) {
    const std::uint8_t own_bit = group_bit_of_key(name);
    if (injected) {
        injected_since_ |= own_bit;
        return std::nullopt;
    }
    if (own_bit != 0) {
        injected_since_ &= static_cast<std::uint8_t>(~own_bit);
        if (down) {
            held_.emplace(name);
        } else if (const auto it = held_.find(name); it != held_.end()) {
            held_.erase(it);
        }
    }
    if (!down) return std::nullopt;

    std::uint8_t held = 0;
    for (const auto& key : held_) held |= group_bit_of_key(key);
    // A key-up can miss the hooks (released while a window of higher rights
    // had the focus); the keyboard then shows the group up while it looks held
    // here. That evidence counts only where no synthesised input touched the
    // group since, and never for the key going down now (the keyboard state
    // at the hook does not hold it yet).
    const auto missed = static_cast<std::uint8_t>(held & ~keyboard & ~injected_since_ & ~own_bit);
    if (missed != 0) {
        for (auto it = held_.begin(); it != held_.end();) {
            it = (group_bit_of_key(*it) & missed) != 0 ? held_.erase(it) : std::next(it);
        }
        held = static_cast<std::uint8_t>(held & ~missed);
    }
    return held;
}

}  // namespace tav
