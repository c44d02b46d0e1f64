// The backups view: choose one of the newest three saves and restore it.
#include "core/path.h"
#include "ui/main_app/app_logic.h"
#include "ui/theme/widgets.h"
#include "ui/views/view_bodies.h"
#include "ui/views/view_jobs.h"
#include "ui/views/view_parts.h"

namespace tav::ui {

// Returns true only in the frame the restore button is pressed, even if the selection names no
// entry and no job is queued.
bool show_backups_view(MainApp& app, view_kind::Backups& view) {
    if (view.entries.empty()) {
        label(styled_text_copy("백업이 없습니다.", 12), palette::dim_text);
        probe_widget("label", "백업이 없습니다.", {});
        return false;
    }
    wrapped_text("되돌릴 시점을 선택하세요. 지금 상태도 백업에 남습니다.", 14, palette::text, false);
    for (std::size_t i = 0; i < view.entries.size(); ++i) {
        const BackupEntry& entry = view.entries[i];
        const bool selected = i == view.selected;
        if (selectable_entry(std::to_string(i), entry.label, selected, path_to_utf8(entry.path)).clicked &&
            !selected) {
            // `selected` was read before the click, so this row is drawn as chosen from the next
            // frame on.
            view.selected = i;
        }
    }
    if (!primary_button("되돌리기", 88, 32, palette::accent).clicked) return false;
    // The loop above does not clamp view.selected, so the index is checked before it is used.
    if (view.selected < view.entries.size()) queue_job(app, restore_backup_job(view.entries[view.selected].path));
    return true;
}

}  // namespace tav::ui
