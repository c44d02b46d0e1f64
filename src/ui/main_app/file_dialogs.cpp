// The main window's native file dialogs: what each kind shows, the extension a saved
// name gets, and the chosen file handed to the engine as a job.
#include <optional>
#include <string>
#include <utility>

#include "core/path.h"
#include "core/text.h"
#include "core/utf8.h"
#include "engine/files.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_app/app_ui.h"

namespace tav::ui {

namespace {

// Turns a pending file dialog into a native dialog and then into an engine job. The table row for
// the kind, a suggested name and the macro folder make up the request; the platform runs it, and
// the chosen path gets an extension if it needs one. The job then carries the path to the engine
// as the result type that matches the kind. The engine lock is taken only to read the folder. An
// import of settings takes its own route, because its file is read before the job is queued.
struct KindRow {
    bool save;
    const char* filter_name;
    bool csv;                       // "csv" instead of "tvr" and "json"
    const char* default_extension;  // added to a saved name without one; null for open dialogs
};

KindRow kind_row(FileDialogKind kind) {
    switch (kind) {
        case FileDialogKind::Open:
        case FileDialogKind::ImportMacros:
            return {false, "매크로 파일", false, nullptr};
        case FileDialogKind::SaveAs:
        case FileDialogKind::ExportMacro:
            return {true, "매크로 파일", false, "tvr"};
        case FileDialogKind::ImportSettings:
            return {false, "설정 파일", false, nullptr};
        case FileDialogKind::ExportSettings:
            return {true, "설정 파일", false, "tvr"};
        case FileDialogKind::SaveTableResults:
            return {true, "CSV 표", true, "csv"};
    }
    // Reached only by a value outside the enumeration, which is treated like an open dialog.
    return {false, "매크로 파일", false, nullptr};
}

std::string default_file_name(const MainApp& app, const PendingFileDialog& pending) {
    switch (pending.kind) {
        case FileDialogKind::SaveAs:
            if (app.snapshot.current_file) {
                // Only the name is suggested; the dialog's folder is set separately.
                std::string name = file_name_utf8(*app.snapshot.current_file);
                if (!name.empty()) return name;
            }
            return "매크로.tvr";
        case FileDialogKind::ExportMacro:
            // The macro is looked up by its stored index, not by its position in the list. If it
            // is not in the snapshot, the fixed name below is used.
            for (const MacroListItem& row : app.snapshot.macro_rows) {
                if (row.macro_index == pending.macro_index)
                    return fmt("{}.tvr", sanitize_file_name(row.name));
            }
            return "매크로.tvr";
        case FileDialogKind::ExportSettings:
            return "tavrune_설정.tvr";
        case FileDialogKind::SaveTableResults:
            return "매크로_실행_결과.csv";
        default:
            // Open dialogs have no suggested name; file_dialog_request does not ask for one.
            return {};
    }
}

FileDialogResult dialog_result(FileDialogKind kind, std::size_t macro_index, std::filesystem::path path) {
    switch (kind) {
        case FileDialogKind::Open:
            return file_dialog::Open{std::move(path)};
        case FileDialogKind::SaveAs:
            return file_dialog::SaveAs{std::move(path)};
        case FileDialogKind::ExportMacro:
            return file_dialog::ExportMacro{macro_index, std::move(path)};
        case FileDialogKind::ImportMacros:
            return file_dialog::ImportMacros{std::move(path)};
        case FileDialogKind::ImportSettings:
            return file_dialog::ImportSettings{std::move(path)};
        case FileDialogKind::ExportSettings:
            return file_dialog::ExportSettings{std::move(path)};
        case FileDialogKind::SaveTableResults:
            return file_dialog::SaveTableResults{std::move(path)};
    }
    return file_dialog::Open{std::move(path)};
}

}  // namespace

// Replaces each character that Windows does not allow in a file name with an underscore: "A/B?"
// becomes "A_B_". The slashes matter most, since they would turn a macro's name into a path. An
// empty name stays empty.
std::string sanitize_file_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t pos = 0;
    while (pos < name.size()) {
        const std::size_t start = pos;
        // Moves `pos` past what it read. The loop relies on this for broken sequences too, or it
        // would not end.
        const std::optional<char32_t> decoded = utf8_next(name, pos);
        if (!decoded) {
            // A broken sequence would make no valid file name either.
            out.push_back('_');
            continue;
        }
        const char32_t c = *decoded;
        // The control characters below the space, and those from 0x7F to 0x9F.
        const bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
        const bool reserved = c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' ||
                              c == '|' || c == '?' || c == '*';
        if (control || reserved) {
            out.push_back('_');
        } else {
            // Copies the original bytes, so a character of several bytes, such as a Korean
            // syllable, is kept whole.
            out.append(name.substr(start, pos - start));
        }
    }
    return out;
}

std::filesystem::path chosen_path_with_extension(FileDialogKind kind, std::filesystem::path path) {
    const KindRow row = kind_row(kind);
    if (row.default_extension == nullptr) return path;
    const std::string name = file_name_utf8(path.filename());
    // No usable last component: nothing to put an extension on.
    if (name.empty() || name == "." || name == "..") return path;
    // The search starts at the second character, so a leading point does not count as an
    // extension: ".macro" becomes ".macro.tvr". Any later point does count, so "a.json" and "a.v2"
    // stay as they are.
    if (name.find('.', 1) != std::string::npos) return path;
    path.replace_filename(path_from_utf8(fmt("{}.{}", name, row.default_extension)));
    return path;
}

FileDialogRequest file_dialog_request(const MainApp& app, const PendingFileDialog& pending) {
    const KindRow row = kind_row(pending.kind);
    FileDialogRequest request;
    request.save = row.save;
    request.filter_name = row.filter_name;
    request.extensions = row.csv ? std::vector<std::string>{"csv"} : std::vector<std::string>{"tvr", "json"};
    // Saving writes one form, the one of the chosen filter; opening takes either.
    request.filter_per_extension = row.save && request.extensions.size() > 1;
    if (row.save) request.default_name = default_file_name(app, pending);
    return request;
}

void run_pending_file_dialog(MainApp& app, void* native_window) {
    // Clears the request before the dialog runs, so it is shown once and a cancelled or refused
    // one does not come back next frame.
    const std::optional<PendingFileDialog> pending = std::exchange(app.pending_file_dialog, std::nullopt);
    if (!pending || !app.has_engine() || !app.platform) return;
    FileDialogRequest request = file_dialog_request(app, *pending);
    {
        // The block releases the lock before the modal dialog opens; otherwise the engine would
        // stay locked for as long as the user leaves the dialog open.
        const auto engine = app.engine->lock();
        request.folder = macro_folder(*engine);
    }
    request.owner = native_window;
    std::optional<std::filesystem::path> chosen = app.platform->run_file_dialog(request);
    if (!chosen) return;
    std::filesystem::path path = chosen_path_with_extension(pending->kind, std::move(*chosen));
    if (pending->kind == FileDialogKind::ImportSettings) {
        // Read here, not in the job: the engine lock is not held over file input.
        queue_job(app,
                  [read = read_settings_import(path)](Engine& engine) mutable -> std::optional<std::string> {
                      return ask_settings_import(engine, std::move(read));
                  });
        return;
    }
    // The job owns the kind, the macro index and the path, because `pending` and `path` are gone
    // by the time it runs.
    queue_job(app,
              [kind = pending->kind, index = pending->macro_index,
               path = std::move(path)](Engine& engine) mutable -> std::optional<std::string> {
                  return handle_file_dialog_result(engine, dialog_result(kind, index, std::move(path)));
              });
}

}  // namespace tav::ui
