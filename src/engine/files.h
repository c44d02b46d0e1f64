#pragma once
// The engine's files: the macro folder, saving and opening macro files, the
// recent list, the snippets file, the outcomes of the window's file dialogs
// (macro export and import, table results, settings export and import) and
// the questions they ask. Every operation runs with the engine lock held.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "engine/engine.h"
#include "runner/run_context.h"
#include "steps/step.h"

namespace tav {

using SnippetMap = std::map<std::string, std::vector<Step>>;

// --- Macro folder and saving.

// The macro folder, created when missing: the setting "macro_dir" (trimmed)
// or "매크로" in the data folder; else "tavrune" in the user's Documents
// folder; else the data folder itself. Never fails, says nothing.
std::filesystem::path macro_folder(const Engine& engine);

// The same choice with the Documents folder given (none: not known).
std::filesystem::path choose_macro_folder(std::string_view macro_dir, const std::filesystem::path& data_dir,
                                          const std::optional<std::filesystem::path>& documents);

// The name a first save gives the collection in the macro folder.
inline constexpr std::string_view kDefaultMacroFileName = "내 매크로.tvr";

// Saves to the current file, or to a free "내 매크로" name in the macro
// folder. None on success, else the text for the user. A collection without
// macros and without a file is not written: an empty file would only stand in
// the way of the account's own file on the next PC.
std::optional<std::string> save_macros(Engine& engine);

// Saves under the path, kept inside the macro folder. A failed write changes
// nothing in the engine.
std::optional<std::string> save_macros_as(Engine& engine, const std::filesystem::path& path);

// Puts the path first in the recent list (at most five, no path twice, no
// entry whose file is gone).
void remember_recent_file(Engine& engine, const std::filesystem::path& path);

// --- Opening.

// Opens a macro file as the current collection (copied into the macro folder
// first when it lies elsewhere, and only when it reads). Unsaved changes are saved first; an
// unreadable file with backups leads to the backup offer. None on success.
std::optional<std::string> import_macro_file(Engine& engine, const std::filesystem::path& path);

// Opens the macro file named on the command line at start; the reason it
// could not be opened reaches the user as a status message.
void open_command_line_file(Engine& engine, const std::filesystem::path& path);

// One line "{label}: {current} → {incoming}" per hotkey setting that the
// incoming settings change, in the fixed order of the hotkey settings.
std::vector<std::string> changed_setting_keys(const Json& incoming, const Json& current);

// Whether a file of this version was written by a newer program.
bool version_is_newer_than_program(std::string_view file_version);

// The last path component for messages (invalid characters replaced), or the
// whole path when it has none.
std::string display_file_name(const std::filesystem::path& path);

// "{} 파일을 읽지 못했습니다. {}": the file name and the error's text.
std::string file_read_error_text(const std::filesystem::path& path, std::string_view error_text);

// --- Snippets.

inline constexpr std::string_view kSnippetsSaveFailed =
    "조각을 저장하지 못했습니다. tavrune 폴더에 쓰기 권한을 부여한 뒤 다시 저장하세요.\n\n{}";

// The snippets file's text: pretty JSON, names in byte order.
std::string snippets_file_text(const SnippetMap& snippets);

// Writes the snippets file; on success the map becomes the engine's and the
// window refreshes. On failure the engine keeps its old map.
std::optional<std::string> save_snippets(Engine& engine, SnippetMap snippets);

std::vector<std::string> list_snippet_names(const Engine& engine);

// --- File-dialog results. The variant's index is the dialog kind the window
// and the engine share (0 Open ... 6 SaveTableResults).

namespace file_dialog {
struct Open {
    std::filesystem::path path;
};
struct SaveAs {
    std::filesystem::path path;
};
struct ExportMacro {
    std::size_t macro_index = 0;
    std::filesystem::path path;
};
struct ImportMacros {
    std::filesystem::path path;
};
struct ImportSettings {
    std::filesystem::path path;
};
struct ExportSettings {
    std::filesystem::path path;
};
struct SaveTableResults {
    std::filesystem::path path;
};
}  // namespace file_dialog

using FileDialogResult =
    std::variant<file_dialog::Open, file_dialog::SaveAs, file_dialog::ExportMacro, file_dialog::ImportMacros,
                 file_dialog::ImportSettings, file_dialog::ExportSettings, file_dialog::SaveTableResults>;

// A settings file chosen for import, read and checked.
struct SettingsFileImport {
    Json settings;
    SnippetMap snippets;
};

// Reads a settings export; needs no engine, so the window reads it before it
// takes the engine lock. A file larger than a macro file may be is refused
// unread. The error is the text for the user.
std::expected<SettingsFileImport, std::string> read_settings_import(const std::filesystem::path& path);

// Asks whether to take what was read (or gives the reading's failure text).
std::optional<std::string> ask_settings_import(Engine& engine,
                                               std::expected<SettingsFileImport, std::string> read);

// Handles one chosen file; the text is the job's message for the user.
std::optional<std::string> handle_file_dialog_result(Engine& engine, FileDialogResult result);

// The table results as CSV bytes: byte-order mark, CR LF, quotes only where
// needed; the table's columns, then "결과" and "오류".
std::string table_results_csv(const std::optional<TableRunRecord>& table,
                              const std::vector<RowResult>& results);

// --- Settings export and import.

// The export file's text: {"kind", "settings", "snippets", "version"}.
std::string settings_export_text(const Engine& engine);

// The continuation of the import question: applies the settings and
// snippets on "확인" only.
void apply_settings_import(Json settings, SnippetMap snippets, Engine& engine, const QuestionAnswer& answer);

}  // namespace tav
