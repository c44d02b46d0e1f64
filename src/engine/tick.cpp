#include "engine/tick.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "core/link_code.h"
#include "core/path.h"
#include "core/text.h"
#include "core/utf8.h"
#include "engine/account_commands.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/inbox.h"
#include "engine/start.h"
#include "engine/status.h"
#include "settings/settings.h"
#include "tvr/file_ops.h"

namespace tav {

namespace {

using namespace std::chrono_literals;

constexpr auto kScheduleCheckPeriod = 30s;
constexpr auto kAutosavePeriod = 500ms;
constexpr auto kAutosaveQuiet = 2s;
constexpr auto kAutosaveRetryDelay = 30s;
constexpr auto kFlagPollPeriod = 600ms;
constexpr std::uint64_t kRunResultToastMs = 1800;
// A Windows path is at most 32,767 UTF-16 units.
constexpr std::size_t kOpenFlagMaxBytes = std::size_t{32767} * 3;

// Moves the run thread's pending lines into the run log; true when any came.
bool move_run_log_lines(Engine& engine) {
    std::vector<std::string> lines = engine.run_context->take_log_lines();
    for (auto& line : lines) append_log_line(engine, std::move(line));
    return !lines.empty();
}

void publish_run_position(Engine& engine) {
    const std::optional<CurrentStep> current = engine.run_context->current_step();
    if (current == engine.published_position) return;
    const std::size_t macro_index = engine.active_run->macro_index;
    engine.run_position = current ? std::optional(StepPosition{macro_index, current->index}) : std::nullopt;
    notify(engine,
           app_event::RunPosition{current ? std::optional(current->index) : std::nullopt, macro_index});
    engine.published_position = current;
    engine.ops.refresh_indicators(engine);
}

void finish_run(Engine& engine) {
    ActiveRun run = std::move(*engine.active_run);
    engine.active_run.reset();
    auto outcome = run.thread.join();

    std::optional<std::size_t> failed_step;
    std::optional<std::string> error;
    if (!outcome) {
        error = "실행 스레드가 중단되었습니다";
    } else {
        failed_step = outcome->failed_step;
        error = std::move(outcome->error);
        if (!engine.sequence_reset) engine.sequence_counter = outcome->seq_counter;
    }
    move_run_log_lines(engine);

    engine.failed_step =
        failed_step ? std::optional(StepPosition{run.macro_index, *failed_step}) : std::nullopt;
    engine.run_position.reset();
    engine.published_position.reset();
    engine.run_context->pause.store(false);
    // A single dry pass stood in for the user's switch only while it ran.
    if (engine.dry_run_after_pass) {
        engine.run_context->dry_run.store(*engine.dry_run_after_pass);
        engine.dry_run_after_pass.reset();
    }

    std::string result;
    if (error) {
        result = fmt("실행 실패: {}", *error);
    } else if (engine.run_context->stop.load()) {
        result = fmt("중지됨: {}", run.name);
    } else {
        result = fmt("완료: {}", run.name);
    }
    show_toast(engine, result, kRunResultToastMs);
    if (setting_is_true(engine.settings, "log_to_file")) log_run_result(engine.data_dir, result);

    update_status_line(engine);
    engine.ops.refresh_indicators(engine);
    notify(engine, app_event::RunPosition{std::nullopt, run.macro_index});
    notify(engine, app_event::Refresh{});
}

void follow_run(Engine& engine) {
    if (!engine.active_run) return;
    // Noted before the lines are taken: a thread seen finished has written
    // its last line, so none is left behind for a later tick.
    const bool finished = engine.active_run->thread.finished();
    const bool moved = move_run_log_lines(engine);
    publish_run_position(engine);
    if (!finished) {
        if (moved) notify(engine, app_event::Refresh{});
        return;
    }
    finish_run(engine);
}

void feed_tray(Engine& engine) {
    settle_tray_start(engine, false);
    if (!engine.tray) return;
    std::vector<std::string> names;
    names.reserve(engine.macros.size());
    for (const auto& macro : engine.macros) names.push_back(macro.name);
    if (names != engine.tray_names_sent) {
        engine.tray_names_sent = names;
        engine.tray->sender.send(tray_update::MacroNames{std::move(names)});
    }
    tray_update::State state{
        .mode = engine.active_run                              ? "running"
                : setting_is_true(engine.settings, "turbo_on") ? "turbo"
                                                               : "idle",
        .tooltip = engine.status_text,
    };
    if (engine.tray_state_sent == state) return;
    engine.tray->sender.send(state);
    engine.tray_state_sent = std::move(state);
}

void apply_focus_rule(Engine& engine) {
    if (!setting_is_true(engine.settings, "turbo_on")) return;
    const bool focused = engine.platform->own_window_in_front();
    engine.ops.apply_turbo_focus_rule(engine, focused);
    publish_indicators(engine, focused);
}

void thirty_second_work(Engine& engine, Instant now) {
    if (now < engine.next_schedule_check_at) return;
    engine.next_schedule_check_at = now + kScheduleCheckPeriod;
    engine.ops.telemetry_maybe_upload();
    if (!engine.active_run && !engine.recorder && !engine.capture_target) engine.ops.run_due_schedule(engine);
}

void autosave(Engine& engine, Instant now) {
    if (now < engine.next_autosave_at) return;
    engine.next_autosave_at = now + kAutosavePeriod;
    if (!engine.dirty || engine.active_run || engine.recorder) return;
    if (now < engine.last_change || now - engine.last_change < kAutosaveQuiet) return;
    if (auto error = engine.ops.save_macros(engine)) {
        append_log_line(engine, std::move(*error));
        engine.last_change = now + kAutosaveRetryDelay;
    }
}

void start_due_sync(Engine& engine, Instant now) {
    if (now < engine.next_sync_at || engine.sync_busy || engine.login_busy || engine.cloud.token.empty())
        return;
    if (auto error = engine.ops.start_sync(engine)) append_log_line(engine, std::move(*error));
}

// At most `limit` + 1 bytes of the file, so an overlong file shows itself without
// being read whole.
std::optional<std::string> read_head(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(limit + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

bool older_than(const std::filesystem::path& path, std::chrono::system_clock::time_point now,
                std::chrono::minutes age) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec) return true;  // a file whose age cannot be told is not trusted either
    return now - std::chrono::file_clock::to_sys(written) > age;
}

// A request file handed over by a second instance, taken under a name of this
// process so that no other reader gets it too: its text when it is fresh, short
// and UTF-8. Any local program can write the file: an old, long or odd one is
// dropped without a word.
std::optional<std::string> take_flag_file(Engine& engine, std::string_view name, std::size_t max_bytes) {
    const auto flag = engine.data_dir / path_from_utf8(name);
    const auto taken =
        engine.data_dir / path_from_utf8(fmt("{}.{}.read", name, engine.platform->process_id()));
    if (!tvr::rename_replace(flag, taken)) return std::nullopt;
    std::optional<std::string> bytes;
    if (!older_than(taken, engine.platform->wall_now(), kLinkFlagMaxAge)) bytes = read_head(taken, max_bytes);
    std::error_code ignored;
    std::filesystem::remove(taken, ignored);
    if (!bytes || bytes->size() > max_bytes || !utf8_valid(*bytes)) return std::nullopt;
    return bytes;
}

// The sign-in code handed over by a second instance.
std::optional<std::string> take_link_code(Engine& engine) {
    const auto bytes = take_flag_file(engine, kLinkFlagFileName, kLinkFlagMaxBytes);
    if (!bytes) return std::nullopt;
    std::string_view text = *bytes;
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    text = trim_unicode(text);
    if (!link_code_acceptable(text)) return std::nullopt;
    return std::string(text);
}

// The macro file a second instance was started with (a double click on it while
// this copy runs): a full path naming a macro file, nothing else.
std::optional<std::filesystem::path> take_macro_file(Engine& engine) {
    const auto bytes = take_flag_file(engine, kOpenFlagFileName, kOpenFlagMaxBytes);
    if (!bytes) return std::nullopt;
    const std::string lower = lower_case_text(*bytes);
    if (!lower.ends_with(".tvr") && !lower.ends_with(".json")) return std::nullopt;
    std::filesystem::path path = path_from_utf8(*bytes);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

void poll_flag_files(Engine& engine, Instant now) {
    if (now < engine.next_flag_poll_at) return;
    engine.next_flag_poll_at = now + kFlagPollPeriod;
    std::error_code ec;
    const bool show = std::filesystem::remove(engine.data_dir / path_from_utf8(kShowFlagFileName), ec) && !ec;
    const auto code = take_link_code(engine);
    const auto file = take_macro_file(engine);
    if (show) notify(engine, app_event::ShowWindow{});
    // Opened as a file named at start is: unsaved changes saved first, a failure told.
    if (file) open_command_line_file(engine, *file);
    if (code) {
        if (auto text = engine.ops.start_web_login(engine, *code)) show_toast(engine, std::move(*text), 1800);
        engine.auto_install_update = true;
        engine.ops.start_update_check(engine, true);
    }
}

void reap_workers(Engine& engine) {
    std::erase_if(engine.workers, [](JoinHandle<void>& worker) {
        if (!worker.finished()) return false;
        worker.detach();
        return true;
    });
}

}  // namespace

void engine_tick(Engine& engine) {
    engine_inbox(engine);
    // An installed update can start the quit from the inbox; from then on
    // only the inbox runs, and nothing may be saved behind the user's choice.
    if (engine.quitting) return;
    follow_run(engine);
    feed_tray(engine);
    apply_focus_rule(engine);
    const Instant now = engine.now();
    thirty_second_work(engine, now);
    autosave(engine, now);
    start_due_sync(engine, now);
    poll_flag_files(engine, now);
    reap_workers(engine);
}

}  // namespace tav
