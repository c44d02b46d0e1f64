/*
 * Translates macro names into menu entries and chosen item ids back into commands, and maps engine
 * state names to a dot word and a check mark. macro_entries cuts the list and gives each name an
 * id and a label; command_for_item later takes such an id apart again, so the format in
 * run_item_id and the parsing there must change together. Nothing is kept between calls.
 */
#include "tray/tray_menu.h"

#include <algorithm>
#include <charconv>

#include "core/utf8.h"

namespace tav::tray {

std::string start_tooltip() {
    return std::string("tavrune v") + TAV_VERSION;
}

std::string menu_label(std::string_view name) {
    // Cut before doubling, so an "&" counts once towards the limit: 28 of them give a label of 56
    // characters.
    const std::string_view cut = utf8_truncate_chars(name, kLabelChars);
    std::string label;
    label.reserve(cut.size());
    for (const char c : cut) {
        label.push_back(c);
        if (c == '&') label.push_back('&');
    }
    return label;
}

std::string run_item_id(std::size_t index, std::string_view name) {
    return "run:" + std::to_string(index) + ":" + std::string(name);
}

std::vector<std::string> shown_names(const std::vector<std::string>& names) {
    const std::size_t n = std::min(names.size(), kMenuMacros);
    return {names.begin(), names.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::vector<MacroEntry> macro_entries(const std::vector<std::string>& names) {
    std::vector<MacroEntry> entries;
    const std::vector<std::string> shown = shown_names(names);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        entries.push_back({run_item_id(i, shown[i]), menu_label(shown[i])});
    }
    return entries;
}

// Only the first colon after the index separates, so a name may contain colons: "run:3:a:b" gives
// index 3 and the name "a:b". The index is not compared with any list here.
std::optional<TrayCommand> command_for_item(std::string_view id) {
    if (id == "show") return tray_cmd::Show{};
    if (id == "stop") return tray_cmd::Stop{};
    if (id == "quit") return tray_cmd::Quit{};
    if (id == "turbo") return tray_cmd::ToggleTurbo{};
    if (!id.starts_with("run:")) return std::nullopt;
    id.remove_prefix(4);
    const std::size_t colon = id.find(':');
    std::size_t index = 0;
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const auto [end, ec] = std::from_chars(id.data(), id.data() + colon, index);
    // The number must reach right up to the colon, so "run:3x:a" gives no command, and neither
    // does an index too large for size_t.
    if (ec != std::errc{} || end != id.data() + colon) return std::nullopt;
    return tray_cmd::RunMacro{index, std::string(id.substr(colon + 1))};
}

std::uint32_t dot_word(std::string_view state) {
    if (state == "running") return 0x99D33401u;
    if (state == "turbo") return 0x6A6AF001u;
    return 0;
}

std::optional<bool> turbo_check(std::string_view state) {
    if (state == "running") return std::nullopt;
    return state == "turbo";
}

}  // namespace tav::tray
