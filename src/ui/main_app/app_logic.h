#pragma once
// The main window's per-frame logic and the small operations the views call on the
// application object: events in, jobs run under one engine lock, the key-capture watch,
// the snapshot the views draw from, close handling, job builders and the engine's
// questions. Main thread, at the start of each frame (before app_ui).
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "engine/app_event.h"
#include "engine/engine.h"
#include "state/state_file.h"
#include "ui/main_app/main_app.h"
#include "ui/theme/context.h"

namespace tav::ui {

// What start-up hands to the window's application creator.
struct MainAppStart {
    Receiver<AppEvent> events;
    SharedEngine engine;  // null in the UI preview
    std::int64_t font_size = 10;
    std::shared_ptr<AppPlatform> platform;  // the system's when null
};

// Installs the theme, the repaint hook (with an engine; the first window's hook stays)
// and builds the application object; without an engine it is filled with the preview's
// sample data. `repaint` asks this window for a frame from any thread.
std::unique_ptr<MainApp> create_main_app(MainAppStart start, UiContext& context,
                                         std::function<void()> repaint);

// The status line's text for a job that ran out of memory.
inline constexpr char kJobOutOfMemory[] = "메모리가 부족해 작업을 마치지 못했습니다.";

// Once per frame, before app_ui: drains the events, runs the jobs, watches a key
// capture, takes the snapshot and intercepts a close request of the system.
void app_logic(MainApp& app);

// Runs the jobs queued so far now, in the frame that queued them, rather than at the
// start of the next one; the snapshot that shows their work is the next frame's.
void run_queued_jobs(MainApp& app);

// Builds the snapshot and the selected macro's view from the locked engine.
void take_snapshot(MainApp& app, Engine& engine);

// --- Operations the views call.
void set_ui_setting(MainApp& app, std::string_view key, const Json& value);
void set_ui_selection(MainApp& app, std::size_t macro_index, std::vector<std::size_t> rows);
void save_macros_now(MainApp& app);
void open_web_run_page(MainApp& app, bool signed_in);
// The running window's outer top-left corner and inner size, or none while minimised,
// maximised or unknown.
std::optional<WindowRect> current_viewport_info();
std::string path_to_display_string(const std::filesystem::path& path);

// Visible, un-minimised, focused.
void bring_window_up(MainApp& app);

// The window's clock: its desktop's, or the steady clock without one.
std::chrono::steady_clock::time_point app_now(const MainApp& app);

// --- Close handling.
void handle_close_request(MainApp& app);
void quit_app(MainApp& app, bool save);
// Windows is ending the session: the quit with saving, at once and under the engine
// lock, then up to `limit` for the engine's threads to end. False when the save failed
// and the engine stays up.
bool quit_at_session_end(MainApp& app, std::chrono::milliseconds limit);
// Hides the window to the tray while the tray icon can bring it back;
// otherwise minimises it, so it is never out of reach.
void hide_to_tray(MainApp& app);

// --- Jobs. Without an engine every builder drops its request.
void queue_job(MainApp& app, UiJob job);
void queue_redo_job(MainApp& app);
void queue_rename_macro_job(MainApp& app, std::string new_name, std::size_t macro_index);
void queue_step_memo_job(MainApp& app, std::string memo, std::size_t macro_index,
                         std::vector<std::size_t> rows);
void queue_save_snippet_job(MainApp& app, std::string name, std::size_t macro_index,
                            std::vector<std::size_t> rows);
void queue_delete_steps_job(MainApp& app, std::size_t macro_index, std::vector<std::size_t> rows);

// --- Engine questions.
void queue_question(MainApp& app, const app_event::Ask& ask);
// Removes the front question and, with an engine, queues its answer.
void answer_front_question(MainApp& app, QuestionAnswer answer);

// The web service's pages and the host name the window's texts name.
std::string web_page_url(std::string_view page);  // page starts with "/"
std::string web_host_name();

}  // namespace tav::ui
