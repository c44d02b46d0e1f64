#pragma once
// What the tray icon's menu shows and what its entries mean, apart from the
// notification area itself: the macro entries (first eight, cut and escaped
// labels, ids that carry the macro's place in the list), the status dot of
// each state and the command behind each item id. Pure; the tray thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/links.h"

namespace tav::tray {

inline constexpr std::size_t kMenuMacros = 8;
inline constexpr std::size_t kLabelChars = 28;

// "tavrune v{version}": the tooltip until the engine's first status.
std::string start_tooltip();

// The name's first 28 characters with every "&" doubled, so the menu shows it
// instead of underlining the next letter.
std::string menu_label(std::string_view name);

// "run:{index}:{name}": the entry's own macro, not the first of its name.
std::string run_item_id(std::size_t index, std::string_view name);

struct MacroEntry {
    std::string id;
    std::string label;
    friend bool operator==(const MacroEntry&, const MacroEntry&) = default;
};

// The entries of the first eight names, in list order.
std::vector<MacroEntry> macro_entries(const std::vector<std::string>& names);

// The first eight names: what the submenu shows for a list.
std::vector<std::string> shown_names(const std::vector<std::string>& names);

// The command of a chosen menu item; none for ids that mean nothing (the
// submenu itself, the separator).
std::optional<TrayCommand> command_for_item(std::string_view id);

// The icon's status-dot word for a state: green while running, red with
// auto-fire, none otherwise.
std::uint32_t dot_word(std::string_view state);

// The "연타" check after a state change; none leaves it as it is (a run does
// not say whether auto-fire is on).
std::optional<bool> turbo_check(std::string_view state);

}  // namespace tav::tray
