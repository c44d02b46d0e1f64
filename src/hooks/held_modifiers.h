#pragma once
// The modifier keys the user physically holds, followed in input order from
// the key events the translator forwards. Owned by the key translator thread.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tav {

class HeldModifiers {
  public:
    // Takes one key event (its name as the translator gave it). For a key-down
    // the user typed, gives the modifier groups (kMod* bits) held as it went
    // down; none for injected keys and key-ups. `keyboard` is the keyboard's
    // own state at the hook (kMod* bits, synthesised input included).
    std::optional<std::uint8_t> on_key(std::string_view name, bool down, bool injected,
                                       std::uint8_t keyboard);

  private:
    std::set<std::string, std::less<>> held_;  // modifier keys down by the user, by name
    // Groups whose keys synthesised input has pressed or released since the
    // user last did: the keyboard's state of such a group tells what a macro
    // did, not what the user holds.
    std::uint8_t injected_since_ = 0;
};

}  // namespace tav
