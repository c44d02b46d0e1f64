#pragma once
// The bodies of the side views, one per kind; each returns true when its view asks to
// be closed after this frame. Main thread, inside the side view dialog's scroll area.
#include "ui/main_app/main_app.h"
#include "ui/main_app/view_kind.h"

namespace tav::ui {

bool show_help_view(const view_kind::Help& view);
bool show_about_view();
bool show_log_view(MainApp& app);
bool show_recent_view(MainApp& app, const view_kind::Recent& view);
bool show_preflight_view(MainApp& app, const view_kind::Preflight& view);
bool show_find_view(MainApp& app, view_kind::Find& view);
bool show_backups_view(MainApp& app, view_kind::Backups& view);
bool show_schedule_view(MainApp& app, view_kind::Schedule& view);
bool show_snippets_view(MainApp& app, const view_kind::Snippets& view);
bool show_delete_snippet_view(MainApp& app, const view_kind::DeleteSnippet& view);
bool show_text_prompt_view(MainApp& app, view_kind::TextPrompt& view);
bool show_bulk_retry_view(MainApp& app, view_kind::BulkRetry& view);
bool show_bulk_delay_view(MainApp& app, view_kind::BulkDelay& view);

}  // namespace tav::ui
