/*
 * Builds the engine as a plain local value: defaults first, the state file on top of them, then
 * the usage counts and snippets, and the threads last. Only when all of that stands does the
 * engine move into its shared lock, and the loop thread starts with a weak reference to it. The
 * hook and tray receivers go to that loop, so nothing here reads those channels before it runs.
 * The tray thread reports the outcome of its start later, through a handshake that
 * settle_tray_start collects.
 */
#include "engine/start.h"

#include <array>
#include <utility>

#include "core/path.h"
#include "core/text.h"
#include "engine/inbox.h"
#include "engine/loop.h"
#include "engine/shutdown.h"
#include "engine/state_io.h"
#include "engine/status.h"
#include "state/state_file.h"
#include "telemetry/usage_file.h"
#include "tvr/file_ops.h"

namespace tav {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kThreadStartFailed =
    "프로그램의 작업 스레드를 시작하지 못했습니다. 프로그램을 다시 여세요.";

// Puts the cause's full text behind the one sentence that all fatal thread failures here share.
Error thread_start_error(const Error& cause) {
    return Error{std::string(kThreadStartFailed), cause.full_text()};
}

// Two lowercase digits per byte, high half first: 0x3f becomes "3f", and 16 bytes give the 32
// characters is_install_id accepts.
std::string hex_text(const std::array<std::uint8_t, 16>& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (const std::uint8_t b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

void load_state(Engine& engine) {
    StateLoad load = load_state_file(state_file_path(engine));
    switch (load.outcome) {
        case StateLoad::Outcome::loaded:
            apply_state_file(engine, std::move(load.state));
            return;
        // No log line: the defaults the caller has already set simply stand.
        case StateLoad::Outcome::missing:
            return;
        case StateLoad::Outcome::unreadable:
        case StateLoad::Outcome::invalid:
            if (load.kept_aside) {
                append_log_line(engine, fmt("{} 파일을 읽지 못해 기본값으로 시작합니다. 원래 파일은 {}.bad "
                                            "로 남겨 두었습니다. {}",
                                            kStateFileName, kStateFileName, load.detail));
            } else {
                // With no copy set aside, the unreadable file is the only one left. While this
                // flag is set, both save functions return without writing.
                engine.state_file_untouchable = true;
                append_log_line(engine, fmt("{} 파일을 읽지 못해 기본값으로 시작합니다. {}.bad 사본을 만들지 "
                                            "못해 이번 실행에서는 원래 파일을 덮어쓰지 않습니다. {}",
                                            kStateFileName, kStateFileName, load.detail));
            }
            return;
    }
}

// The installation id: the stored one when valid, else a new one, stored at
// once. None when the random generator fails.
std::optional<std::string> ensure_install_id(Engine& engine) {
    if (const Json* stored = json_find(engine.local_state, "install_id"); stored && is_install_id(*stored)) {
        return stored->get<std::string>();
    }
    const auto bytes = engine.platform->random_bytes();
    if (!bytes) return std::nullopt;
    std::string id = hex_text(*bytes);
    engine.local_state["install_id"] = id;
    // Written now so that the next start finds the same id. A failed write is dropped and the id
    // still serves this run.
    save_state_quietly(engine);
    return id;
}

void start_usage_counts(Engine& engine) {
    // True, false or absent. Absent is treated as off in both branches below.
    const std::optional<bool> telemetry = json_get_bool(engine.settings, "telemetry");
    const std::optional<std::string> id = ensure_install_id(engine);
    if (!id) {
        if (telemetry != true) telemetry_remove_file(engine.data_dir);
        return;
    }
    telemetry_init(engine.data_dir, *id, telemetry.value_or(false));
    engine.ops.telemetry_maybe_upload();
}

void load_snippets(Engine& engine) {
    const auto file = engine.data_dir / path_from_utf8(kSnippetsFileName);
    auto bytes = tvr::read_whole_file(file);
    // A file that cannot be read is passed over silently; only one that was read but does not
    // parse is logged.
    if (!bytes) return;
    if (auto snippets = parse_snippets_file(*bytes)) {
        engine.snippets = std::move(*snippets);
        return;
    }
    // The file stays untouched; saying so keeps a later snippet save from
    // overwriting it unnoticed.
    append_log_line(engine, fmt("{} 파일을 읽지 못해 조각 없이 시작합니다.", kSnippetsFileName));
}

void start_tray(Engine& engine, Sender<TrayCommand> commands) {
    std::optional<TrayThreadBody> body = engine.platform->tray_thread_body();
    std::vector<std::string> names;
    for (const auto& macro : engine.macros) names.push_back(macro.name);
    // The names travel with the thread's start below, so they are noted as sent.
    engine.tray_names_sent = names;
    if (!body) return;  // no tray icon in this build

    // Updates run from the engine to the tray; the handshake brings back a single start report.
    auto [updates_tx, updates_rx] = make_channel<TrayUpdate>();
    auto [report_tx, report_rx] = make_handshake<TrayStartResult>();
    auto thread =
        spawn_thread(engine.platform->threads(), "tavrune-tray",
                     [body = std::move(*body), commands = std::move(commands), report = std::move(report_tx),
                      updates = std::move(updates_rx), names = std::move(names)]() mutable {
                         body(std::move(commands), std::move(report), std::move(updates), std::move(names));
                     });
    // Not fatal, unlike the other threads: the engine goes on with no tray link.
    if (!thread) {
        append_log_line(engine, thread.error().full_text());
        return;
    }
    engine.tray = TrayLink{std::move(updates_tx), std::move(*thread)};
    engine.tray_start = std::move(report_rx);
}

}  // namespace

void settle_tray_start(Engine& engine, bool wait) {
    // Already settled or never started, so repeated calls are harmless.
    if (!engine.tray_start) return;
    std::optional<TrayStartResult> report;
    if (wait) {
        report = engine.tray_start->wait();
    } else {
        auto got = engine.tray_start->try_wait();
        // The receiver stays in place, so a later call can still collect the report.
        if (std::holds_alternative<HandshakeReceiver<TrayStartResult>::Pending>(got)) return;
        report = std::move(std::get<std::optional<TrayStartResult>>(got));
    }
    engine.tray_start.reset();
    // Two layers: the outer one is empty when the sender went away without reporting, the inner
    // one holds either the result or the start's error.
    if (report && *report) {
        engine.tray_icon_shown = (*report)->icon_shown;
        return;
    }
    // The thread ends after a failed start; a sender it never reported on means it ended too.
    std::string failure =
        report ? report->error() : "트레이 아이콘 스레드가 시작 결과를 알리지 않고 끝났습니다.";
    if (engine.tray) {
        engine.tray->close();
        engine.tray.reset();
    }
    append_log_line(engine, std::move(failure));
}

bool tray_icon_shown(const Engine& engine) {
    // The flag counts only once the report has been taken, so a start still pending reads as no
    // icon.
    return engine.tray && engine.tray->running() && !engine.tray_start && engine.tray_icon_shown;
}

bool is_install_id(const Json& value) {
    const auto text = json_as_str(value);
    if (!text || text->size() != 32) return false;
    // Uppercase is refused too: a stored id containing "A" fails here and ensure_install_id
    // replaces it.
    for (const char c : *text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

Result<SharedEngine> engine_start(Sender<AppEvent> app_events, std::shared_ptr<EnginePlatform> platform,
                                  EngineOperations ops) {
    Engine engine;
    engine.platform = std::move(platform);
    engine.ops = std::move(ops);

    auto [inbox_tx, inbox_rx] = make_channel<WorkerMessage>();
    engine.inbox_tx = std::move(inbox_tx);
    engine.inbox_rx = std::move(inbox_rx);
    const Instant now = engine.now();
    // Must come before load_state, which overwrites single settings and may open a macro file on
    // top of these.
    engine.settings = default_settings();
    engine.data_dir = engine.platform->data_dir();
    // Provisional; replaced from "seq_start" once the files are loaded.
    engine.sequence_counter = 1;
    engine.last_change = now;
    // Sync and flag poll are due at once, while the schedule check waits 30 s and the autosave 60
    // s.
    engine.next_sync_at = now;
    engine.next_flag_poll_at = now;
    engine.next_schedule_check_at = now + 30s;
    engine.next_autosave_at = now + 60s;
    engine.next_question_id = 1;
    engine.notifier = std::make_shared<const AppNotifier>(std::move(app_events));

    auto [hook_tx, hook_rx] = make_channel<HookEvent>();
    auto [tray_tx, tray_rx] = make_channel<TrayCommand>();

    load_state(engine);
    // What this PC and the web last agreed on; a PC that never synced counts what it
    // starts with.
    if (const Json* synced = json_find(engine.local_state, kSyncedSettingsKey);
        synced && synced->is_object()) {
        engine.settings_synced = *synced;
    } else {
        // Copied after load_state, so it includes what the state file and the opened macro file
        // brought.
        engine.settings_synced = engine.settings;
    }
    start_usage_counts(engine);
    load_snippets(engine);

    engine.overlay = engine.platform->start_overlay();

    auto hooks = engine.platform->start_input_threads(std::move(hook_tx));
    if (!hooks) return std::unexpected(thread_start_error(hooks.error()));
    engine.hooks_thread = std::move(*hooks);

    start_tray(engine, std::move(tray_tx));

    // The opened macro file may have brought other settings.
    engine.sequence_counter = [&] {
        const Json* seq = json_find(engine.settings, "seq_start");
        // A missing or unusable "seq_start" gives 0, not the 1 set earlier.
        return seq ? json_number_as_i64(*seq).value_or(0) : 0;
    }();

    if (json_get_bool(engine.settings, "auto_update") == true) {
        // The thread gets its own sender and platform reference and never touches the engine, so
        // it needs no lock.
        auto check = spawn_thread(engine.platform->threads(), "tavrune-update-wait",
                                  [inbox = engine.inbox_tx, platform = engine.platform]() mutable {
                                      delayed_update_check(std::move(inbox), std::move(platform));
                                  });
        if (!check) return std::unexpected(thread_start_error(check.error()));
        // Kept so that shutdown can wait for it. A quit during the 3 s sleep may outlast the 500
        // ms grace, and the thread is then detached.
        engine.workers.push_back(std::move(*check));
    }

    update_status_line(engine);

    // Taken out beforehand because the engine is moved away on the next line and the loop still
    // needs the platform to start.
    const std::shared_ptr<EnginePlatform> platform_ref = engine.platform;
    auto shared = std::make_shared<Locked<Engine>>(std::move(engine));
    // The weak reference keeps the loop from holding the engine alive; the returned pointer is the
    // owner.
    auto loop = spawn_thread(
        platform_ref->threads(), "tavrune-engine",
        [weak = WeakEngine(shared), hooks_rx = std::move(hook_rx), tray_rx = std::move(tray_rx)]() mutable {
            engine_event_loop(std::move(weak), std::move(hooks_rx), std::move(tray_rx));
        });
    if (!loop) return std::unexpected(thread_start_error(loop.error()));
    // No handle is kept, so nothing can join the loop.
    loop->detach();
    return shared;
}

}  // namespace tav
