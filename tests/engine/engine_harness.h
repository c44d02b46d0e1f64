#pragma once
// Fakes at the engine's seams and a harness around a hand-built Engine: a
// clock moved by the test, threads that run only when the test (or a join)
// says so, a recorded order of thread events, the overlay's, tray's and
// window's messages, and an operations table that records every call.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/path.h"
#include "core/thread.h"
#include "engine/engine.h"
#include "engine/operations.h"
#include "engine/platform.h"
#include "startup/engine_operations.h"
#include "steps/macro.h"

namespace tav::test {

using namespace std::chrono_literals;

// A folder of its own per test, with a Korean name.
class EngineTempFolder {
  public:
    EngineTempFolder() {
        static std::atomic<int> counter{0};
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                path_from_utf8("tavrune 엔진 시험 " + std::to_string(rd()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    EngineTempFolder(const EngineTempFolder&) = delete;
    EngineTempFolder& operator=(const EngineTempFolder&) = delete;
    ~EngineTempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const {
        return path_ / path_from_utf8(name);
    }

  private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What happened, in order, across threads.
class EventLog {
  public:
    void add(std::string entry) {
        const std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    [[nodiscard]] std::vector<std::string> entries() const {
        const std::lock_guard lock(mutex_);
        return entries_;
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        entries_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// Threads that do not run by themselves: a held body runs when the test calls
// run() or when someone joins it (on the joining thread, so joins are seen in
// order). Names listed in `inline_names` run at once, inside start().
class FakeThreads final : public ThreadStarter {
  public:
    explicit FakeThreads(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}

    struct Record {
        std::string label;  // the name, or "#n" for the n-th unnamed thread
        ThreadBody body;
        bool ran = false;
        bool detached = false;
    };

    Result<std::unique_ptr<ThreadControl>> start(std::string name, ThreadBody body) override {
        std::shared_ptr<Record> record;
        {
            const std::lock_guard lock(mutex_);
            if (failing_.contains(name)) return fail("스레드를 만들 수 없습니다", "fake: no threads");
            const std::string label = name.empty() ? "#" + std::to_string(unnamed_++) : name;
            record = std::make_shared<Record>(Record{label, std::move(body)});
            records_.push_back(record);
        }
        log_->add("start " + record->label);
        if (inline_names.contains(name)) run_record(*record);
        return std::make_unique<Control>(record, this);
    }

    // Runs a held body on the calling thread (once).
    void run(const std::string& label) {
        for (const auto& record : snapshot()) {
            if (record->label == label) run_record(*record);
        }
    }

    [[nodiscard]] std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& record : snapshot()) out.push_back(record->label);
        return out;
    }

    [[nodiscard]] bool detached(const std::string& label) const {
        for (const auto& record : snapshot()) {
            if (record->label == label) return record->detached;
        }
        return false;
    }

    // Drops the bodies that never ran (they may hold the platform that holds
    // this starter).
    void drop_held() {
        for (const auto& record : snapshot()) {
            const std::lock_guard lock(mutex_);
            if (!record->ran) record->body = nullptr;
        }
    }

    void fail_name(std::string name) {
        const std::lock_guard lock(mutex_);
        failing_.insert(std::move(name));
    }

    // A thread of this label never ends: waits for it with a deadline give up.
    void never_end(std::string label) {
        const std::lock_guard lock(mutex_);
        never_ending_.insert(std::move(label));
    }

    std::set<std::string> inline_names;

  private:
    class Control final : public ThreadControl {
      public:
        Control(std::shared_ptr<Record> record, FakeThreads* owner)
            : record_(std::move(record)), owner_(owner) {}
        void join() noexcept override {
            owner_->run_record(*record_);
            owner_->log_->add("join " + record_->label);
        }
        void detach() noexcept override { record_->detached = true; }
        // A held body runs now, unless the test says it never ends (a request
        // on a stalled network): then the deadline passes at once.
        bool wait_until(std::chrono::steady_clock::time_point /*deadline*/,
                        const std::atomic<bool>& /*done*/) noexcept override {
            if (owner_->never_ending(record_->label)) {
                owner_->log_->add("gave up on " + record_->label);
                return false;
            }
            owner_->run_record(*record_);
            return true;
        }

      private:
        std::shared_ptr<Record> record_;
        FakeThreads* owner_;
    };

    bool never_ending(const std::string& label) {
        const std::lock_guard lock(mutex_);
        return never_ending_.contains(label);
    }

    void run_record(Record& record) {
        ThreadBody body;
        {
            const std::lock_guard lock(mutex_);
            if (record.ran) return;
            record.ran = true;
            body = std::move(record.body);
        }
        body();
    }

    [[nodiscard]] std::vector<std::shared_ptr<Record>> snapshot() const {
        const std::lock_guard lock(mutex_);
        return records_;
    }

    std::shared_ptr<EventLog> log_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Record>> records_;
    std::set<std::string> failing_;
    std::set<std::string> never_ending_;
    int unnamed_ = 0;
};

class FakeHooks final : public HooksLink {
  public:
    FakeHooks(std::uint32_t id, std::shared_ptr<EventLog> log) : id_(id), log_(std::move(log)) {}
    ~FakeHooks() override { log_->add("hooks told to quit"); }
    [[nodiscard]] std::uint32_t thread_id() const override { return id_; }

  private:
    std::uint32_t id_;
    std::shared_ptr<EventLog> log_;
};

class FakePlatform final : public EnginePlatform {
  public:
    explicit FakePlatform(std::filesystem::path data_dir)
        : log(std::make_shared<EventLog>()), fake_threads(log), data_dir_(std::move(data_dir)) {
        // Engine start waits for the tray's report, so its body runs at once.
        fake_threads.inline_names.insert("tavrune-tray");
    }

    // --- Clock.
    Instant now() override {
        const std::lock_guard lock(mutex_);
        return now_;
    }
    std::chrono::system_clock::time_point wall_now() override {
        const std::lock_guard lock(mutex_);
        return wall_start + (now_ - Instant{});
    }
    void sleep_for(std::chrono::milliseconds duration) override {
        log->add("sleep " + std::to_string(duration.count()) + " ms");
    }
    void advance(EngineClock::duration d) {
        const std::lock_guard lock(mutex_);
        now_ += d;
    }

    // --- The process.
    std::filesystem::path data_dir() override { return data_dir_; }
    std::uint32_t process_id() override { return 4242; }
    std::optional<std::array<std::uint8_t, 16>> random_bytes() override { return random; }
    bool own_window_in_front() override { return own_window.load(); }

    // --- Threads.
    ThreadStarter& threads() override { return fake_threads; }

    std::optional<OverlayLink> start_overlay() override {
        log->add("start overlay");
        if (!with_overlay) return std::nullopt;
        auto [tx, rx] = make_channel<OverlayMessage>();
        overlay_messages = std::move(rx);
        auto thread = spawn_thread(fake_threads, "tavrune-overlay", [] {});
        return OverlayLink{std::move(tx), thread ? std::move(*thread) : JoinHandle<void>{}};
    }

    Result<std::unique_ptr<HooksLink>> start_input_threads(Sender<HookEvent> events) override {
        log->add("start input threads");
        if (input_threads_fail) return fail("스레드를 만들 수 없습니다", "fake: no input threads");
        hook_events = std::move(events);
        return std::make_unique<FakeHooks>(hooks_id, log);
    }

    std::optional<TrayThreadBody> tray_thread_body() override {
        if (!tray) return std::nullopt;
        return [this](Sender<TrayCommand> commands, HandshakeSender<TrayStartResult> report,
                      Receiver<TrayUpdate> updates, std::vector<std::string> names) {
            tray_commands = std::move(commands);
            tray_updates = std::move(updates);
            tray_start_names = std::move(names);
            if (tray_report) report.send(*tray_report);
        };
    }

    std::shared_ptr<EventLog> log;
    FakeThreads fake_threads;
    std::chrono::system_clock::time_point wall_start =
        std::chrono::sys_days{std::chrono::year{2024} / 5 / 17} + std::chrono::hours{9};
    std::optional<std::array<std::uint8_t, 16>> random = std::array<std::uint8_t, 16>{
        0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    std::atomic<bool> own_window{false};
    bool with_overlay = true;
    bool input_threads_fail = false;
    std::uint32_t hooks_id = 77;
    bool tray = true;
    // What the tray body reports; none: it ends without a report.
    std::optional<TrayStartResult> tray_report = TrayStartResult{};

    // The other ends the fakes keep for the test.
    Receiver<OverlayMessage> overlay_messages;
    Sender<HookEvent> hook_events;
    Sender<TrayCommand> tray_commands;
    Receiver<TrayUpdate> tray_updates;
    std::vector<std::string> tray_start_names;

  private:
    std::mutex mutex_;
    Instant now_ = Instant{} + std::chrono::hours(1);
    std::filesystem::path data_dir_;
};

template <class T>
std::vector<T> drain(Receiver<T>& rx) {
    std::vector<T> out;
    while (auto got = rx.try_recv()) out.push_back(std::move(*got));
    return out;
}

// Every operation of the table recorded by name; results set by the test.
struct RecordedOps {
    std::shared_ptr<EventLog> calls = std::make_shared<EventLog>();
    std::optional<std::string> save_error;
    std::optional<std::string> import_message;
    std::optional<std::string> run_message;
    std::optional<std::string> login_message;
    std::optional<std::string> sync_error;
    std::optional<std::string> relaunch_error;

    EngineOperations table() {
        EngineOperations ops = default_engine_operations();
        auto c = calls;
        ops.handle_hook_event = [c](Engine&, const HookEvent&) { c->add("handle_hook_event"); };
        ops.run_macro = [this, c](Engine&, std::size_t i) {
            c->add("run_macro " + std::to_string(i));
            return run_message;
        };
        ops.toggle_turbo = [c](Engine&, TurboMode m) {
            c->add("toggle_turbo " + std::to_string(static_cast<int>(m)));
        };
        ops.refresh_indicators = [c](Engine&) { c->add("refresh_indicators"); };
        ops.apply_turbo_focus_rule = [c](Engine&, bool f) {
            c->add(std::string("focus_rule ") + (f ? "1" : "0"));
        };
        ops.finish_recording = [c](Engine& e) {
            c->add("finish_recording");
            e.recorder.reset();
            e.dirty = true;
        };
        ops.run_due_schedule = [c](Engine&) { c->add("run_due_schedule"); };
        ops.save_macros = [this, c](Engine& e) {
            c->add("save_macros");
            if (!save_error) e.dirty = false;
            return save_error;
        };
        ops.import_macro_file = [this, c](Engine&, const std::filesystem::path& p) {
            c->add("import " + path_to_utf8(p.filename()));
            return import_message;
        };
        ops.start_update_check = [c](Engine& e, bool manual) {
            c->add(std::string("update_check ") + (manual ? "manual" : "auto"));
            e.update_busy = true;
        };
        ops.start_update_download = [c](Engine& e, UpdateInfo info) {
            c->add("update_download " + info.version);
            e.update_busy = true;
        };
        ops.start_web_login = [this, c](Engine&, const std::string& code) {
            c->add("web_login " + code);
            return login_message;
        };
        ops.start_sync = [this, c](Engine& e) {
            c->add("start_sync");
            if (!sync_error) e.sync_busy = true;
            return sync_error;
        };
        ops.relaunch_new_version = [this, c] {
            c->add("relaunch");
            return relaunch_error;
        };
        ops.telemetry_maybe_upload = [c] { c->add("usage_upload"); };
        return ops;
    }

    [[nodiscard]] std::vector<std::string> list() const { return calls->entries(); }
    [[nodiscard]] std::size_t count(std::string_view name) const {
        std::size_t n = 0;
        for (const auto& entry : calls->entries()) n += entry == name ? 1 : 0;
        return n;
    }
};

// A hand-built Engine over the fakes, as engine start leaves it before any
// file is read, with the window's events kept for the test.
struct EngineHarness {
    EngineTempFolder folder;
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>(folder.path());
    RecordedOps ops;
    Receiver<AppEvent> events;
    Engine engine;

    EngineHarness(const EngineHarness&) = delete;
    EngineHarness& operator=(const EngineHarness&) = delete;
    ~EngineHarness() { platform->fake_threads.drop_held(); }

    EngineHarness() {
        auto [tx, rx] = make_channel<AppEvent>();
        events = std::move(rx);
        engine.platform = platform;
        engine.ops = ops.table();
        engine.notifier = std::make_shared<const AppNotifier>(std::move(tx));
        auto [itx, irx] = make_channel<WorkerMessage>();
        engine.inbox_tx = std::move(itx);
        engine.inbox_rx = std::move(irx);
        engine.settings = default_settings();
        engine.data_dir = folder.path();
        const Instant now = platform->now();
        engine.last_change = now;
        engine.next_sync_at = now;
        engine.next_flag_poll_at = now;
        engine.next_schedule_check_at = now + 30s;
        engine.next_autosave_at = now + 60s;
    }

    std::vector<AppEvent> take_events() { return drain(events); }

    template <class E>
    std::vector<E> take(std::vector<AppEvent>& from) {
        std::vector<E> out;
        for (auto& e : from) {
            if (auto* v = std::get_if<E>(&e)) out.push_back(*v);
        }
        return out;
    }
    template <class E>
    std::vector<E> take_events_of() {
        auto all = take_events();
        return take<E>(all);
    }

    // Adds an overlay link whose messages the test reads.
    Receiver<OverlayMessage> attach_overlay() {
        auto link = platform->start_overlay();
        engine.overlay = std::move(link);
        return std::move(platform->overlay_messages);
    }

    // A run thread held by the fake threads: finished once the test runs it.
    void start_fake_run(std::string name, std::size_t macro_index, RunOutcome outcome) {
        auto thread = spawn_thread(platform->fake_threads, "tavrune-run", [outcome] { return outcome; });
        engine.active_run = ActiveRun{std::move(name), std::move(*thread), macro_index};
    }
};

// A macro of one half-second delay, with a hotkey when one is given.
inline Macro sample_macro(std::string name, std::optional<std::string> hotkey = std::nullopt) {
    Macro m = new_macro(std::move(name), {Json::parse(R"({"type":"delay","sec":0.5})")});
    if (hotkey) set_macro_property(m, "hotkey", Json(*hotkey));
    return m;
}

// Whether a line of the run log holds `text`.
inline bool log_has(const Engine& engine, std::string_view text) {
    for (const auto& line : engine.run_log) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace tav::test
