#pragma once
// The contents of the main window's panels: run bar, status line, macro panel with its
// sync card and macro list, and the step area with the macro header, the step list, its
// rows, menus and tool bar. Drawn anew each frame from the MainApp fields; changes reach
// the engine only as queued jobs. Main thread, inside the frame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/main_app/main_app.h"

namespace tav::ui {

// --- Panels placed by the window's frame.
void show_run_bar_panel(MainApp& app);
void show_status_bar(MainApp& app);
void show_macro_panel(MainApp& app);
void show_step_area(MainApp& app);

// --- Run bar.
// Below this many design points of width the record and auto-fire buttons drop their
// key chips.
inline constexpr float kRunBarCompactWidth = 840;
void run_bar(MainApp& app, bool compact);

// --- Status line.
// How the engine's status text begins after a save.
inline constexpr std::string_view kSavedStatusPrefix = "저장됨: ";

// The text after the dot: the last status event's text, else the engine's, else "대기 중".
[[nodiscard]] std::string status_line_text(const MainApp& app);
// "저장하지 않은 매크로" or the file's name, with " · 바뀜" while there are unsaved changes.
[[nodiscard]] std::string file_status_text(const MainApp& app);
// Whether the file part is shown: signed in, or the preview unless it shows sign-in.
[[nodiscard]] bool file_status_shown(const MainApp& app, const std::optional<std::string>& preview);

// --- Macro panel.
// The panel's least width: its bottom bar's buttons side by side within their margins.
[[nodiscard]] float macro_panel_least_width();
void show_new_macro_bar(MainApp& app);
void show_macro_panel_body(MainApp& app, bool inside_scroll_area);
void show_sync_status(MainApp& app);
// The macro list's items whose names contain the search text, ignoring case.
[[nodiscard]] std::vector<MacroListItem> filtered_macro_items(const std::vector<MacroListItem>& items,
                                                              std::string_view search);
void show_macro_context_menu(MainApp& app, std::size_t macro_index, const MacroListItem& item);

// The sync card's chip: its text, whether it is drawn selected, and its tooltip.
struct SyncChip {
    std::string text;
    bool selected = false;
    std::string tooltip;
};
[[nodiscard]] SyncChip sync_chip(const MainApp& app);
// "{e-mail} · 마지막 동기화 {MM-DD HH:MM}" in local time, or "{e-mail} · 연결됨".
[[nodiscard]] std::string sync_account_line(const std::string& email, std::int64_t last_sync_ms);

// --- Step area.
void show_macro_header(MainApp& app, std::size_t macro_index, const SelectedMacroView& view);
void show_selected_macro(MainApp& app, bool macro_selected, std::size_t macro_index,
                         bool rows_drawn_directly);
void show_step_toolbar_panel(std::optional<std::size_t> macro, MainApp& app,
                             const std::vector<std::size_t>& rows, std::optional<std::size_t> single_row);
// The rows of the step list; only the rows in view are laid out and painted.
void show_step_rows(MainApp& app, std::size_t macro_index, const std::vector<StepRow>& rows);
void step_row(MainApp& app, std::size_t macro_index, std::size_t row_index, std::size_t row_count,
              const StepRow& row);
void show_step_context_menu(MainApp& app, std::size_t macro_index, std::size_t row, const StepRow& step);

// The add-step palette: a step kind and its label, in the order shown.
struct PaletteEntry {
    const char* kind;
    const char* label;
};
extern const PaletteEntry add_step_palette[14];

// The step list's short name of a step kind; an unknown kind is shown as it is.
[[nodiscard]] std::string step_kind_label(std::string_view kind);
// The description, with "  ·  " and the memo when there is one.
[[nodiscard]] std::string step_full_text(const StepRow& row);

}  // namespace tav::ui
