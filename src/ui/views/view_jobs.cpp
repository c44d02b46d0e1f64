/*
 * Builds the jobs that the side views queue, and holds the engine work behind them. Each factory
 * captures its arguments by value, because a job outlives the view that queued it, and looks
 * things up in the engine when it runs, as the state may have changed since the view was drawn. A
 * job returns nullopt on success and otherwise a message. Restoring a backup is the longest path:
 * it validates first, then secures the file on disk, and changes the engine last.
 */
#include "ui/views/view_jobs.h"

#include <chrono>
#include <utility>
#include <vector>

#include "core/text.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/files_internal.h"
#include "engine/live.h"
#include "engine/schedules.h"
#include "engine/step_edit.h"
#include "engine/undo.h"
#include "settings/settings.h"
#include "tvr/atomic_write.h"
#include "tvr/macro_file.h"

namespace tav::ui {

namespace {

constexpr std::uint64_t kRestoredToastMs = 1600;
constexpr std::uint64_t kInsertedToastMs = 1200;

}  // namespace

UiJob clear_run_log_job() {
    return [](Engine& engine) -> std::optional<std::string> {
        engine.run_log.clear();
        // Lines the run thread left in its context would otherwise come back with the
        // next tick.
        if (engine.run_context) static_cast<void>(engine.run_context->take_log_lines());
        notify(engine, app_event::Refresh{});
        return std::nullopt;
    };
}

UiJob open_recent_file_job(std::filesystem::path path) {
    return [path = std::move(path)](Engine& engine) -> std::optional<std::string> {
        return import_macro_file(engine, path);
    };
}

// Replaces the engine's macros with those of a backup. Each early return comes before the first
// change to the engine, so a refused or failed restore leaves the open macros as they were.
std::optional<std::string> restore_backup(Engine& engine, const std::filesystem::path& backup) {
    auto read = tvr::read_macro_file(backup);
    if (!read) {
        return fmt("이 백업을 열지 못했습니다. 목록에서 다른 백업을 선택하세요.\n\n{}", read.error().message);
    }
    // When backups_target is set, the backups belong to that file and not to current_file. It then
    // takes precedence, and the file on disk is neither rotated nor written here.
    const bool from_failed_file = engine.backups_target.has_value();
    const std::optional<std::filesystem::path> target =
        from_failed_file ? engine.backups_target : engine.current_file;
    if (!target) return "매크로 파일을 연 뒤 ‘이전 저장으로 되돌리기’를 다시 여세요.";
    bool ours = false;
    // Accepts just the three backup generations of the target. If another file was opened after
    // the list was drawn, a backup of the earlier file matches none of them and is refused.
    for (unsigned generation = 1; generation <= 3 && !ours; ++generation) {
        ours = same_path(backup, tvr::backup_path(*target, generation));
    }
    if (!ours) return "‘이전 저장으로 되돌리기’ 목록에서 이 매크로의 백업을 선택하세요.";

    bool written = false;
    if (!from_failed_file) {
        // Keeps the present file as a backup before it is overwritten. If that fails, the restore
        // stops here with file and engine untouched.
        if (auto rotated = tvr::rotate_backups(*target); !rotated) {
            return fmt(
                "현재 파일을 백업하지 못했습니다. 매크로 폴더에 쓰기 권한을 부여하거나, 다른 폴더에 저장한 뒤 "
                "다시 시도하세요.\n\n{}",
                rotated.error().message);
        }
        // The rotation may just have moved the chosen backup off the disk: its content
        // goes to the file at once instead of waiting for an autosave that a quit
        // without saving would skip.
        const tvr::MacroFile file{
            .version = std::string(kProgramVersion),
            .macros = read->macros,
            .settings = portable_settings(engine.settings),
            .extra = engine.file_extras.is_object() ? engine.file_extras : Json::object(),
        };
        written = tvr::write_macro_file(*target, file, false).has_value();
    }

    // Must come before the macros are replaced, so that undo can bring back the present ones.
    push_undo(engine, "백업에서 되돌리기");
    if (from_failed_file) {
        // The restored macros now belong to this file. Clearing the target makes the next restore
        // take the ordinary path through current_file.
        engine.current_file = *engine.backups_target;
        engine.backups_target.reset();
    }
    // Moved from only now, because the file written above needed its own copy. Just the macros
    // come from the backup; settings and extras stay the engine's.
    engine.macros = std::move(read->macros);
    // Old row numbers may not exist in the restored macros, so the selection goes back to the
    // first macro with no rows.
    set_selection(engine, 0, {});
    if (written) {
        // The file already holds the restored macros, so nothing is left to save. It does differ
        // from any synced copy, so with a cloud token a sync is set for two seconds from now.
        engine.dirty = false;
        engine.last_change = engine.now();
        engine.current_file_synced = false;
        if (!engine.cloud.token.empty()) engine.next_sync_at = engine.now() + std::chrono::seconds(2);
        notify(engine, app_event::Refresh{});
    } else {
        // A write that failed (or the failed file's case) leaves the restore to the
        // autosave, as any other edit.
        mark_dirty(engine);
    }
    const std::string name = display_file_name(backup);
    append_log_line(engine, fmt("백업에서 되돌림: {}", name));
    show_toast(engine, fmt("되돌렸습니다: {}", name), kRestoredToastMs);
    return std::nullopt;
}

UiJob restore_backup_job(std::filesystem::path backup) {
    return [backup = std::move(backup)](Engine& engine) { return restore_backup(engine, backup); };
}

UiJob apply_schedule_job(Json schedule, std::size_t macro) {
    return [schedule = std::move(schedule), macro](Engine& engine) {
        return apply_schedule_command(engine, macro, schedule);
    };
}

std::optional<std::string> insert_snippet(Engine& engine, std::optional<std::size_t> after,
                                          const std::string& name, std::size_t macro) {
    // Looked up when the job runs, since the snippet may have been deleted after the list was
    // drawn.
    const auto found = engine.snippets.find(name);
    if (found == engine.snippets.end()) return "조각 목록을 다시 열어 저장된 조각을 선택하세요.";
    // A copy, so the stored snippet can be inserted again. The count is taken before the steps are
    // moved away, as the toast needs it afterwards.
    std::vector<Step> steps = found->second;
    const std::size_t count = steps.size();
    if (auto inserted = insert_steps(engine, macro, after, std::move(steps), "조각 끼워넣기"); !inserted) {
        return inserted.error().message;
    }
    show_toast(engine, fmt("'{}' {}개 동작을 넣었습니다", name, count), kInsertedToastMs);
    return std::nullopt;
}

UiJob insert_snippet_job(std::optional<std::size_t> after, std::string name, std::size_t macro) {
    return [after, name = std::move(name), macro](Engine& engine) {
        return insert_snippet(engine, after, name, macro);
    };
}

std::optional<std::string> delete_snippet(Engine& engine, const std::string& name) {
    // A name that is already gone counts as success, so deleting twice reports nothing.
    if (!engine.snippets.contains(name)) return std::nullopt;
    // The removal is made on a copy and handed to save_snippets; this function edits
    // engine.snippets itself just when that call fails.
    SnippetMap remaining = engine.snippets;
    remaining.erase(name);
    std::optional<std::string> failure = save_snippets(engine, std::move(remaining));
    // The user asked for it gone; a file that could not be written is reported, and
    // the next successful write of the snippets leaves it out too.
    if (failure) engine.snippets.erase(name);
    return failure;
}

UiJob delete_snippet_job(std::string name) {
    return [name = std::move(name)](Engine& engine) { return delete_snippet(engine, name); };
}

}  // namespace tav::ui
