/*
 * Opens a macro file into the engine, replacing the collection being edited. The order protects
 * what the user has: unsaved edits are saved, the new file is read and decoded, a file from
 * outside is copied into the macro folder, and only then are the engine's fields replaced. A file
 * that cannot be read leads to an error text or, when backups exist, to a question whose answer
 * arrives later through a callback. The remaining functions compare a file's version with the
 * program's and describe hotkey changes.
 */
#include <array>
#include <utility>

#include "core/path.h"
#include "core/text.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/files_internal.h"
#include "engine/setting_changes.h"
#include "engine/state_io.h"
#include "engine/status.h"
#include "input/key_names.h"
#include "settings/settings.h"
#include "tvr/atomic_write.h"
#include "tvr/file_ops.h"
#include "tvr/macro_file.h"

namespace tav {

namespace {

constexpr std::string_view kCopyFailed =
    "매크로 파일을 가져오지 못했습니다. 파일을 연 다른 프로그램을 닫고 다시 여세요.\n\n{}";
constexpr std::string_view kOpenFailed =
    "매크로 파일을 열지 못했습니다. 파일이 이동했다면 새 위치에서 다시 선택하세요. 파일이 손상됐다면 정상 "
    "사본을 "
    "여세요.\n\n{}";

// Puts the bytes of a file from outside into the macro folder under a free
// name; the copy's path, or the text for the user.
std::expected<std::filesystem::path, std::string> copy_into_folder(const std::filesystem::path& source,
                                                                   std::string_view bytes,
                                                                   const std::filesystem::path& folder) {
    const std::filesystem::path name = source.filename();
    // A path without a file name still needs a stem. For "a.b.tvr" the stem is "a.b" and the
    // extension ".tvr".
    const std::string stem = name.empty() ? std::string("가져온 매크로") : path_to_utf8(name.stem());
    const std::string extension = name.has_extension() ? path_to_utf8(name.extension()) : std::string(".tvr");
    auto target = tvr::unique_file_path(folder, stem, extension);
    if (!target) return std::unexpected(fmt(kCopyFailed, target.error().message));
    // Writes the bytes already read, not a re-encoded file, so the copy matches what was decoded.
    if (auto written = tvr::write_file_atomic(*target, bytes); !written) {
        return std::unexpected(fmt(kCopyFailed, written.error().message));
    }
    return std::move(*target);
}

// Checks all three numbers without stopping at a gap: with backups 1 and 3 present and 2 missing,
// the result is 2.
std::size_t count_backups(const std::filesystem::path& path) {
    std::size_t count = 0;
    for (unsigned n = 1; n <= 3; ++n) count += names_regular_file(tvr::backup_path(path, n)) ? 1 : 0;
    return count;
}

void offer_backups(Engine& engine, const std::filesystem::path& path, const std::string& reader_message,
                   std::size_t backups) {
    app_event::Ask ask{
        .title = "파일을 읽을 수 없음",
        .text = fmt("{} 파일을 읽지 못했습니다.\n{}\n\n백업 {}개가 있습니다. ‘백업 선택’을 누른 뒤 되돌릴 "
                    "버전을 고르세요.",
                    display_file_name(path), reader_message, backups),
        .buttons = {"백업 선택", "취소"},
        .initial_input = std::nullopt,
        .question_id = 0,
        .danger = false,
    };
    // The answer comes after this function has returned, so the callback holds its own copy of the
    // path.
    ask_question(engine, std::move(ask), [path](Engine& e, const QuestionAnswer& answer) {
        const auto* button = std::get_if<question_answer::Button>(&answer);
        // An answer that is not a button press, or a press of the second button, leaves
        // backups_target unset.
        if (!button || button->index != 0) return;
        // Set before the command is sent, so the target is in place when "backups" runs.
        e.backups_target = path;
        notify(e, app_event::RunCommand{"backups"});
    });
}

void notify_newer_version(Engine& engine, const std::string& file_version) {
    app_event::Ask ask{
        .title = "버전 안내",
        .text = fmt("이 파일은 더 높은 버전(v{})에서 만들어졌습니다.\n지금은 v{}이라 모르는 동작은 무시될 수 "
                    "있습니다.",
                    file_version, kProgramVersion),
        .buttons = {"확인"},
        .initial_input = std::nullopt,
        .question_id = 0,
        .danger = false,
    };
    // Purely informational: the file is already open by now, so the answer changes nothing.
    ask_question(engine, std::move(ask), [](Engine&, const QuestionAnswer&) {});
}

}  // namespace

// The first differing part decides. When all shared parts match, the longer list wins: parts 1, 2,
// 1 against 1, 2 count as newer, while equal lists do not.
bool version_is_newer_than_program(std::string_view file_version) {
    const auto file = tvr::split_version(file_version);
    const auto program = tvr::split_version(kProgramVersion);
    const std::size_t shared = std::min(file.size(), program.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (file[i] != program[i]) return file[i] > program[i];
    }
    return file.size() > program.size();
}

// Returns display lines of the form "label: old → new", not keys, in the order of
// kHotkeySettingLabels. A hotkey that is absent from the incoming settings or is not a string
// gives no line. The stored strings are compared, not their labels.
std::vector<std::string> changed_setting_keys(const Json& incoming, const Json& current) {
    std::vector<std::string> lines;
    for (const auto& [key, label] : kHotkeySettingLabels) {
        const Json* value = json_find(incoming, key);
        if (value == nullptr || !value->is_string()) continue;
        const std::string& wanted = value->get_ref<const std::string&>();
        const std::string now = json_get_str(current, key);
        if (wanted == now) continue;
        lines.push_back(
            fmt("{}: {} → {}", label, format_key_combo_label(now), format_key_combo_label(wanted)));
    }
    return lines;
}

// Returns a message for the caller to show. An empty result does not prove that the file was
// opened: it also follows when the user was offered backups instead.
std::optional<std::string> import_macro_file(Engine& engine, const std::filesystem::path& path) {
    // Opening replaces the collection and empties undo: unsaved edits are
    // written first, as the autosave would, and a failed save stops the open.
    if (engine.dirty) {
        if (auto error = save_macros(engine)) return error;
    }

    // Read before anything is copied: a file that does not read stays where it is,
    // so it never reaches the macro folder and the web.
    std::filesystem::path source = path;
    // Looked up while the old settings are still in force, since the macro folder depends on
    // "macro_dir".
    const std::filesystem::path folder = macro_folder(engine);
    const bool from_outside = !same_path(path.parent_path(), folder) && names_regular_file(path);
    auto bytes = tvr::read_whole_file(path);
    Result<tvr::MacroFile> read = bytes ? tvr::decode_macro_file(*bytes) : tvr::read_macro_file(path);
    // Dropped even if the read fails, so a target from an earlier question cannot outlive this
    // attempt.
    engine.backups_target.reset();
    if (!read) {
        const std::size_t backups = count_backups(path);
        if (backups == 0) return fmt(kOpenFailed, read.error().message);
        offer_backups(engine, path, read.error().message, backups);
        return std::nullopt;
    }
    if (from_outside) {
        // Must come before the engine's fields change: a failed copy returns here with the
        // previous collection still open.
        auto copied = copy_into_folder(path, *bytes, folder);
        if (!copied) return std::move(copied.error());
        // From here on the copy is the current file, so later saves go to it and the outside
        // original stays as it was.
        source = std::move(*copied);
        show_toast(engine, fmt("웹에 저장되도록 가져왔습니다: {}", display_file_name(source)), 1800);
    }
    tvr::MacroFile file = std::move(*read);

    engine.macros = std::move(file.macros);
    replace_settings(engine.settings, file.settings);
    engine.settings_known = true;
    // These three calls follow every replacement of the settings, as they do after a sync, so that
    // running auto fire, status line and indicators do not keep reflecting the old ones.
    stop_auto_fire(engine);
    update_status_line(engine);
    engine.ops.refresh_indicators(engine);
    // Kept because save_macros_as writes these extras back into the file; anything but an object
    // becomes an empty one.
    engine.file_extras = file.extra.is_object() ? std::move(file.extra) : Json::object();
    engine.current_file = source;
    engine.selected_macro = engine.macros.empty() ? std::nullopt : std::optional<std::size_t>(0);
    engine.selected_rows.clear();
    // Undo, redo, the row selection and the failed step refer to the collection just replaced.
    engine.undo_stack.clear();
    engine.redo_stack.clear();
    engine.failed_step.reset();
    remember_recent_file(engine, source);
    engine.dirty = false;
    // Stays false until mark_current_file_synced finds the file's name among those sent.
    engine.current_file_synced = false;
    save_state(engine);
    append_log_line(engine, fmt("불러옴: {} (만든 버전 v{})", display_file_name(source), file.version));
    if (version_is_newer_than_program(file.version)) notify_newer_version(engine, file.version);
    notify(engine, app_event::Refresh{});
    return std::nullopt;
}

// An empty result needs no notice, because the import has then opened the file or asked its own
// question.
void open_command_line_file(Engine& engine, const std::filesystem::path& path) {
    // At start the window is not up yet and a toast would be gone before it is: the
    // window keeps the message until it is read.
    if (auto message = import_macro_file(engine, path))
        notify(engine, app_event::Notice{std::move(*message)});
}

}  // namespace tav
