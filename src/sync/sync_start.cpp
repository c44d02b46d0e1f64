/*
 * Starts one sync pass in the background and hands its result back to the engine. start_sync
 * checks the token and the busy flag, packs the settings, copies engine state into a SyncJob and
 * moves that job into a new thread. The thread runs sync_pass on its own copies and posts one
 * SyncResult to the inbox, so it never touches the Engine directly. The engine's busy flag, cancel
 * flag and next sync time change only once the thread exists.
 */
#include "sync/sync_start.h"

#include <chrono>
#include <utility>

#include "core/thread.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "sync/sync_pass.h"
#include "telemetry/telemetry.h"
#include "tvr/macro_file.h"

namespace tav::sync {

namespace {

struct SyncJob {
    web::WebTarget target;
    SyncPassInput input;
    CloudSentMap cloud_sent;
    CloudRevMap cloud_rev;
    Settings settings_at_start;
    // Shares ownership of the flag that input.cancel points to as a raw pointer, so the flag
    // outlives the pass even if the engine drops its copy.
    std::shared_ptr<std::atomic<bool>> cancel;
    Sender<WorkerMessage> inbox;
};

void sync_thread(SyncJob job) noexcept {
    SyncOutcome outcome = sync_outcome::Failed{};
    try {
        outcome = sync_pass(job.target, job.input, job.cloud_sent, job.cloud_rev);
    } catch (const std::exception& ex) {
        // The engine still learns that the pass ended, so its busy flag clears.
        outcome = sync_outcome::Failed{ex.what()};
    }
    // Both maps go back even after a failure, carrying whatever entries the pass had changed by
    // then. The token, file and settings are those from the start, not the engine's current ones.
    worker_msg::SyncResult result{
        .outcome = std::move(outcome),
        .token = std::move(job.input.token),
        .file_at_start = std::move(job.input.open_file),
        .cloud_sent = std::move(job.cloud_sent),
        .cloud_rev = std::move(job.cloud_rev),
        .settings_at_start = std::move(job.settings_at_start),
    };
    (void)job.inbox.send(WorkerMessage{std::move(result)});
}

}  // namespace

Result<std::string> settings_payload(const Settings& settings) {
    Json portable = portable_settings(settings);
    portable.erase("macro_dir");
    Json file = Json::object();
    file["version"] = std::string(kProgramVersion);
    file["settings"] = std::move(portable);
    file["macros"] = Json::array();
    return tvr::encode_macro_file(file);
}

std::optional<std::string> start_sync(Engine& engine, const web::WebTarget& target) {
    if (engine.cloud.token.empty()) return "제목줄의 ‘로그인’을 눌러 웹 계정에 연결하세요.";
    // A running pass is not an error for the user, so this returns no text, just as a successful
    // start does.
    if (engine.sync_busy) return std::nullopt;
    auto payload = settings_payload(engine.settings);
    if (!payload) {
        return "동기화할 설정을 준비하지 못했습니다. 프로그램을 다시 열고 동기화를 실행하세요.\n\n" +
               payload.error().full_text();
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    SyncJob job{
        .target = target,
        .input =
            SyncPassInput{
                .token = engine.cloud.token,
                .folder = macro_folder(engine),
                .settings_payload = std::move(*payload),
                .open_file = engine.current_file,
                .dirty = engine.dirty,
                .cancel = cancel.get(),
                .settings_known = engine.settings_known,
                .settings_synced = engine.settings_synced,
            },
        .cloud_sent = engine.cloud_sent,
        .cloud_rev = engine.cloud_rev,
        .settings_at_start = engine.settings,
        .cancel = cancel,
        .inbox = engine.inbox_tx,
    };
    // The job takes its own copy of the cancel pointer; the local one stays valid and goes to the
    // engine below.
    auto thread = spawn_thread(engine.platform->threads(), "tavrune-sync",
                               [job = std::move(job)]() mutable { sync_thread(std::move(job)); });
    if (!thread) {
        return "작업을 시작하지 못했습니다. 프로그램을 다시 열고 시도하세요.\n\n" +
               thread.error().full_text();
    }
    // Reached only with a running thread: a failed spawn returns above with sync_busy still clear,
    // so a later call can try again.
    engine.workers.push_back(std::move(*thread));
    engine.sync_busy = true;
    engine.sync_cancel = std::move(cancel);
    telemetry_count(UsageFeature::Sync);
    engine.next_sync_at = engine.now() + std::chrono::seconds(SYNC_INTERVAL_SECS);
    notify(engine, app_event::Refresh{});
    return std::nullopt;
}

}  // namespace tav::sync
