#pragma once
// The Engine: the one record of all working state (macros, settings, runs,
// recording, auto-fire, timers, questions, the web account and the links to
// every thread), shared behind one mutex. Every engine operation receives the
// locked Engine; worker threads never lock it and report through the inbox.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/handshake.h"
#include "core/json.h"
#include "core/locked.h"
#include "core/once_function.h"
#include "core/thread.h"
#include "engine/app_event.h"
#include "engine/capture.h"
#include "engine/links.h"
#include "engine/live_desktop.h"
#include "engine/operations.h"
#include "engine/platform.h"
#include "engine/recorder.h"
#include "engine/worker_message.h"
#include "input/turbo.h"
#include "log/run_log.h"
#include "runner/run_context.h"
#include "settings/settings.h"
#include "state/state_file.h"
#include "steps/macro.h"
#include "steps/step.h"

namespace tav {

// Undo keeps this many entries.
inline constexpr std::size_t kUndoLimit = 50;
// The state file's key for the settings this PC and the web last agreed on.
inline constexpr std::string_view kSyncedSettingsKey = "synced_settings";

// A macro as undo holds it: its steps one by one, so that an edit of one step
// of a long recording holds that step anew and shares the others.
struct HeldMacro {
    std::string name;
    Json properties;
    std::vector<std::shared_ptr<const Step>> steps;
};

// The macros of an entry are shared, never changed: a macro that did not
// change between entries is held once for all of them, and so is a step.
struct UndoEntry {
    std::string label;
    std::optional<std::size_t> selected_macro;
    std::vector<std::shared_ptr<const HeldMacro>> macros;
    std::vector<std::size_t> selected_rows;
};

// A step of a macro: the macro's index and the top-level step's index.
struct StepPosition {
    std::size_t macro_index = 0;
    std::size_t step_index = 0;
    friend bool operator==(const StepPosition&, const StepPosition&) = default;
};

// The table loop of the last run, for its results file and for running its
// failed rows again.
struct TableRunRecord {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<Step> block;  // from its "data_start" through its "data_end"
    std::size_t macro_index = 0;
};

// The run in progress; present exactly while a run thread exists that the
// tick has not joined yet.
struct ActiveRun {
    std::string name;
    JoinHandle<RunOutcome> thread;
    std::size_t macro_index = 0;
};

namespace question_answer {
struct Button {
    std::size_t index = 0;  // 0 = the first button
    friend bool operator==(const Button&, const Button&) = default;
};
struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
};
// The question was dismissed, or its "취소" button chosen.
struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
}  // namespace question_answer

using QuestionAnswer =
    std::variant<question_answer::Button, question_answer::Text, question_answer::Cancelled>;

struct Engine;

// What runs when the user answers a question: gets the locked engine and the
// answer, once.
using QuestionContinuation = OnceFunction<void(Engine&, const QuestionAnswer&)>;

struct Engine {
    // --- Seams: what the engine asks of the platform and of its other modules.
    std::shared_ptr<EnginePlatform> platform;
    EngineOperations ops;
    // The cursor, pixels, windows, auto-fire threads and run desktop that
    // live input and run starts use.
    std::shared_ptr<LiveDesktop> live = make_system_live_desktop();

    // --- Macros, selection and editing.
    std::vector<Macro> macros;
    std::optional<std::size_t> selected_macro;
    std::vector<std::size_t> selected_rows;  // ascending, no duplicates
    std::vector<UndoEntry> undo_stack;       // newest last, at most kUndoLimit
    std::vector<UndoEntry> redo_stack;
    // The macro property whose further changes the newest undo entry absorbs,
    // so one drag on a field is one undo step; any other edit ends it.
    std::optional<std::string> undo_merge_tag;
    std::vector<Step> step_clipboard;
    std::map<std::string, std::vector<Step>> snippets;
    bool dirty = false;     // changes not yet written to the macro file
    Instant last_change{};  // autosave waits 2 s after it
    // Calls of mark_dirty, and of them the changes of one macro's name or properties
    // alone: views that show steps skip looking for changed steps while only these grew.
    std::uint64_t change_count = 0;
    std::uint64_t property_change_count = 0;

    // --- Settings and state.
    Settings settings = Json::object();
    // The state file's machine-local keys ("install_id", "telemetry", unknown ones).
    Json local_state = Json::object();
    Json file_extras = Json::object();  // unknown top-level keys of the open macro file
    std::filesystem::path data_dir;
    std::optional<std::filesystem::path> current_file;
    std::vector<std::filesystem::path> recent_files;  // newest first
    std::optional<std::filesystem::path> backups_target;
    std::optional<WindowRect> geometry;  // outer position, inner size
    // The state file could not be read and no ".bad" copy of it could be
    // made: it is the only copy, so it is not written over until next start.
    bool state_file_untouchable = false;
    RunLog run_log;  // at most kRunLogMaxLines lines
    std::string status_text;
    std::int64_t sequence_counter = 1;
    bool sequence_reset = false;  // the emergency stop reset the counter during this run

