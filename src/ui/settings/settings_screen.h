#pragma once
// The settings screen in place of the macro panel and the main view: the header with its
// close button, the list of the six pages and the selected page's card, whose rows lie
// in a grid of one or two columns. Main thread, inside the frame.
#include <array>
#include <cstddef>
#include <string_view>

#include "ui/main_app/main_app.h"

namespace tav::ui {

// The pages in the order of the page list; MainApp::settings_page holds the index.
enum class SettingsPage : std::size_t { Hotkeys = 0, Run, Turbo, Other, File, Tools };

inline constexpr std::array<std::string_view, 6> kSettingsPageLabels = {"단축키", "실행", "연타",
                                                                        "기타",   "파일", "도구"};
inline constexpr std::array<std::size_t, 6> kSettingsPageRows = {7, 6, 4, 5, 8, 10};

// A body at least this wide (design points) lays the rows out in two columns.
inline constexpr float kTwoColumnsFrom = 860;
// The card never grows wider than this (design points).
inline constexpr float kSettingsMaxWidth = 1240;

// Columns of the grid for an available width in design points.
[[nodiscard]] int settings_columns(float available_design_points);

// The page shown for a stored index; an index past the list shows the first page.
[[nodiscard]] SettingsPage settings_page_of(std::size_t stored);

void draw_settings_header(MainApp& app);
void draw_settings_page_list(MainApp& app);
void draw_settings_body(MainApp& app);

}  // namespace tav::ui