    // --- Run.
    std::shared_ptr<RunContext> run_context = std::make_shared<RunContext>();
    std::optional<ActiveRun> active_run;
    std::optional<StepPosition> run_position;
    std::optional<CurrentStep> published_position;
    std::optional<StepPosition> failed_step;
    std::optional<TableRunRecord> last_table_run;
    // The user's dry-run switch while a single dry pass runs in its place;
    // the next run starts from it again.
    std::optional<bool> dry_run_after_pass;

    // --- Input, recording and captures.
    std::optional<Recorder> recorder;
    std::optional<CaptureTarget> capture_target;
    std::optional<HotkeyCaptureFeedback> hotkey_capture_feedback;
    std::optional<PointCaptureResult> point_capture_result;
    std::set<std::string> held_keys;
    std::set<std::string> held_modifier_groups;

    // --- Auto-fire: a null flag is an empty slot.
    std::optional<std::string> latched_turbo_button;
    TurboFlag turbo_mouse_flag;
    TurboFlag turbo_key_flag;
    TurboFlag turbo_latched_flag;

    // --- Threads, channels and the window.
    std::shared_ptr<const AppNotifier> notifier;
    Sender<WorkerMessage> inbox_tx;
    Receiver<WorkerMessage> inbox_rx;
    std::vector<JoinHandle<void>> workers;  // in start order
    std::optional<OverlayLink> overlay;
    std::optional<std::string> last_overlay_text;
    BadgeMap badges_sent;
    std::optional<TrayLink> tray;
    // The tray thread's start report while it has not come (adding the icon can
    // wait on the shell for a second or more; the window does not wait for it).
    std::optional<HandshakeReceiver<TrayStartResult>> tray_start;
    // Whether the notification area holds the icon, as the tray thread last said.
    bool tray_icon_shown = false;
    std::vector<std::string> tray_names_sent;
    std::optional<tray_update::State> tray_state_sent;
    std::unique_ptr<HooksLink> hooks_thread;
    std::unordered_map<std::uint64_t, QuestionContinuation> pending_questions;
    std::uint64_t next_question_id = 1;

    // --- Timers of the tick.
    Instant next_sync_at{};
    Instant next_flag_poll_at{};
    Instant next_schedule_check_at{};
    Instant next_autosave_at{};

    // --- Web account and sync.
    Cloud cloud;
    CloudSentMap cloud_sent;
    CloudRevMap cloud_rev;
    std::uint64_t last_sync_ms = 0;  // Unix milliseconds; 0: none since the sign-in
    // The settings were set by the user, a macro file that read or the web. Until
    // then they are defaults standing in for a file, and sync never sends them.
    bool settings_known = false;
    // The portable settings this PC and the web last agreed on: what a later change
    // on both sides is merged against. Kept in the state file under kSyncedSettingsKey.
    std::optional<Json> settings_synced;

    // --- Flags.
    bool quitting = false;
    bool login_busy = false;
    // When this program last opened the web sign-in page for the user.
    std::optional<Instant> sign_in_page_opened_at;
    bool sync_busy = false;
    // Set at quit: the running pass starts no further request.
    std::shared_ptr<std::atomic<bool>> sync_cancel;
    bool sync_failed = false;
    bool current_file_synced = false;
    bool update_busy = false;
    bool auto_install_update = false;
    bool restart_after_quit = false;

    // Monotonic now, from the platform.
    [[nodiscard]] Instant now() const { return platform->now(); }
};

// The engine as the window and the engine loop share it.
using SharedEngine = std::shared_ptr<Locked<Engine>>;
using WeakEngine = std::weak_ptr<Locked<Engine>>;

// --- The small operations nearly every engine operation uses.

// Sends one event to the window; a window that is gone loses it.
void notify(Engine& engine, AppEvent event);

// A status message shown for `ms` milliseconds: on the overlay while its
// thread takes messages, otherwise in the window.
void show_toast(Engine& engine, std::string text, std::uint64_t ms);

// Records an unsaved change: the dirty flag, the last-change time, Refresh.
void mark_dirty(Engine& engine);

// Appends "%H:%M:%S  text" (local time now) to the run log, dropping the
// oldest line at the limit. Sends nothing.
void append_log_line(Engine& engine, std::string text);

// Asks the window a question without waiting: the continuation waits under a
// fresh id until the answer comes back. Returns the id.
std::uint64_t ask_question(Engine& engine, app_event::Ask question, QuestionContinuation continuation);

// Runs the continuation of an answered question; an id that is no longer
// pending (answered, or dropped by quitting) is ignored.
void answer_engine_question(Engine& engine, std::uint64_t question_id, const QuestionAnswer& answer);

// The program's own version, which macro files also carry.
inline constexpr std::string_view kProgramVersion = "14.1.2";

}  // namespace tav
